// The summary of an entry: what the player keeps, the song text's size and
// the ways to save, one line per kind that loses anything, largest first,
// and the octave advice.

import { append_notes_unbroken, button, cut_short_text, grouped, kind_consequences, loss_kinds, make, octave_words, size_lines } from './words.js';

// One line per kind that loses anything, largest first, and the advice for
// notes above C-5; each kind's line opens its places (on_pick).
export function show_summary(container, report, on_pick) {
    container.replaceChildren();
    const keeps = make('details', 'keeps');
    keeps.append(make('summary', '', 'What the player keeps'),
                 make('p', '', 'One instrument per channel and pattern (the first from 1 to 8 ' +
                               'in each of channels 1 to 4), instruments 9 and up as drums, one ' +
                               'speed per pattern, and every pattern once through, in the ' +
                               'order list’s order.'));
    container.append(keeps);
    const cut_short = cut_short_text(report);
    if (cut_short) container.append(make('p', 'cut-short warning', cut_short));
    const [size, ...savings] = size_lines(report);
    container.append(make('p', 'size', size));
    if (savings.length > 0) {
        const lines = make('ul', 'savings');
        for (const line of savings) lines.append(make('li', '', line));
        container.append(lines);
    }
    const lost = loss_kinds.map((kind, k) => [kind, k]).filter(([[name]]) => report.losses[name] > 0)
        .sort((a, b) => report.losses[b[0][0]] - report.losses[a[0][0]] || a[1] - b[1]);
    if (lost.length === 0) {
        container.append(make('p', 'nothing-lost',
            'Nothing: every note, drum, instrument, effect and volume of this module reaches the song text.'));
        return [];
    }
    const list = make('ul', 'kinds');
    const picks = [];
    for (const [[name, words, , letter]] of lost) {
        const item = make('li');
        const pick = button('', () => on_pick(name, pick));
        pick.append(make('span', 'marks', letter));
        append_notes_unbroken(pick, ' ' + words + ': ' + grouped(report.losses[name]));
        // What a loss means for the song, where a pattern that is played has it.
        if (kind_consequences[name] &&
            report.patterns.some((p) => p.played_at.length > 0 && p.losses[name] > 0))
            pick.append('. ' + kind_consequences[name]);
        pick.dataset.kind = name;
        pick.setAttribute('aria-expanded', 'false');
        item.append(pick);
        list.append(item);
        picks.push(pick);
    }
    container.append(list);
    const advice = report.octave_advice.map((entry, channel) => [entry, channel])
        .filter(([entry]) => entry);
    if (advice.length > 0) {
        const lines = make('ul', 'advice');
        for (const [entry, channel] of advice) {
            const above = entry.notes - entry.kept_now;
            // As the report program words it, in singular and plural.
            const fit = entry.kept === entry.notes ?
                (entry.notes === 1 ? 'it fits' : 'all ' + grouped(entry.notes) + ' fit') :
                grouped(entry.kept) + ' of its ' + grouped(entry.notes) +
                    (entry.kept === 1 ? ' fits' : ' fit');
            lines.append(append_notes_unbroken(make('li'), 'Channel ' + (channel + 1) + ': ' +
                grouped(above) + ' of its ' + grouped(entry.notes) +
                (entry.notes === 1 ? ' note' : ' notes') + (above === 1 ? ' is' : ' are') +
                ' above C-5. Moved down ' +
                octave_words[entry.octaves_down] + ', ' + fit + '.'));
        }
        container.append(lines);
    }
    return picks;
}
