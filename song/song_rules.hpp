// The conversion rules: how the values of an XM module become the bytes of
// the song text. Every number of the song text's own format is named here.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "play/tracker_rules.hpp"
#include "xm/xm_module.hpp"

// --- Song header ---------------------------------------------------------

inline constexpr unsigned loudest_volume = 15;  // also the default

// The initial volume of a channel from the volume byte of its first cell.
// Set-volume bytes 0x10 + x (x from 0 to 64) give x / 4, capped at 15, and
// so do the volume-column effects above them (capped). Bytes 0x01 to 0x0f
// are undefined in XM and ignored by players: like 0, they change nothing.
constexpr unsigned initial_volume(std::uint8_t volume) {
    if (volume < set_volume_first) return loudest_volume;
    unsigned level = (volume - set_volume_first) / 4u;
    return level > loudest_volume ? loudest_volume : level;
}

// --- Order list ------------------------------------------------------------

// The order positions read (order_positions, xm/xm_module.hpp), and the
// position that .loop labels: where a tracker loops the song
// (loop_position, play/tracker_rules.hpp). A loop point past the end
// would leave .loop undefined and the song text could not be assembled.

// --- Pattern blocks ----------------------------------------------------

inline constexpr unsigned song_channels = 4;       // channels 0 to 3 keep their notes
inline constexpr unsigned highest_song_note = 61;  // higher notes (but key off) are dropped
inline constexpr unsigned key_off_byte = 122;      // 0x7a, the same as note 61
inline constexpr unsigned first_drum_instrument = 9;
inline constexpr unsigned drum_byte_offset = 120;  // instrument 9 gives 0x81
inline constexpr unsigned end_of_pattern = 0x80;
inline constexpr unsigned highest_mask_instrument = 8;
inline constexpr unsigned no_mask = 1;                // a channel with no instrument 1 to 8
inline constexpr unsigned missing_pattern_rows = 64;  // a tracker plays a missing pattern so

// Instrument bytes above 128 name no instrument. Like the undefined volume
// bytes they are read as an empty field: no mask, no drum (whose byte would
// not fit in one), and the cell's note is kept as for instrument 0.
constexpr std::uint8_t named_instrument(std::uint8_t instrument) {
    return instrument <= highest_instrument ? instrument : no_instrument;
}

// Speed of a pattern from the tempo and BPM in force: two truncating
// divisions, in this order. A BPM of 0 (possible only as the header's
// default) gives 0 rather than a division by zero.
constexpr std::int32_t pattern_speed(std::int32_t tempo, std::int32_t bpm) {
    return bpm == 0 ? 0 : tempo * 2500 / bpm / 7;
}
constexpr bool speed_in_range(std::int32_t speed) { return speed >= 1 && speed <= 255; }

// Mask of a channel whose first instrument from 1 to 8 is n: 2^n - 1.
constexpr unsigned instrument_mask(unsigned instrument) { return (1u << instrument) - 1; }

// The instrument that a mask names: n for 2^n - 1 (a mask of 1 is also a
// channel without one).
constexpr std::uint8_t mask_instrument(unsigned mask) {
    return static_cast<std::uint8_t>(std::popcount(mask));
}

constexpr bool names_mask_instrument(std::uint8_t instrument) {
    return instrument >= 1 && instrument <= highest_mask_instrument;
}

// Note byte of a cell in channels 0 to 3: note x 2 for notes 1 to 61 played
// with a melodic instrument, 122 for key off whatever the instrument, else 0.
constexpr unsigned note_byte(const xm_cell& cell) {
    if (cell.note == key_off_note) return key_off_byte;
    if (named_instrument(cell.instrument) < first_drum_instrument && cell.note >= 1 &&
        cell.note <= highest_song_note)
        return cell.note * 2u;
    return 0;
}

// A note that the song text would write in channels 0 to 3 if it were low
// enough: 1 to 96 played with a melodic instrument.
constexpr bool melodic_note(const xm_cell& cell) {
    return cell.note >= 1 && cell.note <= highest_note &&
           named_instrument(cell.instrument) < first_drum_instrument;
}

// Drum byte of a cell in any channel: instrument + 120 for instruments 9 to
// 128 (0x81 to 0xf8), 0 (no drum) otherwise.
constexpr unsigned drum_byte(const xm_cell& cell) {
    const unsigned instrument = named_instrument(cell.instrument);
    return instrument >= first_drum_instrument ? instrument + drum_byte_offset : 0;
}

// --- Notes moved down by octaves -----------------------------------------

// Notes counted by their number, 1 to 96.
using note_counts = std::array<std::uint64_t, highest_note + 1>;

// How many of the notes the song text keeps once they move down octaves:
// those that land on 1 to 61.
constexpr std::uint64_t kept_after_shift(const note_counts& notes, unsigned octaves) {
    std::uint64_t kept = 0;
    const unsigned shift = octaves * octave_notes;
    for (unsigned note = 1 + shift; note <= highest_song_note + shift && note <= highest_note;
         ++note)
        kept += notes[note];
    return kept;
}

struct octave_shift {
    unsigned octaves = 0;
    std::uint64_t kept = 0;
};

// The shift down, of deepest octaves at most, that keeps the most of the
// notes, the smallest on a tie: 0 where no shift keeps more than none.
constexpr octave_shift best_octave_shift(const note_counts& notes, unsigned deepest) {
    octave_shift best{0, kept_after_shift(notes, 0)};
    for (unsigned octaves = 1; octaves <= deepest; ++octaves)
        if (const std::uint64_t kept = kept_after_shift(notes, octaves); kept > best.kept)
            best = {octaves, kept};
    return best;
}

// --- What the conversion drops -------------------------------------------

// A note field that plays a note: 1 and up, key off excepted (it is kept in
// channels 0 to 3 whatever the instrument).
constexpr bool plays_note(std::uint8_t note) { return note != no_note && note != key_off_note; }

// An effect column that holds an effect; effect 0 with parameter 0 is none.
constexpr bool has_effect(const xm_cell& cell) { return cell.effect != 0 || cell.parameter != 0; }

// Of all effects only F, the tempo and BPM, reaches the song text.
constexpr bool keeps_effect(const xm_cell& cell) { return cell.effect == effect_set_speed; }

// The effects that change the song's form (jumps, breaks, pattern loops
// and delays): the song text has none, so the player plays every pattern
// once through, in the order list's order.
constexpr bool changes_form(const xm_cell& cell) { return is_flow(cell) || is_delay(cell); }

// A volume byte that sets a volume or is a volume-column effect; only
// channels 0 to 3 of the first row of the first pattern played keep theirs,
// as the initial volumes. Bytes 0x01 to 0x0f are no volume at all.
constexpr bool has_volume(std::uint8_t volume) { return volume >= set_volume_first; }
