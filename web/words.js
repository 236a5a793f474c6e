// The report in a tracker's terms: each kind of loss in plain words, with
// its letter and the part of a cell it marks; notes, volumes, effects and
// speeds as trackers write them; numbers and pattern lists as the page
// words them; and the two helpers that make elements, whose text never
// becomes markup.

// Each kind of loss: its name in the report, in plain words for the
// summary, as the reason shown on a cell, the letter that marks it, and the
// part of a cell it marks (the row number for a row's own loss), so that
// kinds differ by more than colour.
export const loss_kinds = [
    ['note_past_fourth_channel', 'Notes in channels past the fourth',
     'note in a channel past the fourth', 'C', 'note'],
    ['note_too_high', 'Notes above C-5', 'note above C-5', 'H', 'note'],
    ['drum_overridden', 'Drums replaced by a later channel’s drum in the same row',
     'drum replaced by a later channel’s drum', 'D', 'instrument'],
    ['instrument_ignored', 'Instruments other than the first of their channel in the pattern',
     'not the first instrument of this channel in the pattern', 'I', 'instrument'],
    ['effect_dropped', 'Effects other than F', 'effect other than F', 'E', 'effect'],
    ['volume_dropped', 'Volume column entries', 'volume column entry', 'V', 'volume'],
    ['instrument_unnamed', 'Instrument bytes above 128', 'instrument byte above 128', 'U',
     'instrument'],
    ['speed_differs', 'Rows played at another speed than in the tracker',
     'row played at another speed than in the tracker', 'S', 'row'],
    ['flow_effect_dropped', 'Jumps, breaks, loops and delays',
     'jump, break, pattern loop or pattern delay: the player plays every pattern through, in order',
     'J', 'effect'],
];
export const kind_index = new Map(loss_kinds.map(([name], k) => [name, k]));
export const speed_kind = kind_index.get('speed_differs');
export const flow_kind = kind_index.get('flow_effect_dropped');

// What a summary line adds after the count, where the count alone does not
// say what it means for the song.
export const kind_consequences = {
    flow_effect_dropped: 'The player plays the song in another order or length.',
};

// The channels that the player plays, 1 to 4.
export const played_channels = 4;

export const report_limits = { places_page: 100, places_per_kind: 10000 };

// A pattern view's bytes (song/report_json.hpp): the channel count, then per
// row 19 bytes followed by its cells, 7 bytes each.
export const view_layout = { row: 19, cell: 7 };

const note_names = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
export const octave_words = ['', 'one octave', 'two octaves', 'three octaves', 'four octaves',
                      'five octaves', 'six octaves', 'seven octaves'];

export function hex(value, digits = 2) {
    return value.toString(16).padStart(digits, '0');
}

// "a, b and c".
export function list_of(words) {
    return words.length < 2 ? words.join('') :
        words.slice(0, -1).join(', ') + ' and ' + words[words.length - 1];
}

// A place of the report: its pattern, its row and its channel, if any.
export function place_text(place) {
    return 'pattern ' + hex(place.pattern) + ', row ' + hex(place.row) +
        (place.channel === null ? '' : ', channel ' + (place.channel + 1));
}

// 3412 as "3,412"; one formatter for the page, as making one a number
// costs more than the rest of an entry's head line.
const number_format = new Intl.NumberFormat('en-US');
export function grouped(number) {
    return number_format.format(number);
}

// 3412 as "3,412 bytes".
// Whether a module's file ends inside its instruments or samples.
export function ends_inside_instruments(report) {
    return report.instruments.whole < report.instruments.stated;
}

// A module cut short after its patterns, in words, or null: its song text
// is whole, its kept module and its sound lack the rest.
export function cut_short_text(report) {
    const { stated, whole } = report.instruments;
    if (!ends_inside_instruments(report)) return null;
    return 'The file ends inside its instruments: ' + grouped(whole) + ' of its ' +
           grouped(stated) + (stated === 1 ? ' instrument' : ' instruments') +
           (whole === 1 ? ' is' : ' are') + ' whole. ' +
           'The song text is whole; the kept module and what a player plays lack the rest.';
}

