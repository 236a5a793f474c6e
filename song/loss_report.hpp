// The report of what the conversion keeps and drops: per pattern block its
// speed, masks and the order positions that play it, and every place where
// a note, a drum, an instrument, an effect or a volume of the module does
// not reach the song text, and every row that a tracker plays at another
// speed than the player. The command-line program writes no report; the
// web page shows it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "song/pattern_pass.hpp"
#include "song/song_rules.hpp"
#include "xm/xm_module.hpp"

// The kinds of loss, in the order in which a place lists them.
enum class loss_kind : std::uint8_t {
    note_past_fourth_channel,  // a note in channel 4 or later, not a drum
    note_too_high,             // note 62 or higher in channels 0 to 3, not a drum
    drum_overridden,           // a drum that a later channel's drum in its row replaces
    instrument_ignored,        // instrument 1 to 8 other than the one the channel's mask names
    effect_dropped,            // any effect but F
    volume_dropped,            // a volume byte, but for the initial volumes
    instrument_unnamed,        // an instrument byte above 128
    speed_differs,             // a row that a tracker plays at another speed than the block's
};
inline constexpr std::size_t loss_kind_count = 8;

// The kinds' names, as the web page's script interface gives them.
inline constexpr std::array<std::string_view, loss_kind_count> loss_kind_names = {
    "note_past_fourth_channel", "note_too_high",  "drum_overridden",    "instrument_ignored",
    "effect_dropped",           "volume_dropped", "instrument_unnamed", "speed_differs",
};

using loss_counts = std::array<std::uint64_t, loss_kind_count>;

// Channel numbers start at 0. A loss of a whole row (speed_differs) has no
// channel, and comes first among its row's places.
inline constexpr std::uint16_t no_channel = 0xffff;

struct loss_place {
    loss_kind kind;
    std::uint16_t pattern;
    std::uint16_t row;
    std::uint16_t channel;
};

// One row as the player gets it, with what its cells lose: the stored note
// and instrument of channels 0 to 3, the instrument of the row's drum, and
// for each channel of 0 to 3, and for all later channels together, one bit
// per loss_kind (bit 0 the first kind).
struct row_view {
    std::array<std::uint8_t, song_channels> notes{};
    std::array<std::uint8_t, song_channels> instruments{};
    std::array<std::uint8_t, song_channels> losses{};
    std::uint8_t drum = 0;  // 0 when the row has none
    std::uint8_t later_losses = 0;
    std::uint8_t row_losses = 0;  // the kinds that the whole row loses
    // For a row that loses speed_differs, the first speed other than the
    // block's at which the tracker plays it, in play order; else 0.
    std::int32_t tracker_speed = 0;
};

struct block_report {
    std::size_t number = 0;
    unsigned rows = 0;
    bool stored = false;              // false for a block written for a missing pattern
    std::vector<unsigned> played_at;  // order positions, in order
    std::int32_t speed = 0;
    std::int32_t tempo = 0, bpm = 0;  // that give the speed
    bool speed_in_range = false;
    std::array<unsigned, song_channels> masks{};
    // The distinct speeds at which a tracker plays the block's rows when
    // the order list is played from its start, ascending; empty when no
    // order position plays the block.
    std::vector<std::int32_t> tracker_speeds;
    // The distinct tempo and BPM pairs at which the tracker plays them, in
    // ascending order; empty when no order position plays the block.
    std::vector<std::array<std::int32_t, 2>> tracker_tempo_bpm;
    loss_counts losses{};
    std::vector<row_view> view;  // one per row, unless the report has no views
};

// At most this many places are listed; every one is counted.
inline constexpr std::size_t listed_places = 10000;
// Row views are kept while the blocks hold no more rows than this, 16 times
// the rows of the largest module XM allows, so that a crafted module of
// millions of rows cannot fill the memory.
inline constexpr std::size_t largest_view_rows = 16 * 256 * 256;

struct loss_report {
    std::vector<std::size_t> order;    // the pattern number of each order position
    unsigned loop_position = 0;        // where the song text's .loop stands
    loss_counts losses{};              // over all blocks
    std::vector<block_report> blocks;  // in the order of the song text
    std::vector<loss_place> places;    // the first listed_places, in block, row, channel order
    std::uint64_t places_total = 0;
    bool has_views = true;  // false when the blocks have more than largest_view_rows rows
};

// The report of a module that has passed the driver's checks; with_views
// false leaves out the row views, which only a view of the patterns needs.
// scans, when given, is the first pass that writing the song text made
// (write_patterns), so that it is not made again.
loss_report report_losses(const module_image& image, const xm_header& header,
                          bool with_views = true, const pattern_scans* scans = nullptr);
