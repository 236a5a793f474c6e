// The report under a converted file, drawn: the summary with the places of
// each kind, the order list and the pattern view, each from a file of its
// own (summary.js, places.js, order_list.js, grid.js), wired together here.
// Every number comes from the report that the converter gives; these files
// only draw it.

import { make } from './words.js';
import { show_summary } from './summary.js';
import { make_places } from './places.js';
import { make_order_list } from './order_list.js';
import { make_pattern_view } from './grid.js';

// Draws the report into container. view_of(number) resolves to the bytes of
// that pattern's view, or null when it has none. hooks.position(position)
// hears of an order position picked; hooks.row, hooks.picked and
// hooks.channels are the pattern view's (grid.js). Gives { follow(position,
// row), mark_playing(position, row), unfollow(), redraw_channels(),
// shown_position(), place(), restore(place) }.
export function show_report(container, report, view_of, hooks = {}) {
    container.replaceChildren();
    const block_of = new Map(report.patterns.map((block, index) => [block.number, index]));

    const summary = make('section', 'summary');
    summary.append(make('h3', '', 'What changes in the song'));
    const summary_lines = make('div');
    const places_box = make('div', 'places');
    summary.append(summary_lines, places_box);

    let order = null;
    const pattern_view = make_pattern_view(report, view_of, hooks,
                                           (position) => order.mark(position));
    order = make_order_list(report, (position) => {
        pattern_view.show_block(block_of.get(report.order[position]), position);
        if (hooks.position) hooks.position(position);
    });
    const places = make_places(places_box, report, pattern_view.show_place);
    const picks = show_summary(summary_lines, report, (kind, pick) => places.list(kind, pick, picks));
    container.append(summary, order.element, pattern_view.element);

    if (report.patterns.length > 0) {
        const first = report.order.length > 0 ? block_of.get(report.order[0]) : 0;
        pattern_view.show_block(first === undefined ? 0 : first,
                                report.order.length > 0 ? 0 : undefined);
    }
    // Where the report stands, for the report of a module saved anew: the
    // kind whose places are listed, whether "What the player keeps" is
    // open, and the pattern view's place.
    function place() {
        const open = picks.find((pick) => pick.getAttribute('aria-expanded') === 'true');
        const keeps = summary_lines.querySelector('details.keeps');
        return { kind: open ? open.dataset.kind : null, keeps: Boolean(keeps && keeps.open),
                 grid: pattern_view.place() };
    }
    async function restore(at) {
        const keeps = summary_lines.querySelector('details.keeps');
        if (keeps && at.keeps) keeps.open = true;
        const pick = picks.find((other) => other.dataset.kind === at.kind);
        if (pick) places.list(at.kind, pick, picks);
        if (at.grid) await pattern_view.restore(at.grid);
    }
    const { follow, mark_playing, unfollow, redraw_channels, shown_position } = pattern_view;
    return { follow, mark_playing, unfollow, redraw_channels, shown_position, place, restore };
}
