// The song as a tracker plays it: the rows played, in turn, as pieces of
// the stored patterns, with the piece that the song loops to; or the place
// where the walk stops, and why.
#pragma once

#include <vector>

#include "fix/fix_grid.hpp"
#include "fix/fixed_module.hpp"
#include "song/pattern_pass.hpp"

// Rows first to last of a stored pattern, played in turn.
struct piece {
    unsigned pattern = 0;
    unsigned first = 0;
    unsigned last = 0;
    running_speed speed{-1, -1};  // the tracker's at its first row, when the speed fix cuts
};

struct song_walk {
    std::vector<piece> pieces;
    std::size_t loop = 0;  // the piece the song loops to
    std::vector<fix_place> left;
};

// The effects that change the order in which a tracker plays the rows: a
// jump, a break, a pattern loop.
inline constexpr unsigned effect_kind(const xm_cell& cell) { return cell.parameter >> 4; }
inline constexpr bool is_loop(const xm_cell& cell) {
    return cell.effect == effect_extended && effect_kind(cell) == extended_pattern_loop;
}
inline constexpr bool is_delay(const xm_cell& cell) {
    return cell.effect == effect_extended && effect_kind(cell) == extended_pattern_delay;
}
inline constexpr bool is_flow(const xm_cell& cell) {
    return cell.effect == effect_position_jump || cell.effect == effect_pattern_break ||
           is_loop(cell);
}

// Walks the song from position 0, following every jump, break and loop.
song_walk walk_song(const xm_header& header, const std::vector<grid>& grids);

// The song in its plain order, each position its pattern whole.
song_walk plain_song(const xm_header& header, const std::vector<grid>& grids);
