// Roving focus: one tab stop for a list of items.

// Items of a container take the focus one at a time: the container is one
// tab stop, and the arrow keys, Home and End move among its items.
export function roving(container, items_of, on_move) {
    let current = 0;
    function move_to(index, focus) {
        const items = items_of();
        if (items.length === 0) return;
        current = Math.max(0, Math.min(items.length - 1, index));
        items.forEach((item, i) => { item.tabIndex = i === current ? 0 : -1; });
        if (focus) items[current].focus();
        if (on_move) on_move(items[current]);
    }
    container.addEventListener('keydown', (event) => {
        const moves = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
        if (event.key in moves) move_to(current + moves[event.key], true);
        else if (event.key === 'Home') move_to(0, true);
        else if (event.key === 'End') move_to(items_of().length - 1, true);
        else return;
        event.preventDefault();
    });
    container.addEventListener('focusin', (event) => {
        const index = items_of().indexOf(event.target);
        if (index >= 0 && index !== current) move_to(index, false);
    });
    return { move_to, reset: () => move_to(0, false) };
}
