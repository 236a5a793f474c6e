// The playing row in the pattern view: followed (its pattern shown, its
// position marked, the row marked and kept in the middle of the grid's box
// while the pattern scrolls under it, as trackers keep it), or only marked
// where it plays, without moving the grid.
//
// make_follower is handed the pattern view's grid (grid_rows.js says what
// it holds), the report, its blocks by pattern number, and the view's
// { show_block(index, position), mark_position(position),
// shown_position() }.

import { draw_rows } from './grid_rows.js';
import { play_at, playing_drawn, playing_marked, stop_playing } from './grid_state.js';

export function make_follower(grid, report, block_of, view) {
    const grid_box = grid.box;
    // The playing row: its position shown and marked, the row marked and in
    // view, without taking the focus.
    function follow(position, row) {
        const playing = grid.playing;
        if (playing && playing.position === position && playing.row === row) return;
        const index = block_of.get(report.order[position]);
        if (index === undefined) return;
        const before = playing || {};
        play_at(grid, position, row, before.element || null, before.pending);
        if (!grid.shown || grid.shown.index !== index) {
            if (grid.playing.pending !== index) {
                playing_drawn(grid, index);
                view.show_block(index, position).then(() => {
                    if (!grid.playing) return;
                    playing_drawn(grid, undefined);
                    mark_row(grid.playing.row);
                });
            }
            return;
        }
        if (view.shown_position() !== position) view.mark_position(position);
        mark_row(row);
    }
    function mark_row(row) {
        const { shown, playing } = grid;
        if (!shown || !playing) return;
        if (playing.element) playing.element.removeAttribute('aria-current');
        playing.element = null;
        if (!shown.rows.has(row)) draw_rows(grid);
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
            if (grid_box.scrollTop !== before) draw_rows(grid);
        }
    }
    // The playing row marked where it plays, without moving the grid: for
    // a grid that does not follow, which shows another pattern or place.
    function mark_playing(position, row) {
        const index = block_of.get(report.order[position]);
        const shown = grid.shown;
        if (!shown || shown.index !== index) {
            unfollow();
            return;
        }
        const playing = grid.playing;
        if (playing && playing.position === position && playing.row === row) return;
        if (playing && playing.element) playing.element.removeAttribute('aria-current');
        play_at(grid, position, row);
        if (!shown.rows.has(row)) draw_rows(grid);
        const line = shown.rows.get(row);
        if (!line) return;
        playing_marked(grid, line);
        line.setAttribute('aria-current', 'true');
    }
    function unfollow() {
        if (grid.playing && grid.playing.element)
            grid.playing.element.removeAttribute('aria-current');
        stop_playing(grid);
    }


    return { follow, mark_row, mark_playing, unfollow };
}
