// The part "Fix for the player" of an entry's report: what each fix would
// do to the module and what the player would keep then, with the octaves
// fix offered for each instrument that has notes above C-5, and the button
// that makes the fixed module, which the page lists as an entry of its own
// (entry.make_fixed, from files.js).

import { fix_bits, fix_of } from './converter.js';
import { button, grouped, hex, make, octave_words } from './words.js';

// The losses that the fixes change, in the words of the report's summary.
const loss_words = {
    flow_effect_dropped: 'jumps, breaks, loops and delays dropped',
    speed_differs: 'rows at another speed',
    note_too_high: 'notes above C-5',
};

function change_words(fixes, kind) {
    const before = fixes.losses_before[kind], after = fixes.losses_after[kind];
    return loss_words[kind] + ' ' + grouped(before) + ' → ' + grouped(after);
}

function left_words(left) {
    return left.length === 0 ? '' : ' Left as it was at pattern ' + hex(left[0].pattern) +
        ', row ' + hex(left[0].row) + ': ' + left[0].reason.replace(/_/g, ' ') + '.';
}

function order_line(fixes) {
    const o = fixes.order;
    if (!o.made) return 'Order: left as it is.' + left_words(o.left);
    return 'Order: the song as a tracker plays it, in ' + grouped(o.positions) +
        (o.positions === 1 ? ' position' : ' positions') +
        (o.copies ? ', ' + grouped(o.copies) + (o.copies === 1 ? ' copy' : ' copies') +
                    ' of part of a pattern' : '') +
        ', restart position ' + hex(o.restart) + '; ' +
        change_words(fixes, 'flow_effect_dropped') + '.';
}

function speed_line(fixes) {
    const s = fixes.speed;
    if (!s.made) return 'Speed: left as it is.' + left_words(s.left);
    return 'Speed: one speed a block, ' + grouped(s.cuts) + (s.cuts === 1 ? ' cut' : ' cuts') +
        ', ' + grouped(s.effects_added) + ' F ' + (s.effects_added === 1 ? 'effect' : 'effects') +
        ' added; ' + change_words(fixes, 'speed_differs') + '.' + left_words(s.left);
}

// Why an instrument cannot move, by the reason's name.
const octave_reasons = {
    instrument_inherited: 'some of its notes name no instrument, and play with another one elsewhere in the song',
    relative_note_too_high: 'its samples cannot sound so many octaves higher',
    instrument_missing: 'the module holds no samples for it',
    portamento_across_instruments: 'a slide goes toward one of its notes at another instrument’s pitch, or from one',
    sample_not_known: 'trackers pick the sample of some of its notes in different ways',
    note_out_of_range: 'some of its notes sound past B-9 with their sample’s relative note, where trackers differ',
};

// Why an instrument, or every one (instrument 0), cannot move.
function octave_left_words(left) {
    const why = octave_reasons[left.reason] ||
        'the song cannot be followed there (' + left.reason.replace(/_/g, ' ') + ')';
    return (left.instrument === 0 ? 'No instrument can move down: '
                                  : 'Instrument ' + left.instrument + ' cannot move down: ') + why + '.';
}

function instrument_words(move) {
    return 'Instrument ' + move.instrument + ': down ' + octave_words[move.octaves] + ', ' +
        grouped(move.kept_after) + ' of its ' + grouped(move.notes) + ' notes kept (' +
        grouped(move.kept_before) + ' now)';
}

// Draws the part for the entry's result into container.
export function show_fix_part(container, entry) {
    container.replaceChildren(make('h3', '', 'Fix for the player'));
    const lines = make('div', 'fix-lines');
    lines.append(make('p', '', 'Working out what the fixes would do…'));
    container.append(lines);
    container.hidden = false;
    const shown = entry.result;
    const all = fix_bits.order | fix_bits.speed | fix_bits.octaves;
    fix_of(entry.file, entry.name, all).then((preview) => {
        if (entry.result !== shown) return;
        lines.replaceChildren();
        if (!preview) {
            lines.append(make('p', '', 'This module cannot be fixed.'));
            return;
        }
        draw_fixes(lines, entry, preview.fixes);
    }, () => {
        if (entry.result !== shown) return;
        lines.replaceChildren(make('p', '', 'The fixes could not be worked out.'));
    });
}

function draw_fixes(lines, entry, fixes) {
    lines.append(make('p', '', 'libopenmpt, which this page plays with, plays the fixed module ' +
                                   'the same, sample for sample; Schism Tracker and libxmp may end ' +
                                   'some songs elsewhere.'),
                 make('p', 'fix-order', order_line(fixes)),
                 make('p', 'fix-speed', speed_line(fixes)));
    const boxes = [];
    const moves = fixes.octaves.instruments;
    if (moves.length > 0) {
        const octaves = make('fieldset', 'fix-octaves');
        octaves.append(make('legend', '', 'Octaves, by choice: the player plays these ' +
                                          'instruments lower instead of dropping their notes'));
        for (const move of moves) {
            const label = make('label');
            const box = make('input');
            box.type = 'checkbox';
            box.dataset.instrument = String(move.instrument);
            label.append(box, ' ' + instrument_words(move));
            octaves.append(label);
            boxes.push(box);
        }
        lines.append(octaves);
    }
    for (const left of fixes.octaves.left) {
        lines.append(make('p', 'fix-left', octave_left_words(left)));
    }
    const name = entry.name.replace(/\.xm$/i, '') + '.fixed.xm';
    const note = make('span', 'fix-note', '');
    note.setAttribute('role', 'status');
    const make_button = button('Make ' + name, async () => {
        const chosen = boxes.filter((box) => box.checked)
            .reduce((mask, box) => mask | (1 << Number(box.dataset.instrument)), 0);
        const choices = { fixes: fix_bits.order | fix_bits.speed | (chosen ? fix_bits.octaves : 0),
                          instruments: chosen };
        make_button.disabled = true;
        note.textContent = '';
        try {
            const fixed = await fix_of(entry.file, entry.name, choices.fixes, choices.instruments);
            if (fixed) entry.make_fixed(fixed, choices);
            else note.textContent = 'This module cannot be fixed.';
        } catch (error) {
            note.textContent = 'The fixed module could not be made.';
        }
        make_button.disabled = false;
    });
    make_button.dataset.part = 'make-fixed';
    const actions = make('p', 'actions');
    actions.append(make_button, ' ', note);
    lines.append(actions);
}
