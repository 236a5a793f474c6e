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
    const view = {
        report, blocks, view_of, hooks, on_position_shown,
        block_of: new Map(blocks.map((block, index) => [block.number, index])),
        shown_position: -1,
        showing: 0,   // the latest request for a view, so that older answers are dropped
        section: make('section', 'pattern-view'),
        chooser: make_chooser(blocks, hooks),
        about: make('div', 'about'),
        reason: make('p', 'reason'),
        box: make('div', 'grid-box'),
    };
    view.chooser.addEventListener('change', () => {
        if (hooks.picked) hooks.picked();
        show_block(view, Number(view.chooser.value));
    });
    view.reason.setAttribute('role', 'status');
    view.reason.setAttribute('aria-live', 'polite');
    // The grid's scrolling box takes no tab stop of its own (Firefox would
    // give it one): the grid has one, its cursor.
    view.box.tabIndex = -1;
    view.section.append(make('h3', '', 'Pattern'), view.chooser, view.about, marks_legend(),
                        view.reason, view.box);
    // What the grid's parts share (grid_state.js).
    view.grid = make_grid_state(view.box, view.reason,
        (channel) => Boolean(hooks.channels && hooks.channels.silent(channel)));
    draw_on_scroll(view.grid);
    view.on_row = (row) => hooks.row && hooks.row(view.shown_position, row);
    // The playing row, followed or marked.
    view.follower = make_follower(view.grid, report, view.block_of, {
        show_block: (index, position) => show_block(view, index, position),
        mark_position: (position) => mark_position(view, position),
        shown_position: () => view.shown_position,
    });
    const { follow, mark_playing, unfollow } = view.follower;
    return {
        element: view.section,
        show_block: (index, position) => show_block(view, index, position),
        show_place: (at) => show_place(view, at),
        follow, mark_playing, unfollow,
        redraw_channels: () => redraw_channels(view),
        shown_position: () => view.shown_position,
        place: () => place(view),
        restore: (at) => restore(view, at),
    };
}

// The chooser of a pattern: each block with its places and its bytes, and
// those that the last save changed marked.
function make_chooser(blocks, hooks) {
    const chooser = make('select');
    chooser.setAttribute('aria-label', 'Pattern to show');
    blocks.forEach((block, index) => {
        let total = 0;
        for (const name in block.losses) total += block.losses[name];
        const changed = hooks.changed && hooks.changed.has(block.number);
        const option = make('option', '', 'p' + hex(block.number) +
            (block.stored ? '' : ' (not stored)') + ' · ' + total + (total === 1 ? ' place' : ' places') +
            ' · ' + byte_count(block.bytes) + (changed ? ' · changed' : ''));
        if (changed) option.className = 'changed';
        option.value = String(index);
        chooser.append(option);
    });
    return chooser;
}

function mark_position(view, position) {
    view.shown_position = position;
    view.on_position_shown(position);
}

// Shows a block: its facts at once, its cells once the view arrives.
// Resolves to whether its grid was drawn.
function show_block(view, index, position) {
    const block = view.blocks[index];
    const box = view.box;
    view.chooser.value = String(index);
    mark_position(view, position !== undefined ? position :
        block.played_at.length > 0 ? block.played_at[0] : -1);
    view.about.replaceChildren(...pattern_facts(block));
    view.reason.textContent = '';
    // The rows shown stay until the new ones replace them, so that the
    // grid keeps its height and the page does not move.
    if (!box.querySelector('.grid'))
        box.replaceChildren(make('p', 'loading', 'Drawing the pattern…'));
    box.setAttribute('aria-busy', 'true');
    box.classList.add('stale');
    const request = ++view.showing;
    const drawn = (message) => {
        box.removeAttribute('aria-busy');
        box.classList.remove('stale');
        clear_pattern(view.grid);
        box.replaceChildren(...(message ? [make('p', 'cut', message)] : []));
    };
    return view.view_of(block.number).then((bytes) => {
        if (request !== view.showing) return false;
        if (!bytes) {
            drawn('This pattern has too many cells for the page to draw.');
            return false;
        }
        drawn(null);
        draw_grid(view, index, block, bytes);
        return true;
    }, () => {
        if (request === view.showing) drawn('The page could not draw this pattern.');
        return false;
    });
}

