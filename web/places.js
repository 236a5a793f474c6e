// The places of one kind, under the summary: a heading, the note when the
// report lists only the first of them, and the list, which shows a place
// in the grid when one is picked.

import { append_notes_unbroken, grouped, kind_index, loss_kinds, make, place_text, report_limits } from './words.js';

// Lists report's places in container, per kind. show_place(place) shows
// one in the grid. Gives list(kind, pick, picks): the places of kind,
// with the summary's line pick marked open among picks.
export function make_places(container, report, show_place) {
    container.hidden = true;
    // The listed places, per kind, in their order.
    const places_of = new Map();
    for (const place of report.places) {
        if (!places_of.has(place.kind)) places_of.set(place.kind, []);
        places_of.get(place.kind).push(place);
    }

    function list(kind, pick, picks) {
        for (const other of picks) other.setAttribute('aria-expanded', String(other === pick));
        const [, words] = loss_kinds[kind_index.get(kind)];
        const listed = places_of.get(kind) || [];
        container.replaceChildren(append_notes_unbroken(make('h4'), words + ': where'));
        if (report.losses[kind] > listed.length) {
            container.append(make('p', 'cut', 'The report lists the first ' +
                                              grouped(listed.length) + ' of these ' +
                                              grouped(report.losses[kind]) + ' places.'));
        }
        container.append(place_listbox(listed, words, show_place));
        container.hidden = false;
    }
    return { list };
}

// A list of places as one listbox, one tab stop however long it is: the
// arrow keys, Page Up and Page Down, Home and End move through all of it,
// a page of options drawn at a time; Enter or a click shows one.
function place_listbox(listed, words, show_place) {
    const box = make('div', 'place-box');
    const status = make('p', 'place-status');
    const list = make('ul', 'place-list');
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-label', words);
    list.tabIndex = 0;
    const id = 'places-' + Math.random().toString(36).slice(2);
    let active = 0, first = -1;
    function draw() {
        const page = report_limits.places_page;
        const start = Math.floor(active / page) * page;
        if (start !== first) {
            first = start;
            list.replaceChildren();
            const end = Math.min(listed.length, start + page);
            for (let i = start; i < end; ++i) {
                const option = make('li', '', place_text(listed[i]));
                option.id = id + '-' + i;
                option.setAttribute('role', 'option');
                option.addEventListener('click', () => { active = i; draw(); pick(); });
                list.append(option);
            }
            status.textContent = 'Places ' + (start + 1) + ' to ' + end + ' of ' +
                                 listed.length + (listed.length > page ?
                                 ' (the arrow keys and Page Down go on)' : '');
        }
        for (const option of list.children) {
            const selected = option.id === id + '-' + active;
            option.setAttribute('aria-selected', String(selected));
            if (selected) option.scrollIntoView({ block: 'nearest' });
        }
        list.setAttribute('aria-activedescendant', id + '-' + active);
    }
    function pick() { show_place(listed[active]); }
    list.addEventListener('keydown', (event) => {
        const page = report_limits.places_page;
        const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
        if (event.key in moves) active += moves[event.key];
        else if (event.key === 'Home') active = 0;
        else if (event.key === 'End') active = listed.length - 1;
        else if (event.key === 'Enter' || event.key === ' ') { pick(); event.preventDefault(); return; }
        else return;
        event.preventDefault();
        active = Math.max(0, Math.min(listed.length - 1, active));
        draw();
    });
    box.append(status, list);
    if (listed.length > 0) draw();
    else status.textContent = 'None of these places is listed.';
    return box;
}
