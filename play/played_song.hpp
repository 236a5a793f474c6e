// The song as a tracker plays it: one walk from position 0 to its end or
// its loop, with every row played in turn, the speed it plays at, and for
// each channel the instrument whose sample a note sounds with. The report's
// timing, the three fixes and the page read this model; how a tracker
// plays a row is written in play/tracker_rules.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "play/tracker_rules.hpp"
#include "xm/xm_grid.hpp"

// Why the model, or a fix that reads it, leaves a place as it was.
enum class fix_reason {
    pattern_delay_with_flow,        // EEx on a row that also jumps, breaks or loops
    loop_in_two_channels,           // pattern loops that overlap in two channels
    jump_inside_loop,               // a jump or break while a pattern loop repeats
    loop_start_elsewhere,           // E6x whose start was set in another pattern
    jump_past_song,                 // Bxx to a position past the song's end
    unusual_break,                  // Dxx whose digits are not decimal
    break_past_rows,                // Dxx to a row the next pattern does not have
    empty_pattern,                  // a pattern of no rows, which trackers read differently
    no_stored_pattern,              // no position of the song names a stored pattern
    song_too_long,                  // a walk of the song past every limit
    too_many_positions,             // more than 256 order positions needed
    too_many_patterns,              // more than 256 patterns needed
    pattern_too_large,              // a pattern whose packed data would not fit
    order_not_plain,                // speed without order, on a song that jumps
    no_empty_effect_cell,           // no effect cell free for the F effects
    instrument_inherited,           // a note whose instrument the song gives two ways
    relative_note_too_high,         // a sample that cannot go up so many octaves
    instrument_missing,             // no instrument of that number with samples
    module_too_large,               // more cells than the fixes take on
    two_loops_in_channel,           // a channel that loops twice in one pattern
    speed_not_stated,               // a tempo or BPM that no F effect can state
    not_played,                     // a flow effect in a pattern that nothing plays
    portamento_across_instruments,  // a slide toward a note of another instrument's sample
    sample_not_known,               // a note whose sample the players pick in different ways
    note_out_of_range,              // a note that, with its sample's relative note, is past 119
    cut_module,                     // a module that ends inside its instruments
    restart_not_stored,         // a song that wraps to a restart position naming no stored pattern
    fixed_module_fails_checks,  // a fixed module that would not read as the original does
};

// The reasons by name, in the order above.
inline constexpr std::array<std::string_view, 28> fix_reason_names = {
    "pattern_delay_with_flow",
    "loop_in_two_channels",
    "jump_inside_loop",
    "loop_start_elsewhere",
    "jump_past_song",
    "unusual_break",
    "break_past_rows",
    "empty_pattern",
    "no_stored_pattern",
    "song_too_long",
    "too_many_positions",
    "too_many_patterns",
    "pattern_too_large",
    "order_not_plain",
    "no_empty_effect_cell",
    "instrument_inherited",
    "relative_note_too_high",
    "instrument_missing",
    "module_too_large",
    "two_loops_in_channel",
    "speed_not_stated",
    "not_played",
    "portamento_across_instruments",
    "sample_not_known",
    "note_out_of_range",
    "cut_module",
    "restart_not_stored",
    "fixed_module_fails_checks"};
static_assert(fix_reason_names.size() ==
              static_cast<std::size_t>(fix_reason::fixed_module_fails_checks) + 1);

inline constexpr unsigned fix_no_channel = 0xffff;

struct fix_place {
    unsigned pattern = 0;
    unsigned row = 0;
    unsigned channel = fix_no_channel;
    fix_reason reason = fix_reason::song_too_long;
};

// How the song is walked: as a tracker plays it, following every jump,
// break and loop; or the order list straight through, each position's
// pattern whole, as the player of the song text plays it (at the tracker's
// speeds).
enum class walk_kind { tracker, order_list };

struct played_row {
    std::uint16_t position = 0;
    std::uint16_t pattern = 0;
    std::uint16_t row = 0;
    running_speed speed;  // the tempo and BPM it plays at, its own F effects applied
};

// A note of a cell, each time its row is played, and the instrument whose
// sample's relative note it sounds with: 0 for none, unknown_instrument
// where the model cannot say (the instruments it may be are in doubts).
struct played_note {
    std::uint32_t at = 0;  // of played_song::rows
    std::uint16_t channel = 0;
    std::uint8_t instrument = 0;
};

inline constexpr std::size_t instrument_slots = 256;
inline constexpr std::uint8_t unknown_instrument = 0xff;

struct played_song {
    std::vector<played_row> rows;
    // The row the song loops to, of rows; none when the walk stopped.
    std::optional<std::size_t> loop;
    // Where the walk stopped because the model cannot say what a tracker
    // plays next; rows then holds what it played up to there.
    std::optional<fix_place> stopped;
    // The tracker's walk only: the notes played, in turn.
    std::vector<played_note> notes;
    // For each instrument, the first place where the model cannot say
    // which of its samples sounds, or at what pitch.
    std::array<std::optional<fix_place>, instrument_slots> doubts;
};

// What the model needs of an instrument: whether it has samples, and the
// lowest and highest relative note among them.
struct instrument_pitch {
    bool samples = false;
    int lowest = 0;
    int highest = 0;
};

// The pitch of each instrument the module holds whole, instrument 1 first.
std::vector<instrument_pitch> instrument_pitches(const module_image& image,
                                                 const std::vector<xm_instrument>& found);

// Walks the song of a module whose patterns fit, from position 0, with
// the module's instruments (for the tracker's walk).
played_song play_song(const xm_header& header, const std::vector<grid>& grids, walk_kind kind,
                      const std::vector<instrument_pitch>& instruments = {});
