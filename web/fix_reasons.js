// Why a fix left a place, or an instrument, as it was: each reason of the
// fixed module's account in a musician's words, with what the page can
// tell of the place from the report and the pattern's cells.

import { view_of } from './views.js';
import { read_view, view_cell } from './grid_cells.js';
import { effect_text, grouped, hex, list_of, place_text as where } from './words.js';

// The most positions an XM order list holds.
const order_table_size = 256;
// Effect numbers as a tracker shows them: E with its sub-effect in the
// parameter's high digit.
const effect_e = 0x0e, loop_sub_effect = 0x6;

// A place's reason, where the place itself says enough.
const place_reasons = {
    pattern_delay_with_flow: 'a pattern delay (EEx) stands in a row that also jumps, breaks or ' +
        'loops, which trackers play in different ways',
    jump_inside_loop: 'a jump or a break while a pattern loop repeats',
    loop_start_elsewhere: 'a pattern loop (E6x) goes back to a start set in another pattern',
    jump_past_song: 'a jump (Bxx) goes to a position past the end of the song',
    unusual_break: 'a break (Dxx) whose digits are not decimal, which trackers read differently',
    break_past_rows: 'a break (Dxx) goes to a row that the next pattern does not have',
    empty_pattern: 'a pattern of no rows, which trackers read differently',
    no_stored_pattern: 'the order list names no pattern that the module stores',
    song_too_long: 'the song as a tracker plays it is too long to write out',
    too_many_patterns: 'the fixed song would need more than 256 patterns, the most a module holds',
    pattern_too_large: 'a pattern would grow past the size an XM module can store',
    no_empty_effect_cell: 'no channel of the row has an empty effect column for the F effect',
    module_too_large: 'the module is larger than the fixes take on',
    two_loops_in_channel: 'one channel loops back twice (two E6x ends) to one start',
    speed_not_stated: 'a tempo or BPM that no F effect can state',
    not_played: 'jumps, breaks, loops or delays in a pattern that the song never plays: they ' +
        'stay, and change nothing',
    cut_module: 'the file ends inside its instruments or samples, so no fixed module is made',
    restart_not_stored: 'the song wraps to a restart position whose pattern the module does ' +
        'not store',
    fixed_module_fails_checks: 'the fixed module would not pass the converter’s checks, so ' +
        'none is made',
};

// A row's speed in a tracker, from a view's row: tempo and BPM.
function row_speed(view, row) {
    const at = 2 + row * view.stride;
    return [view.data.getInt32(at + 7, true), view.data.getInt32(at + 11, true)];
}

// The F effect that goes from one speed to the next: the tempo's, or the BPM's.
function f_effect(from, to) {
    return 'F' + hex(from[0] !== to[0] ? to[0] : to[1]).toUpperCase();
}

// Too many positions: the song cut at each change of speed, or written out
// as it plays, needs more positions than an order list holds. Where the
// speed changes within patterns, the pattern of the most speeds, how often
// its speed changes and the first two speeds, as the tracker's F effects.
async function too_many_positions(entry) {
    const more = 'more than ' + order_table_size + ' order positions, the most an XM module holds';
    const busiest = entry.result.report.patterns.reduce((best, block) =>
        (block.stored && block.tracker_tempo_bpm.length >
         (best ? best.tracker_tempo_bpm.length : 1) ? block : best), null);
    const view = busiest && await view_of(entry.file, busiest.number).then(read_view, () => null);
    if (!view || view.rows < 2) return 'the fixed song would need ' + more;
    const changes = [];
    for (let row = 1; row < view.rows; ++row) {
        const was = row_speed(view, row - 1), is = row_speed(view, row);
        if (was[0] !== is[0] || was[1] !== is[1]) changes.push(f_effect(was, is));
    }
    if (changes.length === 0) return 'the fixed song would need ' + more;
    const every = view.rows / changes.length;
    const often = every <= 2 ? 'every row or two' : 'every ' + Math.round(every) + ' rows';
    return 'the speed changes ' + often + ' in places (pattern ' + hex(busiest.number) + ': ' +
        changes.slice(0, 2).join(' then ') + '), and the player plays one speed a pattern; ' +
        'cut at each change, the song would need ' + more;
}

// The channels of a pattern's cells at or above row that hold a pattern
// loop's end (E6x, x not 0).
function loop_channels(view, row) {
    const found = [];
    for (let channel = 0; channel < view.channels; ++channel) {
        for (let r = 0; r <= Math.min(row, view.rows - 1); ++r) {
            const cell = view_cell(view, r, channel);
            if (cell.effect === effect_e && cell.parameter >> 4 === loop_sub_effect &&
                (cell.parameter & 0xf) !== 0) {
                found.push(channel + 1);
                break;
            }
        }
    }
    return found;
}

// What a place left, in words; some reasons read the pattern's cells, so
// it gives a promise.
export async function place_words(place, entry) {
    if (place.reason === 'too_many_positions') return too_many_positions(entry);
    if (place.reason in place_reasons) return where(place) + ': ' + place_reasons[place.reason];
    const view = await view_of(entry.file, place.pattern).then(read_view, () => null);
    if (place.reason === 'loop_in_two_channels') {
        const channels = view ? loop_channels(view, place.row) : [];
        return where(place) + ': pattern loops (E6x) run at once in ' +
            (channels.length > 1 ? 'channels ' + list_of(channels.map(String)) : 'two channels') +
            ', which trackers play in different ways';
    }
    if (place.reason === 'order_not_plain') {
        if (place.channel === null || !view || place.row >= view.rows) {
            return 'the order list names pattern ' + hex(place.pattern) + ', which the module ' +
                'does not store, and the speed fix alone keeps the order list as it is';
        }
        const cell = view_cell(view, place.row, place.channel);
        return where(place) + ' holds ' + effect_text(cell.effect, cell.parameter) +
            ', which changes the order a tracker plays; the speed fix alone keeps the order ' +
            'list as it is, so it needs the order fix';
    }
    return where(place) + ': ' + place.reason.replace(/_/g, ' ');
}

// The words of a list of places left, the first in full and a count of
// the rest.
export async function left_words(left, entry) {
    if (left.length === 0) return '';
    const first = await place_words(left[0], entry);
    const more = left.length - 1;
    return ' Left as it was at ' + first + (more > 0 ? '; and ' + grouped(more) +
        (more === 1 ? ' more place' : ' more places') : '') + '.';
}

// Why an instrument cannot move, by the reason's name.
const octave_reasons = {
    instrument_inherited: 'some of its notes name no instrument, and play with another one ' +
        'elsewhere in the song',
    relative_note_too_high: 'its samples cannot sound so many octaves higher',
    instrument_missing: 'the module holds no samples for it',
    portamento_across_instruments: 'a slide goes toward one of its notes at another ' +
        'instrument’s pitch, or from one',
    sample_not_known: 'trackers pick the sample of some of its notes in different ways',
    note_out_of_range: 'some of its notes sound past B-9 with their sample’s relative note, ' +
        'where trackers differ',
};

// Why an instrument, or every one (instrument 0), cannot move.
export function octave_left_words(left) {
    const why = octave_reasons[left.reason] ||
        (place_reasons[left.reason] ? 'the song cannot be followed there: ' +
                                      place_reasons[left.reason] :
                                      'the song cannot be followed there (' +
                                      left.reason.replace(/_/g, ' ') + ')');
    return (left.instrument === 0 ? 'No instrument can move down: '
                                  : 'Instrument ' + left.instrument + ' cannot move down: ') +
        why + '.';
}
