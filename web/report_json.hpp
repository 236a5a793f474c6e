// The loss report as the web page's script interface gives it: JSON text,
// and the blocks' row views as bytes for the page's pattern view.
#pragma once

#include <string>

#include "song/loss_report.hpp"

// { order, loop_position, restart_position, losses, patterns,
// octave_advice, places_total }: the shape that the README documents, but
// for the places, which cross to the page as bytes (report_places): ninety
// thousand of them are read faster so.
std::string report_json(const loss_report& report);

// Bytes per place: its kind (loss_kind), then its pattern, row and channel
// (no_channel for a row's own loss), 16 bits each, little-endian.
inline constexpr std::size_t place_size = 7;

// The listed places, in their order.
std::string report_places(const loss_report& report);

// The report's pattern view as bytes, all little-endian: the channel count
// (16 bits), then per row view_row_size bytes (the drum, the row's losses
// in 16 bits, the tracker's speed, tempo, BPM and row milliseconds in 32
// bits each, all 0 unless the row loses speed_differs) followed by the
// row's cells, view_cell_size bytes each (note, instrument, volume, effect,
// parameter, and the cell's losses in 16 bits). Empty without a view.
inline constexpr std::size_t view_row_size = 19;
inline constexpr std::size_t view_cell_size = 7;
std::string report_view(const loss_report& report);
