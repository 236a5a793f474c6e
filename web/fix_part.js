// The part "Fix for the player" of an entry's report: what each fix would
// do to the module and what the player would keep then, with the octaves
// fix offered for each instrument that has notes above C-5, and the button
// that makes the fixed module, offered only when it would change
// something; the page lists the fixed module as an entry of its own
// (entry.make_fixed, from files.js). A fixed module's entry shows instead
// what it was made from and with.

import { fix_bits, fix_of } from './views.js';
import { left_words, octave_left_words } from './fix_reasons.js';
import { change_above } from './steady.js';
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

function count(number, one, many) {
    return grouped(number) + ' ' + (number === 1 ? one : many);
}

// Whether a fix, as its account says, writes the module otherwise: the
// order fix when it takes out an effect, copies part of a pattern, or
// plays other positions than the order list; the speed fix when it cuts,
// adds or takes out an F effect.
function order_changes(fixes, report) {
    const o = fixes.order;
    return o.made && (o.effects_removed > 0 || o.copies > 0 || o.positions !== report.order.length ||
                      o.restart !== report.restart_position);
}
function speed_changes(fixes) {
    const s = fixes.speed;
    return s.made && (s.cuts > 0 || s.copies > 0 || s.effects_added > 0 || s.f00_removed > 0);
}

async function order_line(fixes, report, entry) {
    const o = fixes.order;
    const left = await left_words(o.left, entry);
    if (!o.made) return 'Order: left as it is.' + left;
    if (!order_changes(fixes, report))
        return 'Order: nothing to change; a tracker plays the order list as it stands.' + left;
    return 'Order: the song as a tracker plays it, in ' + count(o.positions, 'position', 'positions') +
        (o.copies ? ', ' + count(o.copies, 'copy', 'copies') + ' of part of a pattern' : '') +
        ', restart position ' + hex(o.restart) + '; ' + change_words(fixes, 'flow_effect_dropped') +
        '.' + left;
}

async function speed_line(fixes, entry) {
    const s = fixes.speed;
    const left = await left_words(s.left, entry);
    if (!s.made) return 'Speed: left as it is.' + left;
    if (!speed_changes(fixes))
        return 'Speed: nothing to change; each pattern plays at one speed from its first row.' + left;
    return 'Speed: one speed a block, ' + count(s.cuts, 'cut', 'cuts') + ', ' +
        count(s.effects_added, 'F effect', 'F effects') + ' added' +
        (s.f00_removed ? ', ' + count(s.f00_removed, 'F00', 'F00s') + ' taken out' : '') + '; ' +
        change_words(fixes, 'speed_differs') + '.' + left;
}

function instrument_words(move) {
    return 'Instrument ' + move.instrument + ': down ' + octave_words[move.octaves] + ', ' +
        grouped(move.kept_after) + ' of its ' + grouped(move.notes) + ' notes kept (' +
        grouped(move.kept_before) + ' now)';
}

// What octaves does to the module as a tracker shows it.
function octaves_note(moves, report) {
    const move = moves[0];
    const words = 'In a tracker the moved notes show lower, by the octaves moved, and sound the ' +
        'same: their samples’ relative notes go up as much (instrument ' + move.instrument +
        '’s notes show ' + octave_words[move.octaves] + ' lower).';
    if (!report.losses.instrument_ignored) return words;
    return words + ' The player plays one instrument a channel in each pattern: a note kept ' +
        'may still play with its channel’s first instrument there (' +
        count(report.losses.instrument_ignored, 'instrument', 'instruments') +
        ' other than the first of their channel in the pattern).';
}

// Draws the part for the entry's result into container.
export function show_fix_part(container, entry) {
    container.replaceChildren(make('h3', '', 'Fix for the player'));
    container.querySelector('h3').tabIndex = -1;
    const lines = make('div', 'fix-lines');
    container.append(lines);
    container.hidden = false;
    if (entry.fixed_of) {
        draw_origin(lines, entry);
        return;
    }
    lines.append(make('p', '', 'Working out what the fixes would do…'));
    const shown = entry.result;
    const all = fix_bits.order | fix_bits.speed | fix_bits.octaves;
    fix_of(entry.file, entry.name, all).then(async (preview) => {
        if (entry.result !== shown) return;
        const drawn = preview ? await fix_lines(entry, preview.fixes)
                              : [make('p', '', 'This module cannot be fixed.')];
        if (entry.result === shown) change_above(container, () => lines.replaceChildren(...drawn));
    }, () => {
        if (entry.result !== shown) return;
        change_above(container, () => lines.replaceChildren(
            make('p', '', 'The fixes could not be worked out.')));
    });
}

