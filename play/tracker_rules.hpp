// How a tracker plays a row of an XM module: what each effect does to the
// song's order, its speed and the sample that sounds. The model of the song
// (play/played_song) walks the rows by these rules; the report, the fixes
// and the page read that model, and nothing else decides how a song plays.
//
// The rules are FastTracker 2's as libopenmpt plays them. Where libopenmpt,
// FastTracker 2 or libxmp differ, the rule says who plays it how, and the
// model follows libopenmpt, which the tests render against.
#pragma once

#include <cstdint>

#include "xm/xm_module.hpp"

// --- Speed -------------------------------------------------------------------

// Tempo (ticks per row) and BPM; a row lasts tempo ticks of 2.5 / BPM seconds.
struct running_speed {
    std::int32_t tempo = 0;
    std::int32_t bpm = 0;
};

// A row's F effects take effect on its first tick, so the row itself plays
// at the speed they set; of several, the last in channel order wins. F00
// changes nothing: libopenmpt leaves the tempo as it was (some players take
// it as the song's end).
inline void apply_tracker_speed_effect(const xm_cell& cell, running_speed& speed) {
    if (cell.effect != effect_set_speed || cell.parameter == 0) return;
    if (cell.parameter < first_bpm_parameter)
        speed.tempo = cell.parameter;
    else
        speed.bpm = cell.parameter;
}

// --- Order -------------------------------------------------------------------
// The effects of a row that change the order take effect at its end.

// Past the last position the song goes on at the restart position; a
// restart position past the song's end loops it to its start.
constexpr bool restart_in_range(const xm_header& header) {
    return header.restart_position < header.song_length;
}
constexpr unsigned loop_position(const xm_header& header) {
    return restart_in_range(header) ? header.restart_position : 0;
}

inline constexpr unsigned effect_kind(const xm_cell& cell) { return cell.parameter >> 4; }
inline constexpr unsigned effect_value(const xm_cell& cell) { return cell.parameter & 0x0f; }

// Bxx: on to position xx, at row 0 (a break later in the row sets the row).
inline constexpr bool is_jump(const xm_cell& cell) { return cell.effect == effect_position_jump; }

// Dxx: on to the next position, at row xx, written in decimal digits (a
// digit past 9 counts as its value: D1A is row 20).
inline constexpr bool is_break(const xm_cell& cell) { return cell.effect == effect_pattern_break; }
// Past row 63, FastTracker 2 breaks to row 0; libopenmpt and libxmp go to
// the row itself when the next pattern has it, and so does the model. A
// row that the next pattern lacks is row 0 in libopenmpt.
inline constexpr unsigned break_row(const xm_cell& cell) {
    return effect_kind(cell) * 10 + effect_value(cell);
}

// E60 marks a channel's loop start; E6x goes back to it x times more.
inline constexpr bool is_loop(const xm_cell& cell) {
    return cell.effect == effect_extended && effect_kind(cell) == extended_pattern_loop;
}
inline constexpr unsigned loop_times(const xm_cell& cell) { return effect_value(cell); }

// EEx plays the row x times more; the order stays.
inline constexpr bool is_delay(const xm_cell& cell) {
    return cell.effect == effect_extended && effect_kind(cell) == extended_pattern_delay;
}

// The effects that change which row plays next.
inline constexpr bool is_flow(const xm_cell& cell) {
    return is_jump(cell) || is_break(cell) || is_loop(cell);
}

// After a loop, the next pattern starts at the loop's first row, not at
// row 0: FastTracker 2 keeps the loop's row as the row to break to, and
// libopenmpt plays it so.
inline constexpr bool loop_row_carries_over = true;

// A position that names a pattern not stored: libopenmpt skips it, and the
// model does; FastTracker 2 plays 64 empty rows there. A song that wraps to
// a restart position naming one: libopenmpt ends it at the natural end of
// a restart position past 0, skips it after some jumps and breaks, and at
// restart position 0; the model stops there (played_song.cpp).

// --- The sample that sounds ----------------------------------------------------

// A note plays the sample that the instrument in force maps it to, at the
// note plus that sample's relative note. The instrument in force is the
// cell's own, or else the last one the channel was given, with a note or
// alone.

// Tone portamento (3xx, 5xy, the volume column's Fx) does not play its
// note: it slides toward it, at the pitch of the sample that sounds.
inline constexpr std::uint8_t effect_tone_portamento = 0x03;
inline constexpr std::uint8_t effect_portamento_volume = 0x05;
inline constexpr std::uint8_t volume_tone_portamento = 0xf0;  // 0xf0 to 0xff
inline constexpr bool is_tone_portamento(const xm_cell& cell) {
    return cell.effect == effect_tone_portamento || cell.effect == effect_portamento_volume ||
           cell.volume >= volume_tone_portamento;
}

// Rxy and E9x play the last note again, with the instrument in force.
inline constexpr std::uint8_t effect_retrigger = 0x1b;  // R
inline constexpr unsigned extended_retrigger = 0x9;
inline constexpr unsigned extended_note_delay = 0xd;
inline constexpr bool is_retrigger(const xm_cell& cell) {
    return cell.effect == effect_retrigger ||
           (cell.effect == effect_extended && effect_kind(cell) == extended_retrigger &&
            effect_value(cell) > 0);
}

// EDx plays the cell's note x ticks into the row; a delay of the row's
// tempo or more never plays it, and whether its instrument is taken
// differs between players.
inline constexpr bool is_note_delay(const xm_cell& cell) {
    return cell.effect == effect_extended && effect_kind(cell) == extended_note_delay &&
           effect_value(cell) > 0;
}

// A note plus its sample's relative note of 120 or more is not played in
// FastTracker 2; players differ on such notes and on those below 1.
inline constexpr int highest_sounding_note = 119;
