// What stands above a pattern's grid: its facts (rows, where it plays), its
// speeds with the player speed explained, the player's data for it (the
// masks), and the legend of the grid's marks.

import { append_notes_unbroken, hex, loss_kinds, make, player_speed_text, tracker_speed_text } from './words.js';

// The facts of block, as elements.
export function pattern_facts(block) {
    const facts = make('p');
    facts.textContent = block.rows + ' rows' +
        (block.stored ? '' : ', written for a pattern the module does not store') +
        (block.played_at.length ?
            '; played at position' + (block.played_at.length > 1 ? 's ' : ' ') +
                block.played_at.map((p) => hex(p)).join(', ') :
            '; not in the order list');
    const speed = make('p', 'speed', tracker_speed_text(block.tempo, block.bpm, block.row_ms) +
                                     ' · player speed ' + player_speed_text(block.speed));
    if (!block.speed_in_range) {
        speed.classList.add('out-of-range');
        speed.append(make('span', '', ', out of range 1 to 255'));
    }
    const pairs = block.tracker_tempo_bpm;
    const same = pairs.length === 1 && pairs[0][0] === block.tempo && pairs[0][1] === block.bpm;
    if (pairs.length > 0 && !same) {
        speed.append(make('span', 'tracker-speeds', '; in the tracker ' + pairs.map(
            ([tempo, bpm], i) => tracker_speed_text(tempo, bpm, block.tracker_row_ms[i]))
            .join(', ')));
    }
    const masks = make('table', 'masks');
    const head = make('tr');
    head.append(make('th', '', 'Channel'), make('th', '', 'Mask'), make('th', '', 'Binary'),
                make('th', '', 'Instrument'));
    masks.append(head);
    block.masks.forEach((mask, channel) => {
        const row = make('tr');
        const instrument = Math.log2(mask + 1);
        row.append(make('td', '', String(channel + 1)), make('td', 'mono', '#' + hex(mask)),
                   make('td', 'mono', mask.toString(2).padStart(8, '0')),
                   make('td', 'mono', hex(instrument)));
        masks.append(row);
    });
    // What the player speed is, with this pattern's numbers.
    const explained = make('p', 'explained', 'The player speed is the one speed byte that ' +
        'the song text gives the player for the whole pattern: tempo × 2500 ÷ BPM ÷ 7, ' +
        'each division truncated; here ' + block.tempo + ' × 2500 ÷ ' + block.bpm +
        ' ÷ 7 = ' + block.speed + '.');
    const data = make('details', 'player-data');
    data.append(make('summary', '', 'Player data'), masks);
    return [facts, speed, explained, data];
}

// What each letter in the grid stands for.
export function marks_legend() {
    const list = make('dl', 'legend');
    list.setAttribute('aria-label', 'Marks');
    for (const [, words, , mark] of loss_kinds) {
        const pair = make('div');
        pair.append(make('dt', 'marks', mark), append_notes_unbroken(make('dd'), words));
        list.append(pair);
    }
    return list;
}
