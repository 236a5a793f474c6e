// The report under a converted file: what the four channels keep and what
// the conversion drops. A summary of the losses by kind, the order list, a
// view of one pattern as the player gets it, and the places of each kind.
// Only the pattern shown is drawn, a screenful of rows at a time.
'use strict';

// Each kind of loss: its name in the report, in plain words for the
// summary, as the reason shown on a cell, and the letter that marks it in
// the pattern view, so that kinds differ by more than colour.
const loss_kinds = [
    ['note_past_fourth_channel', 'Notes in channels past the fourth',
     'note in a channel past the fourth', 'C'],
    ['note_too_high', 'Notes above C-5', 'note above C-5', 'H'],
    ['drum_overridden', 'Drums replaced by a later channel’s drum in the same row',
     'drum replaced by a later channel’s drum', 'D'],
    ['instrument_ignored', 'Instruments other than the first of their channel in the pattern',
     'not the first instrument of this channel in the pattern', 'I'],
    ['effect_dropped', 'Effects other than F', 'effect other than F', 'E'],
    ['volume_dropped', 'Volume column entries', 'volume column entry', 'V'],
    ['instrument_unnamed', 'Instrument bytes above 128', 'instrument byte above 128', 'U'],
    ['speed_differs', 'Rows played at another speed than in the tracker',
     'row played at another speed than in the tracker', 'S'],
];
const speed_kind = loss_kinds.findIndex(([name]) => name === 'speed_differs');

const report_limits = { rows_drawn: 256, places_drawn: 500 };

// The row views: 19 bytes a row (web/report_json.hpp).
const view_row_size = 19;

const note_names = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];

function hex(value, digits = 2) {
    return value.toString(16).padStart(digits, '0');
}

// A note as trackers show it: note 1 is C-0, key off is ===.
function note_name(note) {
    if (note === 0) return '---';
    if (note === 97) return '===';
    if (note > 97) return '?' + hex(note);
    return note_names[(note - 1) % 12] + Math.floor((note - 1) / 12);
}

// An element with its class and its text; text never becomes markup.
function make(tag, class_name, text) {
    const element = document.createElement(tag);
    if (class_name) element.className = class_name;
    if (text !== undefined) element.textContent = text;
    return element;
}

function button(text, on_click) {
    const element = make('button', '', text);
    element.type = 'button';
    element.addEventListener('click', on_click);
    return element;
}

function reasons(bits) {
    return loss_kinds.filter((kind, k) => bits & (1 << k)).map((kind) => kind[2]);
}

function marks(bits) {
    return loss_kinds.filter((kind, k) => bits & (1 << k)).map((kind) => kind[3]).join('');
}

// A speed as the song text writes it, and in decimal.
function speed_text(speed) {
    return '#' + hex(speed) + ' (' + speed + ')';
}

