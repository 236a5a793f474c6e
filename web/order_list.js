// The order list: a button for each position, with the pattern it plays,
// the loop point, and the mark of a pattern that jumps, breaks, loops or
// delays.

import { button, flow_kind, hex, loss_kinds, make } from './words.js';
import { roving } from './roving.js';

// Draws report's order list into a section of its own. on_pick(position)
// hears of a position picked. Gives { element, mark(position) }: mark
// shows a position as the one whose pattern is shown (-1 for none).
export function make_order_list(report, on_pick) {
    const section = make('section', 'order');
    section.append(make('h3', '', 'Order list'));
    const positions = make('ol', 'positions');
    positions.setAttribute('aria-label', 'Order positions');
    const block_of = new Map(report.patterns.map((block) => [block.number, block]));
    const buttons = report.order.map((number, position) => {
        const item = make('li');
        if (position === report.loop_position) {
            item.classList.add('loop');
            item.append(make('span', 'loop-mark', 'loop'));
        }
        const block = block_of.get(number);
        const pick = button(hex(position) + ': p' + hex(number), () => on_pick(position));
        pick.tabIndex = position === 0 ? 0 : -1;
        let title = 'Position ' + hex(position) + ' plays pattern ' + hex(number);
        if (block && block.losses.flow_effect_dropped > 0) {
            pick.append(make('span', 'marks', loss_kinds[flow_kind][3]));
            title += ', which jumps, breaks, loops or delays';
        }
        if (position === report.loop_position) title += '; the song loops back here';
        pick.title = title;
        item.append(pick);
        positions.append(item);
        return pick;
    });
    roving(positions, () => buttons);
    section.append(positions);

    function mark(position) {
        buttons.forEach((pick, i) => {
            if (i === position) pick.setAttribute('aria-current', 'true');
            else pick.removeAttribute('aria-current');
        });
    }
    return { element: section, mark };
}
