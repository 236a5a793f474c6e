// The rows of the grid that are drawn. Only the rows in the grid's box
// are, with a margin above and below, and the cursor's, the playing and
// the picked rows wherever they are; every other row is a spacer of the
// same height, so that the box scrolls as over the whole pattern and
// nothing on screen moves as rows come and go.
//
// Each function is handed the pattern view's grid (grid.js): { box,
// shown, playing, row_height, silent }, shown the pattern drawn: { block,
// view, body, cursor, picked, rows (the rows drawn, by number), height,
// digits, range, changed (the cells that the last save changed, or null) }.

import { make } from './words.js';
import { grid_row } from './grid_cells.js';
import { drawn_range } from './grid_state.js';

const margin_rows = 8;

// The rows [from, to) that the box shows, with the margin.
function rows_in_view(grid) {
    const { view, body, height } = grid.shown;
    const box = grid.box;
    const origin = body.getBoundingClientRect().top - box.getBoundingClientRect().top +
                   box.scrollTop;
    const first = Math.floor((box.scrollTop - origin) / height);
    const count = Math.ceil(box.clientHeight / height) + 1;
    return [Math.max(0, first - margin_rows), Math.min(view.rows, first + count + margin_rows)];
}

export function draw_rows(grid) {
    const shown = grid.shown;
    if (!shown) return;
    const { block, view, body } = shown;
    const [from, to] = rows_in_view(grid);
    const wanted = new Set();
    for (let row = from; row < to; ++row) wanted.add(row);
    for (const row of [shown.cursor.row, grid.playing ? grid.playing.row : -1,
                       shown.picked ? shown.picked.row : -1])
        if (row >= 0 && row < view.rows) wanted.add(row);
    const order = [...wanted].sort((a, b) => a - b);
    drawn_range(shown, from, to);
    for (const [row, line] of shown.rows) {
        if (wanted.has(row)) continue;
        line.remove();
        shown.rows.delete(row);
    }
    for (const gap of body.querySelectorAll('tr.spacer')) gap.remove();
    // The rows kept stay where they are, so that the one with the focus
    // keeps it; the new ones go in between, in order.
    let at = body.firstChild;
    for (const row of order) {
        const kept = shown.rows.get(row);
        if (kept) {
            at = kept.nextSibling;
            continue;
        }
        const line = grid_row(block, view, row, shown.digits, grid.silent, shown.changed);
        dress_row(grid, line, row);
        shown.rows.set(row, line);
        body.insertBefore(line, at);
    }
    let previous = -1;
    for (const row of order.concat([view.rows])) {
        const gap = row - previous - 1;
        if (gap > 0) body.insertBefore(spacer(grid, gap), shown.rows.get(row) || null);
        previous = row;
    }
}

// A row of the given height in rows, standing for the rows not drawn.
export function spacer(grid, rows) {
    const line = make('tr', 'spacer');
    line.setAttribute('aria-hidden', 'true');
    const cell = make('td');
    cell.colSpan = grid.shown.view.channels + 2;
    cell.style.height = rows * grid.shown.height + 'px';
    line.append(cell);
    return line;
}

// What a row drawn anew shows of the grid's state: the cursor, the
// picked place, the playing row.
function dress_row(grid, line, row) {
    const { shown, playing } = grid;
    if (shown.cursor.row === row && line.cells[shown.cursor.column])
        line.cells[shown.cursor.column].tabIndex = 0;
    if (shown.picked && shown.picked.row === row && line.cells[shown.picked.column])
        line.cells[shown.picked.column].classList.add('picked');
    if (playing && playing.row === row) {
        line.setAttribute('aria-current', 'true');
        playing.element = line;
    }
}

// The rows follow the box's scroll, once a frame.
export function draw_on_scroll(grid) {
    let drawing = false;
    grid.box.addEventListener('scroll', () => {
        if (drawing || !grid.shown) return;
        drawing = true;
        requestAnimationFrame(() => {
            drawing = false;
            if (!grid.shown) return;
            const [from, to] = rows_in_view(grid);
            if (from !== grid.shown.range[0] || to !== grid.shown.range[1]) draw_rows(grid);
        });
    });
}