function show_report(container, report, views) {
    container.replaceChildren();
    const blocks = report.patterns;
    const block_of = new Map(blocks.map((block, index) => [block.number, index]));
    let shown = null;  // { block, table body, rows drawn, ... }

    // --- Summary ----------------------------------------------------------
    const summary = make('section', 'summary');
    summary.append(make('h3', '', 'What the conversion drops'));
    const lost_kinds = loss_kinds.filter(([name]) => report.losses[name] > 0);
    if (lost_kinds.length === 0) {
        summary.append(make('p', 'nothing-lost',
            'Nothing: every note, drum, instrument, effect and volume of this module reaches the song text.'));
    } else {
        const list = make('ul', 'kinds');
        for (const [name, words] of lost_kinds) {
            const item = make('li');
            const pick = button(words + ': ' + report.losses[name], () => list_places(name, pick));
            pick.dataset.kind = name;
            pick.setAttribute('aria-expanded', 'false');
            item.append(pick);
            list.append(item);
        }
        summary.append(list);
    }
    const places = make('div', 'places');
    places.hidden = true;
    summary.append(places);
    container.append(summary);

    function list_places(kind, pick) {
        for (const other of summary.querySelectorAll('[data-kind]'))
            other.setAttribute('aria-expanded', String(other === pick));
        const words = loss_kinds.find(([name]) => name === kind)[1];
        const listed = report.places.filter((place) => place.kind === kind);
        places.replaceChildren(make('h4', '', words + ': where'));
        if (report.places_total > report.places.length) {
            places.append(make('p', 'cut',
                'The report lists only the first ' + report.places.length + ' of its ' +
                report.places_total + ' places: ' + listed.length + ' of the ' +
                report.losses[kind] + ' of this kind are here.'));
        }
        const list = make('ol', 'place-list');
        places.append(list);
        let drawn = 0;
        const more = button('', () => draw_more());
        function draw_more() {
            const end = Math.min(listed.length, drawn + report_limits.places_drawn);
            for (; drawn < end; ++drawn) {
                const place = listed[drawn];
                const item = make('li');
                item.append(button('pattern ' + hex(place.pattern) + ', row ' + hex(place.row) +
                                   (place.channel === null ? '' : ', channel ' + place.channel),
                                   () => show_place(place)));
                list.append(item);
            }
            more.textContent = 'Show ' + Math.min(report_limits.places_drawn, listed.length - drawn) +
                               ' more places';
            more.hidden = drawn >= listed.length;
        }
        places.append(more);
        draw_more();
        places.hidden = false;
    }

    // --- Order list ----------------------------------------------------
    const order = make('section', 'order');
    order.append(make('h3', '', 'Order list'));
    const positions = make('ol', 'positions');
    report.order.forEach((number, position) => {
        const item = make('li');
        if (position === report.loop_position) {
            item.classList.add('loop');
            item.append(make('span', 'loop-mark', 'loop'));
        }
        const pick = button(hex(position) + ': p' + hex(number), () => show_block(block_of.get(number)));
        pick.title = 'Position ' + hex(position) + ' plays pattern ' + hex(number) +
                     (position === report.loop_position ? '; the song loops back here' : '');
        item.append(pick);
        positions.append(item);
    });
    order.append(positions);
    container.append(order);

    // --- Pattern view --------------------------------------------------
    const view = make('section', 'pattern-view');
    view.append(make('h3', '', 'Pattern'));
    const chooser = make('select');
    chooser.setAttribute('aria-label', 'Pattern to show');
    blocks.forEach((block, index) => {
        const option = make('option', '', 'p' + hex(block.number) + (block.stored ? '' : ' (not stored)'));
        option.value = String(index);
        chooser.append(option);
    });
    chooser.addEventListener('change', () => show_block(Number(chooser.value)));
    view.append(chooser);
    const about = make('div', 'about');
    const reason = make('p', 'reason');
    reason.setAttribute('role', 'status');
    const grid_box = make('div', 'grid-box');
    view.append(about, grid_box, legend(), reason);
    container.append(view);

    grid_box.addEventListener('focusin', (event) => {
        const cell = event.target.closest('td, th');
        reason.textContent = cell && cell.title ? cell.title : '';
    });

    function describe(block) {
        about.replaceChildren();
        const facts = make('p');
        facts.textContent = block.rows + ' rows' +
            (block.stored ? '' : ', written for a pattern the module does not store') +
            (block.played_at.length ?
                '; played at position' + (block.played_at.length > 1 ? 's ' : ' ') +
                    block.played_at.map((p) => hex(p)).join(', ') :
                '; not in the order list');
        const speed = make('p', 'speed', 'Speed ' + speed_text(block.speed));
        if (!block.speed_in_range) {
            speed.classList.add('out-of-range');
            speed.append(make('span', '', ' out of range 1 to 255'));
        }
        const tracker = block.tracker_speeds;
        if (tracker.length > 0 && (tracker.length > 1 || tracker[0] !== block.speed)) {
            speed.append(make('span', 'tracker-speeds',
                '; in the tracker ' + tracker.map(speed_text).join(', ')));
        }
        const masks = make('table', 'masks');
        const head = make('tr');
        head.append(make('th', '', 'Channel'), make('th', '', 'Mask'), make('th', '', 'Binary'),
                    make('th', '', 'Instrument'));
        masks.append(head);
        block.masks.forEach((mask, channel) => {
            const row = make('tr');
            const instrument = Math.log2(mask + 1);
            row.append(make('td', '', String(channel)), make('td', 'mono', '#' + hex(mask)),
                       make('td', 'mono', mask.toString(2).padStart(8, '0')),
                       make('td', 'mono', hex(instrument)));
            masks.append(row);
        });
        about.append(facts, speed, masks);
    }

    function show_block(index) {
        const block = blocks[index];
        chooser.value = String(index);
        describe(block);
        reason.textContent = '';
        grid_box.replaceChildren();
        shown = null;
        if (block.view_row < 0) {
            grid_box.append(make('p', 'cut',
                'This module has too many rows for the page to show its patterns.'));
            return;
        }
        const table = make('table', 'grid');
        const head = make('tr');
        head.append(make('th', '', 'Row'));
        for (let channel = 0; channel < 4; ++channel) head.append(make('th', '', 'Channel ' + channel));
        head.append(make('th', '', 'Drum'), make('th', '', 'Channels 4+'));
        const thead = make('thead');
        thead.append(head);
        const body = make('tbody');
        table.append(thead, body);
        grid_box.append(table);
        const more = button('', () => draw_rows(shown.drawn + report_limits.rows_drawn));
        grid_box.append(more);
        // What each row loses in channels 4 and up, channel by channel, as
        // far as the listed places tell.
        const later = new Map();
        for (const place of report.places) {
            if (place.pattern !== block.number || place.channel === null || place.channel < 4) continue;
            if (!later.has(place.row)) later.set(place.row, new Map());
            const channels = later.get(place.row);
            if (!channels.has(place.channel)) channels.set(place.channel, []);
            channels.get(place.channel).push(loss_kinds.find(([name]) => name === place.kind)[2]);
        }
        shown = { index, block, body, more, later, drawn: 0 };
        draw_rows(report_limits.rows_drawn);
    }

    function draw_rows(up_to) {
        const { block, body, more } = shown;
        const digits = block.rows > 256 ? 4 : 2;
        const end = Math.min(block.rows, up_to);
        for (let row = shown.drawn; row < end; ++row) {
            const at = (block.view_row + row) * view_row_size;
            const line = make('tr');
            line.append(row_cell(block, row, digits, views[at + 14],
                                 new DataView(views.buffer, views.byteOffset + at + 15, 4)
                                     .getUint32(0, true)));
            for (let channel = 0; channel < 4; ++channel) {
                const note = views[at + channel];
                const instrument = views[at + 4 + channel];
                line.append(cell(note_name(note) + ' ' + (instrument ? hex(instrument) : '..'),
                                 views[at + 8 + channel], ''));
            }
            const drum = views[at + 12];
            line.append(cell(drum ? hex(drum) : '..', 0, ''), later_cell(row, views[at + 13]));
            body.append(line);
        }
        shown.drawn = end;
        more.textContent = 'Show ' + Math.min(report_limits.rows_drawn, block.rows - end) + ' more rows';
        more.hidden = end >= block.rows;
    }

    function cell(text, lost, prefix) {
        const element = make('td', 'mono', text);
        if (lost) {
            element.classList.add('lost');
            element.title = prefix + reasons(lost).join('; ');
            element.tabIndex = 0;
            element.append(make('span', 'marks', marks(lost)));
        }
        return element;
    }

    // The row number, marked when the tracker plays the row at another speed.
    function row_cell(block, row, digits, lost, tracker_speed) {
        const element = make('th', 'row', hex(row, digits));
        if (lost & (1 << speed_kind)) {
            element.classList.add('lost');
            element.title = 'The tracker plays this row at speed ' + speed_text(tracker_speed) +
                            ', the player at ' + speed_text(block.speed);
            element.tabIndex = 0;
            element.append(make('span', 'marks', marks(lost)));
        }
        return element;
    }

    // What each letter in the grid stands for.
    function legend() {
        const list = make('dl', 'legend');
        list.setAttribute('aria-label', 'Marks');
        for (const [, words, , mark] of loss_kinds) {
            const pair = make('div');
            pair.append(make('dt', 'marks', mark), make('dd', '', words));
            list.append(pair);
        }
        return list;
    }

    // The row's losses in channels 4 and up: the channels and their reasons
    // from the listed places, or only the reasons when the list was cut.
    function later_cell(row, lost) {
        if (!lost) return cell('', 0, '');
        const channels = shown.later.get(row);
        if (!channels) return cell('lost', lost, 'in channels 4 and up: ');
        const element = cell('ch ' + [...channels.keys()].join(', '), lost, '');
        element.title = [...channels].map(([channel, why]) =>
            'channel ' + channel + ': ' + why.join('; ')).join('; ');
        return element;
    }

    function show_place(place) {
        const index = block_of.get(place.pattern);
        if (!shown || shown.index !== index) show_block(index);
        if (!shown) return;
        if (place.row >= shown.drawn) draw_rows(place.row + 1);
        const column = place.channel === null ? 0 :
            1 + Math.min(place.channel, 4) + (place.channel >= 4 ? 1 : 0);
        const target = shown.body.rows[place.row].cells[column];
        for (const old of shown.body.querySelectorAll('.picked')) old.classList.remove('picked');
        target.classList.add('picked');
        target.scrollIntoView({ block: 'nearest' });
        target.focus();
    }

    if (blocks.length > 0) {
        const first = report.order.length > 0 ? block_of.get(report.order[0]) : 0;
        show_block(first === undefined ? 0 : first);
    }
}
