// The pattern view: the chooser of a pattern, its facts, and its grid as a
// tracker draws it (asked for when it is shown), each lost part marked,
// with the grid's cursor, the channel heads' Mute and Solo, and the
// playing row followed.

import { button, byte_count, effect_text, hex, kinds_of, loss_kinds, make, note_name, played_channels, speed_kind, tracker_speed_text, view_layout, volume_text } from './words.js';
import { marks_legend, pattern_facts } from './pattern_facts.js';

// Makes the view of report's patterns. view_of(number) resolves to the
// bytes of that pattern's view, or null when it has none. hooks.row(position,
// row), when given, hears of a row picked (by a click, or the grid's keys);
// hooks.picked() of another pattern or a place picked; hooks.changed, when
// given, is a Set of the pattern numbers that the chooser marks as changed
// at the last save; hooks.channels, when
// given, gives each channel head its Mute and Solo: { state(channel):
// 'muted', 'solo' or '', mute(channel), solo(channel) }, which call back
// redraw_channels(). on_position_shown(position) hears of the order
// position whose pattern is shown (-1 for none). Gives { element,
// show_block(index, position), show_place(place), follow(position, row),
// unfollow(), redraw_channels(), shown_position(), place(),
// restore(place) }: follow marks the playing row and keeps it in view.
export function make_pattern_view(report, view_of, hooks, on_position_shown) {
    const blocks = report.patterns;
    const block_of = new Map(blocks.map((block, index) => [block.number, index]));
    let shown = null;  // { index, block, view, body, more, drawn, cursor }
    let shown_position = -1;
    let showing = 0;   // the latest request for a view, so that older answers are dropped
    let playing = null;  // the row that plays: { position, row, element, pending }

    const view_section = make('section', 'pattern-view');
    view_section.append(make('h3', '', 'Pattern'));
    const chooser = make('select');
    chooser.setAttribute('aria-label', 'Pattern to show');
    blocks.forEach((block, index) => {
        let total = 0;
        for (const name in block.losses) total += block.losses[name];
        // A pattern whose block changed at the last save is marked.
        const changed = hooks.changed && hooks.changed.has(block.number);
        const option = make('option', '', 'p' + hex(block.number) +
            (block.stored ? '' : ' (not stored)') + ' · ' + total + (total === 1 ? ' place' : ' places') +
            ' · ' + byte_count(block.bytes) + (changed ? ' · changed' : ''));
        if (changed) option.className = 'changed';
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
    // The grid's scrolling box takes no tab stop of its own (Firefox would
    // give it one): the grid has one, its cursor.
    grid_box.tabIndex = -1;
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
    // The channel of a column; the row number's and the drum's are the
    // channels beside them.
    function column_channel(column) {
        if (column <= played_channels) return Math.max(0, column - 1);
        return column - 2;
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
            const cell = make('th', channel >= played_channels ? 'not-played' : '');
            cell.append(make('span', 'label', String(channel + 1)));
            cell.setAttribute('role', 'columnheader');
            cell.setAttribute('aria-label', 'Channel ' + (channel + 1) +
                                            (channel >= played_channels ? ', not played' : ''));
            if (channel >= played_channels) cell.title = 'Not played: the player plays channels 1 to 4';
            if (hooks.channels) cell.append(channel_buttons(channel));
            cell.dataset.channelColumn = String(channel);
            if (silent(channel)) cell.classList.add('silent');
            head.append(cell);
        }
        if (view.channels <= played_channels) head.append(drum);
        const thead = make('thead');
        thead.append(head);
        const body = make('tbody');
        table.append(thead, body);
        grid_box.append(table);
        if (view.channels > played_channels) {
            grid_box.prepend(make('p', 'not-played-note', 'Channels 5 to ' + view.channels +
                                  ' are not played: dimmed, with what they hold.'));
        }
        shown = { index, block, view, body, cursor: { row: 0, column: 1 },
                  head: [...thead.querySelectorAll('.channel-buttons button')],
                  rows: new Map(), height: row_height_seen, picked: null,
                  digits: view.rows > 256 ? 4 : 2, range: [0, 0] };
        // The whole pattern's height at once, so that the box never lays
        // out shorter than the pattern and the page never moves.
        body.append(spacer(view.rows));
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
        table.addEventListener('focusin', (event) => {
            const at = shown.head.indexOf(event.target);
            if (at >= 0) set_cursor(head_row, at, false);
            else take(event, false);
        });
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
        draw_rows();
        // What is scrolled into view stands clear of the sticky head and
        // row numbers.
        shown.head_height = thead.getBoundingClientRect().height;
        grid_box.style.setProperty('--head-height', shown.head_height + 'px');
        grid_box.style.setProperty('--rows-width', corner.getBoundingClientRect().width + 'px');
        // Every row is as tall as the first: measured once it is drawn.
        const first = shown.rows.get(0);
        const height = first ? first.getBoundingClientRect().height : 0;
        if (height > 0 && height !== shown.height) {
            shown.height = row_height_seen = height;
            draw_rows();
        }
        set_cursor(0, view.channels > 0 ? 1 : 0, false);
    }

    // Only the rows in the grid's box are drawn, with a margin above and
    // below, and the cursor's, the playing and the picked rows wherever
    // they are; every other row is a spacer of the same height, so that
    // the box scrolls as over the whole pattern and nothing on screen
    // moves as rows come and go.
    // A row's height, as the last grid drawn measured it: every grid's rows
    // are as tall, so that a new one takes its height at once.
    let row_height_seen = 20;
    const margin_rows = 8;
    function rows_in_view() {
        const { view, body, height } = shown;
        const origin = body.getBoundingClientRect().top - grid_box.getBoundingClientRect().top +
                       grid_box.scrollTop;
        const first = Math.floor((grid_box.scrollTop - origin) / height);
        const count = Math.ceil(grid_box.clientHeight / height) + 1;
        return [Math.max(0, first - margin_rows), Math.min(view.rows, first + count + margin_rows)];
    }
    function draw_rows() {
        if (!shown) return;
        const { block, view, body } = shown;
        const [from, to] = rows_in_view();
        const wanted = new Set();
        for (let row = from; row < to; ++row) wanted.add(row);
        for (const row of [shown.cursor.row, playing ? playing.row : -1,
                           shown.picked ? shown.picked.row : -1])
            if (row >= 0 && row < view.rows) wanted.add(row);
        const order = [...wanted].sort((a, b) => a - b);
        shown.range = [from, to];
        for (const [row, line] of shown.rows) {
            if (wanted.has(row)) continue;
            line.remove();
            shown.rows.delete(row);
        }
        for (const spacer of body.querySelectorAll('tr.spacer')) spacer.remove();
        // The rows kept stay where they are, so that the one with the focus
        // keeps it; the new ones go in between, in order.
        let at = body.firstChild;
        for (const row of order) {
            const kept = shown.rows.get(row);
            if (kept) {
                at = kept.nextSibling;
                continue;
            }
            const line = grid_row(block, view, row, shown.digits);
            dress_row(line, row);
            shown.rows.set(row, line);
            body.insertBefore(line, at);
        }
        let previous = -1;
        for (const row of order.concat([view.rows])) {
            const gap = row - previous - 1;
            if (gap > 0) body.insertBefore(spacer(gap), shown.rows.get(row) || null);
            previous = row;
        }
    }
    function spacer(rows) {
        const line = make('tr', 'spacer');
        line.setAttribute('aria-hidden', 'true');
        const cell = make('td');
        cell.colSpan = shown.view.channels + 2;
        cell.style.height = rows * shown.height + 'px';
        line.append(cell);
        return line;
    }
    // What a row drawn anew shows of the grid's state: the cursor, the
    // picked place, the playing row.
    function dress_row(line, row) {
        if (shown.cursor.row === row && line.cells[shown.cursor.column])
            line.cells[shown.cursor.column].tabIndex = 0;
        if (shown.picked && shown.picked.row === row && line.cells[shown.picked.column])
            line.cells[shown.picked.column].classList.add('picked');
        if (playing && playing.row === row) {
            line.setAttribute('aria-current', 'true');
            playing.element = line;
        }
    }
    let drawing = false;
    grid_box.addEventListener('scroll', () => {
        if (drawing || !shown) return;
        drawing = true;
        requestAnimationFrame(() => {
            drawing = false;
            const [from, to] = rows_in_view();
            if (from !== shown.range[0] || to !== shown.range[1]) draw_rows();
        });
    });

    function grid_row(block, view, row, digits) {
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

    // Mute and Solo of a channel, as a tracker's channel head has them.
    function channel_buttons(channel) {
        const both = make('span', 'channel-buttons');
        const mute = button('M', () => hooks.channels.mute(channel));
        mute.className = 'mute';
        mute.tabIndex = -1;
        mute.dataset.channel = String(channel);
        mute.setAttribute('aria-label', 'Mute channel ' + (channel + 1));
        mute.title = 'Mute channel ' + (channel + 1);
        const solo = button('S', () => hooks.channels.solo(channel));
        solo.className = 'solo';
        solo.tabIndex = -1;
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
    // A channel that does not sound (muted, or another soloed) is dimmed,
    // its head and its cells, as a tracker dims it.
    function silent(channel) {
        return Boolean(hooks.channels && hooks.channels.silent(channel));
    }
    function redraw_channels() {
        for (const both of grid_box.querySelectorAll('.channel-buttons'))
            redraw_buttons(both, Number(both.querySelector('.mute').dataset.channel));
        for (const cell of grid_box.querySelectorAll('[data-channel-column]'))
            cell.classList.toggle('silent', silent(Number(cell.dataset.channelColumn)));
    }

    // The cursor: one cell of the grid is its tab stop, as in a tracker.
    // Its head row is the channels' Mute and Solo, a column each.
    const head_row = -1;
    function cell_at(row, column) {
        if (row === head_row) return shown.head[column] || null;
        const line = shown.rows.get(row);
        return line ? line.cells[column] : null;
    }

    function set_cursor(row, column, focus) {
        if (!shown) return null;
        const { view } = shown;
        row = Math.max(shown.head.length ? head_row : 0, Math.min(view.rows - 1, row));
        const last_column = row === head_row ? shown.head.length - 1 : view.channels + 1;
        column = Math.max(0, Math.min(last_column, column));
        const old = cell_at(shown.cursor.row, shown.cursor.column);
        if (old) old.tabIndex = -1;
        shown.cursor = { row, column };
        if (row >= 0 && !shown.rows.has(row)) draw_rows();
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
        if (row === head_row) {
            // Along the head's buttons, and down into the rows; Enter and
            // Space press the button, as they press any.
            const last = shown.head.length - 1;
            const head_moves = {
                ArrowLeft: [head_row, column - 1], ArrowRight: [head_row, column + 1],
                ArrowUp: [head_row, column], PageUp: [head_row, column],
                Home: [head_row, 0], End: [head_row, last],
                ArrowDown: [0, channel_column(Math.floor(column / 2))],
                PageDown: [page - 1, channel_column(Math.floor(column / 2))],
            };
            if (!(event.key in head_moves)) return;
            event.preventDefault();
            set_cursor(...head_moves[event.key], true);
            reason.textContent = '';
            return;
        }
        const last_column = shown.view.channels + 1;
        const moves = {
            ArrowUp: row === 0 ? [head_row, column_channel(column) * 2] : [row - 1, column],
            ArrowDown: [row + 1, column],
            ArrowLeft: [row, column - 1], ArrowRight: [row, column + 1],
            PageUp: [Math.max(0, row - page), column], PageDown: [row + page, column],
            Home: event.ctrlKey ? [0, 0] : [row, 0],
            End: event.ctrlKey ? [shown.view.rows - 1, last_column] : [row, last_column],
        };
        if (!(event.key in moves)) return;
        event.preventDefault();
        const cell = set_cursor(...moves[event.key], true);
        if (cell) reason.textContent = cell.dataset.reason || '';
        if (cell && hooks.row && shown.cursor.row !== head_row)
            hooks.row(shown_position, shown.cursor.row);
    }

    async function show_place(place) {
        if (hooks.picked) hooks.picked();
        const index = block_of.get(place.pattern);
        if (!shown || shown.index !== index) {
            if (!(await show_block(index))) return;
        }
        const column = place.channel === null ? 0 : channel_column(place.channel);
        for (const old of shown.body.querySelectorAll('.picked')) old.classList.remove('picked');
        shown.picked = { row: place.row, column };
        const cell = set_cursor(place.row, column, true);
        if (!cell) return;
        cell.classList.add('picked');
        reason.textContent = cell.dataset.reason || '';
    }

    // The playing row: its position shown and marked, the row marked and in
    // view, without taking the focus.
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
        playing.element = null;
        if (!shown.rows.has(row)) draw_rows();
        const line = shown.rows.get(row);
        if (!line) return;
        playing.element = line;
        line.setAttribute('aria-current', 'true');
        // Kept in the middle of the grid's own box while the pattern scrolls
        // under it, as trackers keep it; near the pattern's start and end
        // the box cannot scroll further, and the row moves instead. The
        // page is left as it is.
        const box = grid_box.getBoundingClientRect(), at = line.getBoundingClientRect();
        const middle = box.top + (shown.head_height + grid_box.clientHeight) / 2;
        const by = Math.round(at.top + at.height / 2 - middle);
        if (by !== 0) {
            const before = grid_box.scrollTop;
            grid_box.scrollTop = before + by;
            if (grid_box.scrollTop !== before) draw_rows();
        }
    }
    // The playing row marked where it plays, without moving the grid: for
    // a grid that does not follow, which shows another pattern or place.
    function mark_playing(position, row) {
        const index = block_of.get(report.order[position]);
        if (!shown || shown.index !== index) {
            unfollow();
            return;
        }
        if (playing && playing.position === position && playing.row === row) return;
        if (playing && playing.element) playing.element.removeAttribute('aria-current');
        playing = { position, row, element: null };
        if (!shown.rows.has(row)) draw_rows();
        const line = shown.rows.get(row);
        if (!line) return;
        playing.element = line;
        line.setAttribute('aria-current', 'true');
    }
    function unfollow() {
        if (playing && playing.element) playing.element.removeAttribute('aria-current');
        playing = null;
    }

    // Where the view stands, to be taken up by the view of a module saved
    // anew (restore): the pattern by its number, the order position, the
    // cursor, the grid's scroll, and whether the grid has the focus.
    function place() {
        if (!shown) return null;
        return { number: shown.block.number, position: shown_position, cursor: shown.cursor,
                 scroll: [grid_box.scrollLeft, grid_box.scrollTop],
                 focused: grid_box.contains(document.activeElement) };
    }
    // A pattern that is gone shows the first; a position that is gone, or
    // plays another pattern now, the pattern's first position.
    async function restore(at) {
        const index = block_of.get(at.number);
        if (index === undefined) return;
        const position = report.order[at.position] === at.number ? at.position : undefined;
        if (!(await show_block(index, position))) return;
        grid_box.scrollLeft = at.scroll[0];
        grid_box.scrollTop = at.scroll[1];
        draw_rows();
        set_cursor(at.cursor.row, at.cursor.column, false);
        if (at.focused) {
            const cell = cell_at(shown.cursor.row, shown.cursor.column);
            if (cell) cell.focus({ preventScroll: true });
        }
        if (playing) mark_row(playing.row);
    }

    return { element: view_section, show_block, show_place, follow, mark_playing, unfollow,
             redraw_channels, shown_position: () => shown_position, place, restore };
}