function draw_grid(view, index, block, bytes) {
    const cells = read_view(bytes);
    const { grid, box } = view;
    const table = make('table', 'grid');
    table.setAttribute('role', 'grid');
    table.setAttribute('aria-label', 'Pattern ' + hex(block.number));
    table.setAttribute('aria-rowcount', String(cells.rows + 1));
    const { thead, corner, buttons } = grid_head(cells, view.hooks.channels, grid.silent);
    const body = make('tbody');
    table.append(thead, body);
    box.append(table);
    if (cells.channels > played_channels) {
        box.prepend(make('p', 'not-played-note', 'Channels 5 to ' + cells.channels +
                         ' are not played: dimmed, with what they hold.'));
    }
    const shown = show_pattern(grid, { index, block, view: cells, body, head: buttons });
    // The whole pattern's height at once, so that the box never lays out
    // shorter than the pattern and the page never moves.
    body.append(spacer(grid, cells.rows));
    listen(grid, table, view.on_row);
    draw_rows(grid);
    // Every row is as tall as the first: measured once it is drawn. What
    // is scrolled into view stands clear of the sticky head and row numbers.
    const first = shown.rows.get(0);
    const height = first ? first.getBoundingClientRect().height : 0;
    const redraw = height > 0 && height !== shown.height;
    measured(grid, thead.getBoundingClientRect().height, height);
    box.style.setProperty('--head-height', shown.head_height + 'px');
    box.style.setProperty('--rows-width', corner.getBoundingClientRect().width + 'px');
    if (redraw) draw_rows(grid);
    set_cursor(grid, 0, cells.channels > 0 ? 1 : 0, false);
    mark_changed(view, shown);
}

// The cells that the last save changed, once the view before it comes:
// marked in the rows drawn, and in those drawn later.
function mark_changed(view, shown) {
    const { hooks, grid } = view;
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

function redraw_channels(view) {
    if (view.hooks.channels) redraw_heads(view.box, view.hooks.channels, view.grid.silent);
}

async function show_place(view, at) {
    if (view.hooks.picked) view.hooks.picked();
    const index = view.block_of.get(at.pattern);
    const grid = view.grid;
    if (!grid.shown || grid.shown.index !== index) {
        if (!(await show_block(view, index))) return;
    }
    const shown = grid.shown;
    const column = at.channel === null ? 0 : channel_column(at.channel);
    for (const old of shown.body.querySelectorAll('.picked')) old.classList.remove('picked');
    pick(shown, at.row, column);
    const cell = set_cursor(grid, at.row, column, true);
    if (!cell) return;
    cell.classList.add('picked');
    view.reason.textContent = cell.dataset.reason || '';
}

// Where the view stands, to be taken up by the view of a module saved
// anew (restore): the pattern by its number, the order position, the
// cursor, the grid's scroll, and whether the grid has the focus.
function place(view) {
    const shown = view.grid.shown;
    if (!shown) return null;
    return { number: shown.block.number, position: view.shown_position, cursor: shown.cursor,
             scroll: [view.box.scrollLeft, view.box.scrollTop],
             focused: view.box.contains(document.activeElement) };
}

// A pattern that is gone shows the first; a position that is gone, or
// plays another pattern now, the pattern's first position.
async function restore(view, at) {
    const index = view.block_of.get(at.number);
    if (index === undefined) return;
    const position = view.report.order[at.position] === at.number ? at.position : undefined;
    if (!(await show_block(view, index, position))) return;
    const grid = view.grid;
    view.box.scrollLeft = at.scroll[0];
    view.box.scrollTop = at.scroll[1];
    draw_rows(grid);
    set_cursor(grid, at.cursor.row, at.cursor.column, false);
    if (at.focused) {
        const cell = cell_at(grid, grid.shown.cursor.row, grid.shown.cursor.column);
        if (cell) cell.focus({ preventScroll: true });
    }
    if (grid.playing) view.follower.mark_row(grid.playing.row);
}
