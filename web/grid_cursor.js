// The grid's cursor: one cell of the grid is its tab stop, as in a
// tracker, moved by the arrow keys, Page Up and Down, Home and End, and
// taken by a click or the focus. Its head row is the channels' Mute and
// Solo, a column each. The reason line under the chooser follows it.
//
// Each function is handed the pattern view's grid (grid_rows.js says what
// it holds; shown.head is the head row's buttons).

import { draw_rows } from './grid_rows.js';
import { move_cursor } from './grid_state.js';

// The head's buttons are a pair to a column, from the first channel's:
// the pair p stands over column p + 1, the drum's pair over its column.
export const head_row = -1;

export function cell_at(grid, row, column) {
    const shown = grid.shown;
    if (row === head_row) return shown.head[column] || null;
    const line = shown.rows.get(row);
    return line ? line.cells[column] : null;
}

// Moves the cursor to the cell, within the grid, and gives the cell, or
// null when there is none to move to.
export function set_cursor(grid, row, column, focus) {
    const shown = grid.shown;
    if (!shown) return null;
    const { view } = shown;
    row = Math.max(shown.head.length ? head_row : 0, Math.min(view.rows - 1, row));
    const last_column = row === head_row ? shown.head.length - 1 : view.channels + 1;
    column = Math.max(0, Math.min(last_column, column));
    const old = cell_at(grid, shown.cursor.row, shown.cursor.column);
    if (old) old.tabIndex = -1;
    move_cursor(shown, row, column);
    if (row >= 0 && !shown.rows.has(row)) draw_rows(grid);
    const cell = cell_at(grid, row, column);
    if (!cell) return null;
    cell.tabIndex = 0;
    if (focus) {
        cell.focus();
        cell.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    }
    return cell;
}

const page = 16;

// The keys of the grid; on_row(row) hears of a row that the cursor moves to.
function grid_key(grid, event, on_row) {
    const { row, column } = grid.shown.cursor;
    if (row === head_row) {
        // Along the head's buttons, and down into the rows; Enter and
        // Space press the button, as they press any.
        const last = grid.shown.head.length - 1;
        const head_moves = {
            ArrowLeft: [head_row, column - 1], ArrowRight: [head_row, column + 1],
            ArrowUp: [head_row, column], PageUp: [head_row, column],
            Home: [head_row, 0], End: [head_row, last],
            ArrowDown: [0, Math.floor(column / 2) + 1],
            PageDown: [page - 1, Math.floor(column / 2) + 1],
        };
        if (!(event.key in head_moves)) return;
        event.preventDefault();
        set_cursor(grid, ...head_moves[event.key], true);
        grid.reason.textContent = '';
        return;
    }
    const last_column = grid.shown.view.channels + 1;
    const moves = {
        ArrowUp: row === 0 ? [head_row, Math.max(0, column - 1) * 2] : [row - 1, column],
        ArrowDown: [row + 1, column],
        ArrowLeft: [row, column - 1], ArrowRight: [row, column + 1],
        PageUp: [Math.max(0, row - page), column], PageDown: [row + page, column],
        Home: event.ctrlKey ? [0, 0] : [row, 0],
        End: event.ctrlKey ? [grid.shown.view.rows - 1, last_column] : [row, last_column],
    };
    if (!(event.key in moves)) return;
    event.preventDefault();
    const cell = set_cursor(grid, ...moves[event.key], true);
    if (cell) grid.reason.textContent = cell.dataset.reason || '';
    if (cell && grid.shown.cursor.row !== head_row) on_row(grid.shown.cursor.row);
}

// The table's keys, focus, pointer and clicks. A cell that takes the
// cursor, from focus or a click, shows its reason; one under the pointer
// shows its reason only, and when the pointer leaves the grid the
// cursor's reason is back. on_row(row) hears of a row picked.
export function listen(grid, table, on_row) {
    table.addEventListener('keydown', (event) => grid_key(grid, event, on_row));
    const take = (event, focus) => {
        const cell = event.target.closest('th, td');
        if (!cell || cell.dataset.row === undefined) return null;
        set_cursor(grid, Number(cell.dataset.row), Number(cell.dataset.column), focus);
        grid.reason.textContent = cell.dataset.reason || '';
        return cell;
    };
    table.addEventListener('focusin', (event) => {
        const at = grid.shown.head.indexOf(event.target);
        if (at >= 0) set_cursor(grid, head_row, at, false);
        else take(event, false);
    });
    table.addEventListener('mousemove', (event) => {
        const cell = event.target.closest('[data-reason]');
        if (cell) grid.reason.textContent = cell.dataset.reason;
    });
    table.addEventListener('mouseleave', () => {
        const shown = grid.shown;
        const cell = shown ? cell_at(grid, shown.cursor.row, shown.cursor.column) : null;
        grid.reason.textContent = cell ? cell.dataset.reason || '' : '';
    });
    table.addEventListener('click', (event) => {
        const cell = take(event, true);
        if (cell) on_row(Number(cell.dataset.row));
    });
}
