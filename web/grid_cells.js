// A pattern's rows as the grid draws them, from the bytes of its view (as
// the converter gives them, view_layout): the row number, each cell as a
// tracker draws it with its lost parts marked and their reasons, and the
// drum that the player plays. The columns: the row number, channels 1 to
// 4, the drum, then the channels that the player does not play.

import { effect_text, hex, kinds_of, loss_kinds, make, note_name, played_channels, speed_kind, tracker_speed_text, view_layout, volume_text } from './words.js';

export function channel_column(channel) {
    return channel < played_channels ? channel + 1 : channel + 2;
}
export function drum_column(view) {
    return Math.min(view.channels, played_channels) + 1;
}

// { data, channels, stride, rows } of a view's bytes.
export function read_view(bytes) {
    const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const channels = data.getUint16(0, true);
    const stride = view_layout.row + channels * view_layout.cell;
    return { data, channels, stride, rows: Math.floor((bytes.length - 2) / stride) };
}

// The cell of view at row and channel as a tracker writes it.
export function view_cell(view, row, channel) {
    const at = 2 + row * view.stride + view_layout.row + channel * view_layout.cell;
    const data = view.data;
    return { note: data.getUint8(at), instrument: data.getUint8(at + 1),
             volume: data.getUint8(at + 2), effect: data.getUint8(at + 3),
             parameter: data.getUint8(at + 4) };
}

// The cells of view that differ from those of before (another version's
// view of the same pattern), as "row channel" keys: its note, instrument,
// volume, effect or parameter, or a cell that before had not.
export function changed_cells(view, before) {
    const changed = new Set();
    const fields = 5;  // the cell's bytes that a tracker shows
    for (let row = 0; row < view.rows; ++row) {
        for (let channel = 0; channel < view.channels; ++channel) {
            const at = 2 + row * view.stride + view_layout.row + channel * view_layout.cell;
            const had = row < before.rows && channel < before.channels;
            const was = 2 + row * before.stride + view_layout.row + channel * view_layout.cell;
            let same = had;
            for (let i = 0; i < fields && same; ++i)
                same = view.data.getUint8(at + i) === before.data.getUint8(was + i);
            if (!same) changed.add(row + ' ' + channel);
        }
    }
    return changed;
}

// A row of the grid, its number in digits hexadecimal digits; silent(channel)
// tells a channel that does not sound, which is dimmed.
// changed, when given, holds the keys of the cells that the last save
// changed (changed_cells).
export function grid_row(block, view, row, digits, silent, changed = null) {
    const at = 2 + row * view.stride;
    const data = view.data;
    const line = make('tr');
    line.setAttribute('role', 'row');
    line.setAttribute('aria-rowindex', String(row + 2));
    if (row % 4 === 0) line.classList.add('beat');
    const row_lost = data.getUint16(at + 1, true);
    const number = make('th', 'row', hex(row, digits));
    number.setAttribute('role', 'rowheader');
    number.dataset.row = String(row);
    number.dataset.column = '0';
    number.tabIndex = -1;
    if (row_lost & (1 << speed_kind)) {
        number.classList.add('lost');
        number.append(make('span', 'marks', loss_kinds[speed_kind][3]));
        number.dataset.reason = 'The tracker plays this row at ' + tracker_speed_text(
            data.getInt32(at + 7, true), data.getInt32(at + 11, true),
            data.getInt32(at + 15, true)) + '; the player plays the whole pattern at ' +
            tracker_speed_text(block.tempo, block.bpm, block.row_ms) + '.';
    }
    line.append(number);
    const drum = data.getUint8(at);
    const drum_cell = make('td', 'mono kept-column', drum ? hex(drum) : '..');
    drum_cell.setAttribute('role', 'gridcell');
    drum_cell.dataset.row = String(row);
    drum_cell.dataset.column = String(drum_column(view));
    drum_cell.tabIndex = -1;
    drum_cell.dataset.channelColumn = 'drum';
    if (silent('drum')) drum_cell.classList.add('silent');
    if (drum) drum_cell.dataset.reason = 'The player plays drum ' + hex(drum) + ' in this row.';
    for (let channel = 0; channel < view.channels; ++channel) {
        if (channel === played_channels) line.append(drum_cell);
        const cell = grid_cell(view, at + view_layout.row + channel * view_layout.cell, row,
                               channel, silent);
        if (changed && changed.has(row + ' ' + channel)) cell.classList.add('changed');
        line.append(cell);
    }
    if (view.channels <= played_channels) line.append(drum_cell);
    return line;
}

// A cell as a tracker draws it, each lost part marked with its kinds'
// letters and the reasons in its data.
function grid_cell(view, at, row, channel, silent) {
    const data = view.data;
    const note = data.getUint8(at), instrument = data.getUint8(at + 1);
    const volume = data.getUint8(at + 2), effect = data.getUint8(at + 3);
    const parameter = data.getUint8(at + 4), lost = data.getUint16(at + 5, true);
    const element = make('td', 'mono' + (channel >= played_channels ? ' not-played' : ''));
    element.setAttribute('role', 'gridcell');
    element.dataset.row = String(row);
    element.dataset.column = String(channel_column(channel));
    element.dataset.channelColumn = String(channel);
    if (silent(channel)) element.classList.add('silent');
    element.tabIndex = -1;
    const parts = {
        note: note_name(note),
        instrument: instrument ? hex(instrument) : '..',
        volume: volume_text(volume),
        effect: effect_text(effect, parameter),
    };
    // Each part in a span of its own, its space before it, so that a
    // phone can fold the parts that the player drops.
    const kinds = lost ? kinds_of(lost) : [];
    if (lost) element.classList.add('lost');
    ['note', 'instrument', 'volume', 'effect'].forEach((name, i) => {
        const holder = make('span', 'part-' + name, i > 0 ? ' ' : '');
        element.append(holder);
        const letters = kinds.filter((kind) => kind[4] === name).map((kind) => kind[3]).join('');
        if (!letters) {
            holder.append(parts[name]);
            return;
        }
        const part = make('span', 'lost-part', parts[name]);
        part.append(make('span', 'marks', letters));
        holder.append(part);
    });
    if (!lost) return element;
    element.dataset.reason = 'Channel ' + (channel + 1) + ', row ' + hex(row) + ': ' +
                             kinds.map((kind) => kind[2]).join('; ') + '.';
    return element;
}
