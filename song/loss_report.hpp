// The report of what the conversion keeps and drops: per pattern block its
// speed, masks, the order positions that play it and its size, and every
// place where a note, a drum, an instrument, an effect or a volume of the
// module does not reach the song text, and every row that a tracker plays
// at another speed than the player. The converter writes no report; the
// report program and the web page give it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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
    effect_dropped,            // any effect but F and those of flow_effect_dropped
    volume_dropped,            // a volume byte, but for the initial volumes
    instrument_unnamed,        // an instrument byte above 128
    speed_differs,             // a row that a tracker plays at another speed than the block's
    flow_effect_dropped,       // a jump, break, pattern loop or pattern delay
};
inline constexpr std::size_t loss_kind_count = 9;

// What a cell or a row loses: one bit per kind, bit 0 the first.
using kind_bits = std::uint16_t;
inline constexpr kind_bits every_kind = static_cast<kind_bits>((1u << loss_kind_count) - 1);

// The kinds' names, as the web page's script interface gives them.
inline constexpr std::array<std::string_view, loss_kind_count> loss_kind_names = {
    "note_past_fourth_channel", "note_too_high",  "drum_overridden",
    "instrument_ignored",       "effect_dropped", "volume_dropped",
    "instrument_unnamed",       "speed_differs",  "flow_effect_dropped",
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

// One row of a pattern view: what the player keeps of the row beside its
// cells (pattern_view), and what the whole row loses.
struct row_view {
    std::uint8_t drum = 0;  // the instrument of the row's drum, 0 when it has none
    kind_bits row_losses = 0;
    // For a row that loses speed_differs, the first speed other than the
    // block's at which the tracker plays it, in play order, with the tempo
    // and BPM that give it; else 0.
    std::int32_t tracker_speed = 0;
    running_speed tracker{};
};

// How long a tracker plays a row: tempo ticks of 2.5 / BPM seconds each,
// in milliseconds, rounded; 0 at BPM 0.
constexpr std::int64_t row_milliseconds(std::int32_t tempo, std::int32_t bpm) {
    return bpm <= 0 ? 0 : (std::int64_t{tempo} * 5000 + bpm) / (2 * std::int64_t{bpm});
}

struct block_report {
    std::size_t number = 0;
    unsigned rows = 0;
    bool stored = false;              // false for a block written for a missing pattern
    std::vector<unsigned> played_at;  // order positions, in order
    std::int32_t speed = 0;
    std::int32_t tempo = 0, bpm = 0;  // that give the speed
    bool speed_in_range = false;
    unsigned speed_row = 0;  // the row the tempo warning names: the pattern's last F, or 0
    std::array<unsigned, song_channels> masks{};
    // The distinct speeds at which a tracker plays the block's rows when
    // the order list is played from its start, ascending; empty when no
    // order position plays the block.
    std::vector<std::int32_t> tracker_speeds;
    // The distinct tempo and BPM pairs at which the tracker plays them, in
    // ascending order; empty when no order position plays the block.
    std::vector<std::array<std::int32_t, 2>> tracker_tempo_bpm;
    loss_counts losses{};
    // The block's bytes once assembled (song/song_size.hpp).
    std::uint64_t bytes = 0;
    // The pattern number of the first earlier block whose bytes are the
    // same, played or not.
    std::optional<std::size_t> same_as;
    // For a played block, the pattern number of the first played block
    // with the same bytes, itself included: the block that the compact song
    // text plays in its place. Empty for a block that no position plays.
    std::optional<std::size_t> compact_as;
};

// At most this many places of each kind are listed; every one is counted.
inline constexpr std::size_t listed_places = 10000;
// One block as the page's pattern view draws it: every cell of every
// channel with what it loses, and each row's drum and own losses.
struct pattern_view {
    std::size_t block = 0;  // of loss_report::blocks
    unsigned channels = 0;
    std::vector<xm_cell> cells;     // row by row, channel by channel
    std::vector<kind_bits> losses;  // of each cell, in the same order
    std::vector<row_view> rows;
};

// A view holds at most this many cells, 16 times a pattern of 256 rows of
// 32 channels, so that a crafted pattern of millions cannot fill the memory.
inline constexpr std::size_t largest_view_cells = 16 * 256 * 32;

// For one of channels 0 to 3: how many more of its notes the song text
// would keep were the channel's notes moved down some octaves. Its notes
// are those the song text would write if they were low enough: 1 to 96
// with an instrument below 9, in every stored pattern.
struct octave_advice {
    unsigned octaves_down = 0;  // the shift that keeps the most, the smallest on a tie
    std::uint64_t kept = 0;     // of the notes, once shifted
    std::uint64_t kept_now = 0;
    std::uint64_t notes = 0;
};
inline constexpr unsigned largest_octave_shift = 7;

struct loss_report {
    std::vector<std::size_t> order;    // the pattern number of each order position
    unsigned loop_position = 0;        // where the song text's .loop stands
    loss_counts losses{};              // over all blocks
    std::vector<block_report> blocks;  // in the order of the song text
    // The first listed_places of each kind, in block, row, channel order,
    // and a cell's kinds in their order.
    std::vector<loss_place> places;
    std::uint64_t places_total = 0;
    // For each listed place of speed_differs, in their order: the tempo and
    // BPM at which the tracker first plays the row otherwise.
    std::vector<running_speed> row_place_speeds;
    unsigned restart_position = 0;  // as the header states it
    // Per channel 0 to 3, where a shift down would keep more of its notes.
    std::array<std::optional<octave_advice>, song_channels> advice;
    // The song text's bytes once assembled: the volumes and the order list
    // with its two words, then all of it, then the compact song text's.
    std::uint64_t head_bytes = 0;
    std::uint64_t bytes = 0;
    std::uint64_t compact_bytes = 0;
    // The view of the block asked for, when it fits largest_view_cells.
    std::optional<pattern_view> view;
    // The instruments that the header states, and how many lie whole in
    // the file: fewer in a file cut short after its patterns, whose song
    // text is whole but whose kept module and sound lack the rest.
    instrument_count instruments;
};

inline constexpr std::size_t no_view = static_cast<std::size_t>(-1);

// Whether a block that the order list plays loses some of kind: the report
// says what a loss means for the song only then (a jump in a pattern that
// nothing plays changes nothing).
inline bool played_loss(const loss_report& report, std::size_t kind) {
    for (const block_report& block : report.blocks)
        if (!block.played_at.empty() && block.losses[kind] > 0) return true;
    return false;
}

// The first pass over the stored patterns of a module that has passed the
// driver's checks, as the report makes it: for a caller that asks for
// many reports of one module (the page's views).
pattern_scans scan_patterns(const module_image& image, const xm_header& header);

// The report of a module that has passed the driver's checks, with the
// view of the block of pattern number view_pattern, if any. scans, when
// given, is the first pass that writing the song text made
// (write_patterns), so that it is not made again.
loss_report report_losses(const module_image& image, const xm_header& header,
                          std::size_t view_pattern = no_view, const pattern_scans* scans = nullptr);
