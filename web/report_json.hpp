// The loss report as the web page's script interface gives it: JSON text,
// and the blocks' row views as bytes for the page's pattern view.
#pragma once

#include <string>

#include "song/loss_report.hpp"

// { order, loop_position, losses, patterns, places_total }: the shape that
// the README documents, but for the places, which cross to the page as
// bytes (report_places): ten thousand of them are read faster so. Each pattern also says where its
// rows start in the views (view_row), or -1 when the report has no views.
std::string report_json(const loss_report& report);

// Bytes per place: its kind (loss_kind), then its pattern, row and channel
// (no_channel for a row's own loss), 16 bits each, little-endian.
inline constexpr std::size_t place_size = 7;

// The listed places, in their order.
std::string report_places(const loss_report& report);

// Bytes per row in the views: notes, instruments and losses of channels 0
// to 3, then the drum, the losses of the later channels, the losses of the
// whole row, and the row's tracker speed (row_view) as four bytes,
// little-endian.
inline constexpr std::size_t view_row_size = 19;

// Every block's row views, block after block.
std::string report_views(const loss_report& report);
