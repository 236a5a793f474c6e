// What the reader looks at stays in place while a part above it grows or
// shrinks. Browsers with scroll anchoring (overflow-anchor) keep it so
// themselves; elsewhere (WebKit) the page scrolls by as much as the part
// changed, when the part starts above the top of the window.

export const anchors_itself = typeof CSS === 'object' && typeof CSS.supports === 'function' &&
                       CSS.supports('overflow-anchor', 'auto');

// Runs change(), which changes element's height, keeping what is below it
// in place on screen.
export function change_above(element, change) {
    if (anchors_itself) {
        change();
        return;
    }
    const before = element.getBoundingClientRect();
    change();
    if (before.top >= 0) return;
    const moved = element.getBoundingClientRect().height - before.height;
    if (moved) window.scrollBy(0, moved);
}
