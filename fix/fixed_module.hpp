// The fixed module: the module rewritten so that the player keeps more of
// it, while a tracker plays it as before.
//
//   order  the song as a tracker plays it, jumps (Bxx), breaks (Dxx) and
//          pattern loops (E6x) followed, written as a plain order list:
//          each position plays one pattern from its first row to its last;
//          a pattern entered at another row than 0, or left before its
//          end, becomes a copy of the rows played; a jump back that loops
//          the song becomes the restart position.
//   speed  where a pattern's rows play at more than one speed, it is cut
//          where the speed changes, and each part states its tempo and BPM
//          on its first row, in effect cells that are empty; F00, which a
//          tracker ignores, is taken out.
//   octaves, only when asked: an instrument with notes above C-5 in
//          channels 1 to 4 moves down by whole octaves, every note of it in
//          every channel, as far as keeps the most of them; its samples'
//          relative notes go up as much, and its map from notes to samples
//          moves with the notes, so that a tracker plays it as before.
//
// A fix is made only where the rewrite is one the program knows to keep
// the sound; elsewhere it is left, with the place and the reason.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "play/played_song.hpp"
#include "xm/xm_write.hpp"

enum fix_bits : unsigned {
    fix_order = 1,
    fix_speed = 2,
    fix_octaves = 4,
};
inline constexpr unsigned default_fixes = fix_order | fix_speed;

// The fixes by name, in bit order, as the command line and the JSON name them.
inline constexpr std::array<std::string_view, 3> fix_names = {"order", "speed", "octaves"};

struct order_account {
    bool made = false;
    unsigned positions = 0;  // order positions written
    unsigned patterns = 0;   // patterns written, copies included
    unsigned copies = 0;     // patterns that hold part of another
    unsigned restart = 0;    // the restart position written
    unsigned effects_removed = 0;
    std::vector<fix_place> left;
};

struct speed_account {
    bool made = false;
    unsigned cuts = 0;           // places where a pattern was cut
    unsigned copies = 0;         // patterns added for a part or a speed
    unsigned effects_added = 0;  // F effects written
    unsigned f00_removed = 0;
    std::vector<fix_place> left;
};

// An instrument moved down: its notes in channels 1 to 4, and how many of
// them the player kept before and keeps now.
struct octave_move {
    unsigned instrument = 0;
    unsigned octaves = 0;
    std::uint64_t notes = 0;
    std::uint64_t kept_before = 0;
    std::uint64_t kept_after = 0;
};

struct octave_left {
    unsigned instrument = 0;
    fix_reason reason = fix_reason::instrument_missing;
};

struct octaves_account {
    bool made = false;
    std::vector<octave_move> moved;
    std::vector<octave_left> left;
};

struct fix_account {
    unsigned asked = 0;
    order_account order;
    speed_account speed;
    octaves_account octaves;
};

// The fixed module of a module that has passed the driver's checks, into
// out; the original's bytes when no fix is made.
// octaves moves the instruments named in instruments (numbered from 1), or
// every one that has notes above C-5 when it is empty.
void fix_module(const module_image& image, const xm_header& header, unsigned fixes, xm_bytes& out,
                fix_account& account, const std::vector<unsigned>& instruments = {});
