// The first pass over a pattern that the pattern blocks and the loss report
// share: each channel's mask and the tempo and BPM in force, carried from
// one pattern to the next; and the pattern numbers that the order list
// names but the module does not store.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "play/tracker_rules.hpp"
#include "song/song_rules.hpp"
#include "xm/xm_module.hpp"

// Tempo and BPM (running_speed) carry over from one pattern to the next,
// in pattern-number order, for the whole song; they are never reset.

// The F effect: a parameter below 32 sets the tempo, from 32 up the BPM.
inline void apply_speed_effect(const xm_cell& cell, running_speed& speed) {
    if (cell.effect != effect_set_speed) return;
    if (cell.parameter < first_bpm_parameter)
        speed.tempo = cell.parameter;
    else
        speed.bpm = cell.parameter;
}

// A tracker reads the F effect otherwise (play/tracker_rules.hpp): F00
// changes nothing there, where the song text takes it as tempo 0.

struct pattern_summary {
    std::array<unsigned, song_channels> masks{};
    unsigned last_speed_row = 0;  // row of the last F effect, 0 when none
};

// Each channel's first instrument from 1 to 8 and the F effects. The tempo
// and BPM after the pattern's last F effect (in row, then channel order)
// apply to the whole pattern.
pattern_summary scan_pattern(const module_image& image, const xm_header& header,
                             const xm_pattern& pattern, running_speed& speed);

// One row as the song text keeps it: the note bytes of channels 0 to 3 and
// the drum byte, taken from any channel (a later channel's drum overrides
// an earlier one's); with the cells of channels 0 to 3 and the drum's cell
// note, for the kept module.
struct song_row {
    std::array<unsigned, song_channels> notes{};
    unsigned drum = 0;  // 0 for none
    std::uint8_t drum_note = 0;
    std::array<xm_cell, song_channels> cells{};
};

// Reads the next row of a pattern. Once the packed data is used up every
// row is empty.
song_row read_song_row(const module_image& image, const xm_header& header, cell_cursor& cursor);

// The first pass over one stored pattern as the song text makes it, kept
// for the loss report, so that converting with a report scans each pattern
// once.
struct pattern_scan {
    std::size_t number = 0;
    xm_pattern pattern;
    pattern_summary summary;
    running_speed speed;  // in force after the pattern
};
using pattern_scans = std::vector<pattern_scan>;

// Pattern numbers that the order list names at or above pattern_count; each
// gets a block of empty rows after the stored ones.
std::bitset<order_table_size> missing_patterns(const xm_header& header);