export function byte_count(bytes) {
    return grouped(bytes) + (bytes === 1 ? ' byte' : ' bytes');
}

// "05", "05 and 07", "05, 07 and 09".
function pattern_list(numbers) {
    const names = numbers.map((number) => hex(number));
    return names.length < 2 ? names.join('') :
        names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1];
}

// The song text's size once assembled, and the two ways to save: blocks
// that no position plays, and played blocks that repeat an earlier one.
export function size_lines(report) {
    const lines = ['Song text: ' + byte_count(report.bytes) + ' once assembled'];
    const { never_played, never_played_bytes, repeated } = report.savings;
    if (never_played.length === 1) {
        lines.push('Pattern ' + pattern_list(never_played) + ' is never played: its block takes ' +
                   byte_count(never_played_bytes) + '.');
    } else if (never_played.length > 1) {
        lines.push('Patterns ' + pattern_list(never_played) + ' are never played: their blocks take ' +
                   byte_count(never_played_bytes) + '.');
    }
    for (const repeat of repeated) {
        lines.push('Pattern ' + hex(repeat.pattern) + ' is the same as ' + hex(repeat.same_as) +
                   ' once converted: playing ' + hex(repeat.same_as) + ' in its place saves ' +
                   byte_count(repeat.bytes) + '.');
    }
    return lines;
}

// A note as trackers draw it: note 1 is C-0, key off is ===.
export function note_name(note) {
    if (note === 0) return '---';
    if (note === 97) return '===';
    if (note > 97) return '?' + hex(note);
    return note_names[(note - 1) % 12] + Math.floor((note - 1) / 12);
}

// The volume column as FastTracker 2 draws it: a set volume (0x10 to 0x50)
// as the volume, 00 to 40; an effect as its sign and its digit; none as ..
const volume_signs = ['-', '+', 'D', 'U', 'S', 'V', 'P', 'L', 'R', 'M'];  // 0x60 to 0xf0
export function volume_text(volume) {
    if (volume < 0x10) return '..';
    if (volume < 0x60) return hex(volume - 0x10);
    return volume_signs[(volume >> 4) - 6] + (volume & 15).toString(16);
}

// An effect as trackers draw it: its number as one digit or letter (A is
// 10, Z 35), then the parameter; none is ...
export function effect_text(effect, parameter) {
    if (effect === 0 && parameter === 0) return '...';
    return (effect < 36 ? effect.toString(36).toUpperCase() : '?') + hex(parameter).toUpperCase();
}

// An element with its class and its text; text never becomes markup.
export function make(tag, class_name, text) {
    const element = document.createElement(tag);
    if (class_name) element.className = class_name;
    if (text !== undefined) element.textContent = text;
    return element;
}

// Appends text to element with each note's name in it (C-5, D#4) kept on
// one line: a line may otherwise break after its sign.
export function append_notes_unbroken(element, text) {
    text.split(/([A-G][-#][0-9])/).forEach((piece, i) => {
        if (i % 2 === 1) element.append(make('span', 'note-name', piece));
        else if (piece) element.append(piece);
    });
    return element;
}

export function button(text, on_click) {
    const element = make('button', '', text);
    element.type = 'button';
    element.addEventListener('click', on_click);
    return element;
}

export function kinds_of(bits) {
    return loss_kinds.filter((kind, k) => bits & (1 << k));
}

// A tempo and BPM as a tracker shows them, with the row's length.
export function tracker_speed_text(tempo, bpm, row_ms) {
    return 'Spd ' + tempo + ' · BPM ' + bpm + ' (' + row_ms + ' ms a row)';
}

// The player's own speed byte, as the song text writes it and in decimal.
export function player_speed_text(speed) {
    return '#' + hex(speed) + ' (' + speed + ')';
}
