// The pattern view: the chooser of a pattern, its facts, and its grid as a
// tracker draws it (asked for when it is shown), each lost part marked,
// with the grid's cursor, the channel heads' Mute and Solo, and the
// playing row followed.

import { button, byte_count, effect_text, hex, kinds_of, loss_kinds, make, note_name, played_channels, report_limits, speed_kind, tracker_speed_text, view_layout, volume_text } from './words.js';
import { marks_legend, pattern_facts } from './pattern_facts.js';

// Makes the view of report's patterns. view_of(number) resolves to the
// bytes of that pattern's view, or null when it has none. hooks.row(position,
// row), when given, hears of a row picked (by a click, or the grid's keys);
// hooks.picked() of another pattern or a place picked; hooks.channels, when
// given, gives each channel head its Mute and Solo: { state(channel):
// 'muted', 'solo' or '', mute(channel), solo(channel) }, which call back
// redraw_channels(). on_position_shown(position) hears of the order
// position whose pattern is shown (-1 for none). Gives { element,
// show_block(index, position), show_place(place), follow(position, row),
// unfollow(), redraw_channels(), shown_position() }: follow marks the
// playing row and keeps it in view.
export function make_pattern_view(report, view_of, hooks, on_position_shown) {
    const blocks = report.patterns;
    const block_of = new Map(blocks.map((block, index) => [block.number, index]));
    let shown = null;  // { index, block, view, body, more, drawn, cursor }
    let shown_position = -1;
    let showing = 0;   // the latest request for a view, so that older answers are dropped

    const view_section = make('section', 'pattern-view');
    view_section.append(make('h3', '', 'Pattern'));
    const chooser = make('select');
    chooser.setAttribute('aria-label', 'Pattern to show');
    blocks.forEach((block, index) => {
        let total = 0;
        for (const name in block.losses) total += block.losses[name];
        const option = make('option', '', 'p' + hex(block.number) +
            (block.stored ? '' : ' (not stored)') + ' · ' + total + (total === 1 ? ' place' : ' places') +
            ' · ' + byte_count(block.bytes));
        option.value = String(index);
        chooser.append(option);
    });
    chooser.addEventListener('change', () => {
        if (hooks.picked) hooks.picked();
        show_block(Number(chooser.value));
    });
    view_section.append(chooser);
    const about = make('div', 'about');
    const reason = make('p', 'reason');
    reason.setAttribute('role', 'status');
    reason.setAttribute('aria-live', 'polite');
    const grid_box = make('div', 'grid-box');
    view_section.append(about, marks_legend(), reason, grid_box);

    function describe(block) {
        about.replaceChildren(...pattern_facts(block));
    }

    function mark_position(position) {
        shown_position = position;
        on_position_shown(position);
    }

    // Shows a block: its facts at once, its cells once the view arrives.
    function show_block(index, position) {
        const block = blocks[index];
        chooser.value = String(index);
        mark_position(position !== undefined ? position :
            block.played_at.length > 0 ? block.played_at[0] : -1);
        describe(block);
        reason.textContent = '';
        // The rows shown stay until the new ones replace them, so that the
        // grid keeps its height and the page does not move.
        if (!grid_box.querySelector('.grid'))
            grid_box.replaceChildren(make('p', 'loading', 'Drawing the pattern…'));
        grid_box.setAttribute('aria-busy', 'true');
        grid_box.classList.add('stale');
        const request = ++showing;
        const drawn = () => {
            grid_box.removeAttribute('aria-busy');
            grid_box.classList.remove('stale');
        };
        return view_of(block.number).then((bytes) => {
            if (request !== showing) return false;
            drawn();
            shown = null;
            grid_box.replaceChildren();
            if (!bytes) {
                grid_box.append(make('p', 'cut', 'This pattern has too many cells for the page to draw.'));
                return false;
            }
            draw_grid(index, block, bytes);
            return true;
        }, () => {
            if (request === showing) {
                drawn();
                shown = null;
                grid_box.replaceChildren(make('p', 'cut', 'The page could not draw this pattern.'));
            }
            return false;
        });
    }

    // The grid's columns: the row number, channels 1 to 4, the drum that
    // the player plays, then the channels that it does not play.
    function channel_column(channel) {
        return channel < played_channels ? channel + 1 : channel + 2;
    }
    function drum_column(view) {
        return Math.min(view.channels, played_channels) + 1;
    }

    function read_view(bytes) {
        const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        const channels = data.getUint16(0, true);
        const stride = view_layout.row + channels * view_layout.cell;
        return { data, channels, stride, rows: Math.floor((bytes.length - 2) / stride) };
    }

    function draw_grid(index, block, bytes) {
        const view = read_view(bytes);
        const table = make('table', 'grid');
        table.setAttribute('role', 'grid');
        table.setAttribute('aria-label', 'Pattern ' + hex(block.number));
        table.setAttribute('aria-rowcount', String(view.rows + 1));
        const head = make('tr');
        head.setAttribute('role', 'row');
        const corner = make('th', 'row', 'Row');
        corner.setAttribute('role', 'columnheader');
        head.append(corner);
        const drum = make('th', 'kept-column', 'Drum');
        drum.setAttribute('role', 'columnheader');
        drum.title = 'The drum that the player plays in the row';
        for (let channel = 0; channel < view.channels; ++channel) {
            if (channel === played_channels) head.append(drum);
            const cell = make('th', channel >= 4 ? 'not-played' : '');
            cell.append(make('span', 'label', String(channel + 1)));
            cell.setAttribute('role', 'columnheader');
            cell.setAttribute('aria-label', 'Channel ' + (channel + 1) +
                                            (channel >= 4 ? ', not played' : ''));
            if (channel >= 4) cell.title = 'Not played: the player plays channels 1 to 4';
            if (hooks.channels) cell.append(channel_buttons(channel));
            head.append(cell);
        }
        if (view.channels <= played_channels) head.append(drum);
        const thead = make('thead');
        thead.append(head);
        const body = make('tbody');
        table.append(thead, body);
        const more = button('', () => draw_rows(shown.drawn + report_limits.rows_drawn));
        more.className = 'more-rows';
        grid_box.append(table, more);
        if (view.channels > 4) {
            grid_box.prepend(make('p', 'not-played-note', 'Channels 5 to ' + view.channels +
                                  ' are not played: dimmed, with what they hold.'));
        }
        shown = { index, block, view, body, more, drawn: 0, cursor: { row: 0, column: 1 } };
        table.addEventListener('keydown', grid_key);
        // A cell that takes the cursor, from focus or a click, and shows
        // its reason; one under the pointer shows its reason only.
        const take = (event, focus) => {
            const cell = event.target.closest('th, td');
            if (!cell || cell.dataset.row === undefined) return null;
            set_cursor(Number(cell.dataset.row), Number(cell.dataset.column), focus);
            reason.textContent = cell.dataset.reason || '';
            return cell;
        };
        table.addEventListener('focusin', (event) => take(event, false));
        // The reason line follows the cursor; the pointer only while it
        // moves, and when it leaves the grid the cursor's reason is back.
        table.addEventListener('mousemove', (event) => {
            const cell = event.target.closest('[data-reason]');
            if (cell) reason.textContent = cell.dataset.reason;
        });
        table.addEventListener('mouseleave', () => {
            const cell = shown ? cell_at(shown.cursor.row, shown.cursor.column) : null;
            reason.textContent = cell ? cell.dataset.reason || '' : '';
        });
        table.addEventListener('click', (event) => {
            const cell = take(event, true);
            if (cell && hooks.row) hooks.row(shown_position, Number(cell.dataset.row));
        });
        draw_rows(report_limits.rows_drawn);
        set_cursor(0, view.channels > 0 ? 1 : 0, false);
    }

    function draw_rows(up_to) {
        const { block, view, body, more } = shown;
        const digits = view.rows > 256 ? 4 : 2;
        const end = Math.min(view.rows, up_to);
        for (let row = shown.drawn; row < end; ++row) body.append(grid_row(block, view, row, digits));
        shown.drawn = end;
        more.textContent = 'Show ' + Math.min(report_limits.rows_drawn, view.rows - end) + ' more rows';
        more.hidden = end >= view.rows;
    }

    function grid_row(block, view, row, digits) {
        const at = 2 + row * view.stride;
        const data = view.data;
        const line = make('tr');
        line.setAttribute('role', 'row');
        line.setAttribute('aria-rowindex', String(row + 2));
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
        if (drum) drum_cell.dataset.reason = 'The player plays drum ' + hex(drum) + ' in this row.';
        for (let channel = 0; channel < view.channels; ++channel) {
            if (channel === played_channels) line.append(drum_cell);
            line.append(grid_cell(view, at + view_layout.row + channel * view_layout.cell, row, channel));
        }
        if (view.channels <= played_channels) line.append(drum_cell);
        return line;
    }

    // A cell as a tracker draws it, each lost part marked with its kinds'
    // letters and the reasons in its data.
    function grid_cell(view, at, row, channel) {
        const data = view.data;
        const note = data.getUint8(at), instrument = data.getUint8(at + 1);
        const volume = data.getUint8(at + 2), effect = data.getUint8(at + 3);
        const parameter = data.getUint8(at + 4), lost = data.getUint16(at + 5, true);
        const element = make('td', 'mono' + (channel >= 4 ? ' not-played' : ''));
        element.setAttribute('role', 'gridcell');
        element.dataset.row = String(row);
        element.dataset.column = String(channel_column(channel));
        element.tabIndex = -1;
        const parts = {
            note: note_name(note),
            instrument: instrument ? hex(instrument) : '..',
            volume: volume_text(volume),
            effect: effect_text(effect, parameter),
        };
        if (!lost) {
            element.textContent = parts.note + ' ' + parts.instrument + ' ' + parts.volume + ' ' +
                                  parts.effect;
            return element;
        }
        element.classList.add('lost');
        const kinds = kinds_of(lost);
        ['note', 'instrument', 'volume', 'effect'].forEach((name, i) => {
            if (i > 0) element.append(' ');
            const letters = kinds.filter((kind) => kind[4] === name).map((kind) => kind[3]).join('');
            if (!letters) {
                element.append(parts[name]);
                return;
            }
            const part = make('span', 'lost-part', parts[name]);
            part.append(make('span', 'marks', letters));
            element.append(part);
        });
        element.dataset.reason = 'Channel ' + (channel + 1) + ', row ' + hex(row) + ': ' +
                                 kinds.map((kind) => kind[2]).join('; ') + '.';
        return element;
    }

    // Mute and Solo of a channel, as a tracker's channel head has them.
    function channel_buttons(channel) {
        const both = make('span', 'channel-buttons');
        const mute = button('M', () => hooks.channels.mute(channel));
        mute.className = 'mute';
        mute.dataset.channel = String(channel);
        mute.setAttribute('aria-label', 'Mute channel ' + (channel + 1));
        mute.title = 'Mute channel ' + (channel + 1);
        const solo = button('S', () => hooks.channels.solo(channel));
        solo.className = 'solo';
        solo.dataset.channel = String(channel);
        solo.setAttribute('aria-label', 'Solo channel ' + (channel + 1));
        solo.title = 'Play channel ' + (channel + 1) + ' alone';
        both.append(mute, solo);
        redraw_buttons(both, channel);
        return both;
    }
    function redraw_buttons(both, channel) {
        const now = hooks.channels.state(channel);
        both.querySelector('.mute').setAttribute('aria-pressed', String(now === 'muted'));
        both.querySelector('.solo').setAttribute('aria-pressed', String(now === 'solo'));
    }
    function redraw_channels() {
        for (const both of grid_box.querySelectorAll('.channel-buttons'))
            redraw_buttons(both, Number(both.querySelector('.mute').dataset.channel));
    }

    // The cursor: one cell of the grid is its tab stop, as in a tracker.
    function cell_at(row, column) {
        const line = shown.body.rows[row];
        return line ? line.cells[column] : null;
    }

    function set_cursor(row, column, focus) {
        if (!shown) return null;
        const { view } = shown;
        row = Math.max(0, Math.min(view.rows - 1, row));
        column = Math.max(0, Math.min(view.channels + 1, column));
        if (row >= shown.drawn) draw_rows(row + 1);
        const old = cell_at(shown.cursor.row, shown.cursor.column);
        if (old) old.tabIndex = -1;
        shown.cursor = { row, column };
        const cell = cell_at(row, column);
        if (!cell) return null;
        cell.tabIndex = 0;
        if (focus) {
            cell.focus();
            cell.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        }
        return cell;
    }

    function grid_key(event) {
        const { row, column } = shown.cursor;
        const page = 16;
        const last_column = shown.view.channels + 1;
        const moves = {
            ArrowUp: [row - 1, column], ArrowDown: [row + 1, column],
            ArrowLeft: [row, column - 1], ArrowRight: [row, column + 1],
            PageUp: [row - page, column], PageDown: [row + page, column],
            Home: event.ctrlKey ? [0, 0] : [row, 0],
            End: event.ctrlKey ? [shown.view.rows - 1, last_column] : [row, last_column],
        };
        if (!(event.key in moves)) return;
        event.preventDefault();
        const cell = set_cursor(...moves[event.key], true);
        if (cell) reason.textContent = cell.dataset.reason || '';
        if (cell && hooks.row) hooks.row(shown_position, shown.cursor.row);
    }

    async function show_place(place) {
        if (hooks.picked) hooks.picked();
        const index = block_of.get(place.pattern);
        if (!shown || shown.index !== index) {
            if (!(await show_block(index))) return;
        }
        const column = place.channel === null ? 0 : channel_column(place.channel);
        for (const old of shown.body.querySelectorAll('.picked')) old.classList.remove('picked');
        const cell = set_cursor(place.row, column, true);
        if (!cell) return;
        cell.classList.add('picked');
        reason.textContent = cell.dataset.reason || '';
    }

    // The playing row: its position shown and marked, the row marked and in
    // view, without taking the focus.
    let playing = null;  // { position, row, element }
    function follow(position, row) {
        if (playing && playing.position === position && playing.row === row) return;
        const index = block_of.get(report.order[position]);
        if (index === undefined) return;
        const before = playing || {};
        playing = { position, row, element: before.element || null, pending: before.pending };
        if (!shown || shown.index !== index) {
            if (playing.pending !== index) {
                playing.pending = index;
                show_block(index, position).then(() => {
                    if (!playing) return;
                    playing.pending = undefined;
                    mark_row(playing.row);
                });
            }
            return;
        }
        if (shown_position !== position) mark_position(position);
        mark_row(row);
    }
    function mark_row(row) {
        if (!shown || !playing) return;
        if (playing.element) playing.element.removeAttribute('aria-current');
        if (row >= shown.drawn) draw_rows(row + 1);
        const line = shown.body.rows[row];
        playing.element = line || null;
        if (!line) return;
        line.setAttribute('aria-current', 'true');
        // Kept in view inside the grid's own box, the page left as it is.
        const box = grid_box.getBoundingClientRect(), at = line.getBoundingClientRect();
        if (at.top < box.top + 30 || at.bottom > box.bottom)
            grid_box.scrollTop += at.top - box.top - grid_box.clientHeight / 3;
    }
    function unfollow() {
        if (playing && playing.element) playing.element.removeAttribute('aria-current');
        playing = null;
    }

    return { element: view_section, show_block, show_place, follow, unfollow, redraw_channels,
             shown_position: () => shown_position };
}