// The part of a fixed module's entry: its original, the fixes and the
// instruments moved, and the losses before and after.
function draw_origin(lines, entry) {
    const { choices, fixes } = entry.fixed_with;
    const used = ['order', 'speed'].concat(choices.fixes & fix_bits.octaves ? ['octaves'] : []);
    lines.append(make('p', 'fix-origin', 'Made from ' + entry.fixed_of.name + ' with the fixes ' +
                                          used.join(', ') + '.'));
    for (const move of fixes.octaves.instruments) {
        if (!(choices.instruments & (1 << move.instrument))) continue;
        lines.append(make('p', 'fix-moved', 'Instrument ' + move.instrument + ' moved down ' +
                                            octave_words[move.octaves] + '.'));
    }
    lines.append(make('p', 'fix-losses', 'What the player drops, before and after: ' +
        Object.keys(loss_words).map((kind) => change_words(fixes, kind)).join('; ') + '.'));
    const warnings = warnings_gone(entry.fixed_of.result, entry.result);
    if (warnings) lines.append(make('p', 'fix-warnings', warnings));
}

// The converter's warnings, by what they say without their place: a
// fixed module's patterns may be numbered otherwise.
function warning_kinds(result) {
    const kinds = new Map();
    if (!result) return kinds;
    for (const line of result.messages.split('\n')) {
        if (!line.startsWith('Warning: ')) continue;
        const kind = line.slice('Warning: '.length).replace(/ \((ptn|pos):[^)]*\)$/, '');
        kinds.set(kind, (kinds.get(kind) || 0) + 1);
    }
    return kinds;
}

// The warnings of the original that the fixed module no longer gives, or ''.
function warnings_gone(original, fixed) {
    const before = warning_kinds(original), after = warning_kinds(fixed);
    const gone = [...before].filter(([kind, n]) => (after.get(kind) || 0) < n)
        .map(([kind, n]) => kind + (n - (after.get(kind) || 0) > 1 ?
                                    ' (' + grouped(n - (after.get(kind) || 0)) + ')' : ''));
    if (gone.length === 0) return '';
    const count = (kinds) => [...kinds.values()].reduce((a, b) => a + b, 0);
    return 'The converter’s warnings ' + grouped(count(before)) + ' → ' + grouped(count(after)) +
        '; the fixed module no longer gives: ' + gone.join('; ') + '.';
}

// The part's lines for the preview's account: the order and speed lines,
// the octaves boxes, what cannot move, and Make.
async function fix_lines(entry, fixes) {
    const report = entry.result.report;
    const drawn = [make('p', '', 'libopenmpt, which this page plays with, plays the fixed module ' +
                                 'the same, sample for sample; Schism Tracker and libxmp may end ' +
                                 'some songs elsewhere.'),
                   make('p', 'fix-order', await order_line(fixes, report, entry)),
                   make('p', 'fix-speed', await speed_line(fixes, entry))];
    // The boxes start as the fixed module listed was made.
    const made = entry.fixed_entry && !entry.fixed_entry.removed ? entry.fixed_choices : null;
    const ticked = made && made.fixes & fix_bits.octaves ? made.instruments : 0;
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
            box.checked = Boolean(ticked & (1 << move.instrument));
            label.append(box, ' ' + instrument_words(move));
            octaves.append(label);
            boxes.push(box);
        }
        octaves.append(make('p', 'fix-octaves-note', octaves_note(moves, report)));
        drawn.push(octaves);
    }
    for (const left of fixes.octaves.left) drawn.push(make('p', 'fix-left', octave_left_words(left)));
    const changes = order_changes(fixes, report) || speed_changes(fixes);
    if (!changes && moves.length === 0) {
        drawn.push(make('p', 'fix-nothing', fixes.order.made || fixes.speed.made ?
            'Nothing to fix: the fixed module would be the same as this one.' :
            'No fixed module can be made of it.'));
        return drawn;
    }
    drawn.push(make_line(entry, boxes, changes));
    return drawn;
}

// Make, with its note: offered once something would change, so with only
// the octaves to change once a box is ticked.
function make_line(entry, boxes, changes) {
    const name = entry.name.replace(/\.xm$/i, '') + '.fixed.xm';
    const note = make('span', 'fix-note', '');
    note.setAttribute('role', 'status');
    const chosen = () => boxes.filter((box) => box.checked)
        .reduce((mask, box) => mask | (1 << Number(box.dataset.instrument)), 0);
    const make_button = button('Make ' + name, async () => {
        const instruments = chosen();
        const choices = { fixes: fix_bits.order | fix_bits.speed |
                                 (instruments ? fix_bits.octaves : 0), instruments };
        make_button.disabled = true;
        note.textContent = '';
        try {
            const fixed = await fix_of(entry.file, entry.name, choices.fixes, choices.instruments);
            if (fixed && fixed.made) entry.make_fixed(fixed, choices);
            else note.textContent = 'This module cannot be fixed.';
        } catch (error) {
            note.textContent = 'The fixed module could not be made.';
        }
        offer();
    });
    make_button.dataset.part = 'make-fixed';
    const offer = () => {
        const any = changes || chosen() !== 0;
        make_button.disabled = !any;
        if (!any) note.textContent = 'Tick an instrument: nothing else would change.';
        else if (note.textContent.startsWith('Tick')) note.textContent = '';
    };
    for (const box of boxes) box.addEventListener('change', offer);
    offer();
    const actions = make('p', 'actions');
    actions.append(make_button, ' ', note);
    return actions;
}
