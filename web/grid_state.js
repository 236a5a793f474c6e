// The pattern view's state, one object with its operations: what the grid
// shows and where its cursor, picked place and playing row are. The grid's
// parts (grid.js, grid_rows.js, grid_cursor.js, grid_playing.js) read its
// fields and change them only through these.
//
// grid: { box, reason, shown, playing, row_height, silent }: the box and
// the reason line; shown, the pattern drawn: { index, block, view, body,
// cursor, head, rows (the rows drawn, by number), height, picked, digits,
// range, head_height, changed }; playing, the row that plays: { position,
// row, element, pending }; a row's height as the last grid drawn measured
// it (every grid's rows are as tall, so that a new one takes its height at
// once); silent(channel), the channels that do not sound.

export function make_grid_state(box, reason, silent) {
    return { box, reason, shown: null, playing: null, row_height: 20, silent };
}

// A pattern drawn: its place in the report, its block, its view and its
// table's body and head buttons.
export function show_pattern(grid, { index, block, view, body, head }) {
    grid.shown = { index, block, view, body, cursor: { row: 0, column: 1 }, head,
                   rows: new Map(), height: grid.row_height, picked: null,
                   digits: view.rows > 256 ? 4 : 2, range: [0, 0], changed: null,
                   head_height: 0 };
    return grid.shown;
}

export function clear_pattern(grid) {
    grid.shown = null;
}

// The sizes measured once the first rows are drawn.
export function measured(grid, head_height, row_height) {
    grid.shown.head_height = head_height;
    if (row_height > 0) grid.shown.height = grid.row_height = row_height;
}

export function changed_cells_are(shown, changed) {
    shown.changed = changed;
}

export function pick(shown, row, column) {
    shown.picked = { row, column };
}

export function move_cursor(shown, row, column) {
    shown.cursor = { row, column };
}

export function drawn_range(shown, from, to) {
    shown.range = [from, to];
}

// The row that plays, with the element that marks it and the pattern
// being drawn for it, if any.
export function play_at(grid, position, row, element = null, pending = undefined) {
    grid.playing = { position, row, element, pending };
}

export function playing_drawn(grid, pending) {
    if (grid.playing) grid.playing.pending = pending;
}

export function playing_marked(grid, element) {
    if (grid.playing) grid.playing.element = element;
}

export function stop_playing(grid) {
    grid.playing = null;
}
