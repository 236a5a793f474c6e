// The loss report as JSON, one writer for the report program and the web
// page, and the blocks' row views as bytes for the page's pattern view.
// The schema is doc/report.schema.json.
#pragma once

#include <string>
#include <string_view>

#include "song/json_writer.hpp"
#include "song/loss_report.hpp"

// How the places are given: inside the JSON as objects (those of the kinds
// listed), or left out: for the page, where they cross as bytes
// (report_places), as ninety thousand of them are read faster so and the
// page puts them in the same place; and for the report program unless it is
// asked for them.
enum class json_places { as_objects, apart };

// { order, loop_position, restart_position, losses, patterns,
// octave_advice, head_bytes, bytes, compact_bytes, savings, places,
// places_total, instruments }. Channels are numbered from 0.
std::string report_json(const loss_report& report, json_places places,
                        kind_bits listed = every_kind);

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

// The count of each kind, as the JSON's "losses" object gives it.
void append_loss_counts(std::string& out, const loss_counts& counts);
