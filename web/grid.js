// The pattern view: the chooser of a pattern, its facts, and its grid as a
// tracker draws it (asked for when it is shown), with the playing row
// followed, a place picked shown, and its place kept across a save. The
// grid's cells (grid_cells.js), its head with Mute and Solo (grid_head.js),
// the rows drawn as it scrolls (grid_rows.js) and its cursor and keys
// (grid_cursor.js) and the playing row (grid_playing.js) are parts of
// their own; this one joins them.

import { byte_count, hex, make, played_channels } from './words.js';
import { marks_legend, pattern_facts } from './pattern_facts.js';
import { changed_cells, channel_column, read_view } from './grid_cells.js';
import { grid_head, redraw_channels as redraw_heads } from './grid_head.js';
import { draw_on_scroll, draw_rows, spacer } from './grid_rows.js';
import { cell_at, listen, set_cursor } from './grid_cursor.js';
import { changed_cells_are, clear_pattern, make_grid_state, measured, pick, show_pattern } from './grid_state.js';
import { make_follower } from './grid_playing.js';

// Makes the view of report's patterns. view_of(number) resolves to the
// bytes of that pattern's view, or null when it has none. hooks.row(position,
// row), when given, hears of a row picked (by a click, or the grid's keys);
// hooks.picked() of another pattern or a place picked; hooks.changed, when
// given, is a Set of the pattern numbers that the chooser marks as changed
// at the last save, and hooks.view_before(number) resolves to the bytes of
// that pattern's view in the version before, whose cells that differ are
// marked; hooks.channels, when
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
    let shown_position = -1;
    let showing = 0;   // the latest request for a view, so that older answers are dropped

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

    // What the grid's parts share (grid_state.js).
    const grid = make_grid_state(grid_box, reason,
        (channel) => Boolean(hooks.channels && hooks.channels.silent(channel)));
    draw_on_scroll(grid);
    const on_row = (row) => hooks.row && hooks.row(shown_position, row);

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
            clear_pattern(grid);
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
                clear_pattern(grid);
                grid_box.replaceChildren(make('p', 'cut', 'The page could not draw this pattern.'));
            }
            return false;
        });
    }

    function draw_grid(index, block, bytes) {
        const view = read_view(bytes);
        const table = make('table', 'grid');
        table.setAttribute('role', 'grid');
        table.setAttribute('aria-label', 'Pattern ' + hex(block.number));
        table.setAttribute('aria-rowcount', String(view.rows + 1));
        const { thead, corner, buttons } = grid_head(view, hooks.channels, grid.silent);
        const body = make('tbody');
        table.append(thead, body);
        grid_box.append(table);
        if (view.channels > played_channels) {
            grid_box.prepend(make('p', 'not-played-note', 'Channels 5 to ' + view.channels +
                                  ' are not played: dimmed, with what they hold.'));
        }
        const shown = show_pattern(grid, { index, block, view, body, head: buttons });
        // The whole pattern's height at once, so that the box never lays
        // out shorter than the pattern and the page never moves.
        body.append(spacer(grid, view.rows));
        listen(grid, table, on_row);
        draw_rows(grid);
        // What is scrolled into view stands clear of the sticky head and
        // row numbers.
        // Every row is as tall as the first: measured once it is drawn.
        const first = shown.rows.get(0);
        const height = first ? first.getBoundingClientRect().height : 0;
        const redraw = height > 0 && height !== shown.height;
        measured(grid, thead.getBoundingClientRect().height, height);
        grid_box.style.setProperty('--head-height', shown.head_height + 'px');
        grid_box.style.setProperty('--rows-width', corner.getBoundingClientRect().width + 'px');
        if (redraw) draw_rows(grid);
        set_cursor(grid, 0, view.channels > 0 ? 1 : 0, false);
        mark_changed(shown);
    }

    // The cells that the last save changed, once the view before it comes:
    // marked in the rows drawn, and in those drawn later.
    function mark_changed(shown) {
        const number = shown.block.number;
        if (!hooks.changed || !hooks.changed.has(number) || !hooks.view_before) return;
        hooks.view_before(number).then((bytes) => {
            if (!bytes || grid.shown !== shown) return;
            changed_cells_are(shown, changed_cells(shown.view, read_view(bytes)));
            for (const [row, line] of shown.rows) {
                for (const cell of line.cells) {
                    if (cell.dataset.channelColumn === undefined) continue;
                    cell.classList.toggle('changed',
                                          shown.changed.has(row + ' ' + cell.dataset.channelColumn));
                }
            }
        }, () => {});
    }

    function redraw_channels() {
        if (hooks.channels) redraw_heads(grid_box, hooks.channels, grid.silent);
    }

    async function show_place(place) {
        if (hooks.picked) hooks.picked();
        const index = block_of.get(place.pattern);
        if (!grid.shown || grid.shown.index !== index) {
            if (!(await show_block(index))) return;
        }
        const shown = grid.shown;
        const column = place.channel === null ? 0 : channel_column(place.channel);
        for (const old of shown.body.querySelectorAll('.picked')) old.classList.remove('picked');
        pick(shown, place.row, column);
        const cell = set_cursor(grid, place.row, column, true);
        if (!cell) return;
        cell.classList.add('picked');
        reason.textContent = cell.dataset.reason || '';
    }

    // The playing row, followed or marked.
    const { follow, mark_row, mark_playing, unfollow } = make_follower(grid, report, block_of, {
        show_block, mark_position, shown_position: () => shown_position,
    });

    // Where the view stands, to be taken up by the view of a module saved
    // anew (restore): the pattern by its number, the order position, the
    // cursor, the grid's scroll, and whether the grid has the focus.
    function place() {
        const shown = grid.shown;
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
        draw_rows(grid);
        set_cursor(grid, at.cursor.row, at.cursor.column, false);
        if (at.focused) {
            const cell = cell_at(grid, grid.shown.cursor.row, grid.shown.cursor.column);
            if (cell) cell.focus({ preventScroll: true });
        }
        if (grid.playing) mark_row(grid.playing.row);
    }

    return { element: view_section, show_block, show_place, follow, mark_playing, unfollow,
             redraw_channels, shown_position: () => shown_position, place, restore };
}
