// The first pass over a pattern that the pattern blocks and the loss report
// share: each channel's mask and the tempo and BPM in force, carried from
// one pattern to the next; and the pattern numbers that the order list
// names but the module does not store.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "song/song_rules.hpp"
#include "xm/xm_module.hpp"

// Tempo and BPM carry over from one pattern to the next, in pattern-number
// order, for the whole song; they are never reset.
struct running_speed {
    std::int32_t tempo = 0;
    std::int32_t bpm = 0;
};

struct pattern_summary {
    std::array<unsigned, song_channels> masks{};
    unsigned last_speed_row = 0;  // row of the last F effect, 0 when none
};

// Each channel's first instrument from 1 to 8 and the F effects. The tempo
// and BPM after the pattern's last F effect (in row, then channel order)
// apply to the whole pattern.
pattern_summary scan_pattern(const module_image& image, const xm_header& header,
                             const xm_pattern& pattern, running_speed& speed);

// Pattern numbers that the order list names at or above pattern_count; each
// gets a block of empty rows after the stored ones.
std::bitset<order_table_size> missing_patterns(const xm_header& header);
