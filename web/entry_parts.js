// What the entries' parts share with the parts that draw into them: the
// list, an entry's elements by name, its copy of the bytes that it shows,
// and the line said where WebAssembly is off. What an entry holds is its
// object's (entry.js).

// The list of entries, one for each file added.
export const entries = document.getElementById('entries');

// An entry's element of that data-part.
export function part(entry, name) {
    return entry.querySelector('[data-part="' + name + '"]');
}

export const player_off = 'Playing and the durations need WebAssembly, which is off in this browser.';

// An entry's own copy of the bytes that it shows, read as a File is (its
// name, arrayBuffer()), each read a copy of its own: the file on disk may
// change, and some browsers cannot read a changed file again at all. A
// File made of them would cost the page's thread half a millisecond a
// module in Chromium, which a folder of hundreds cannot spare.
export function held_file(bytes, name) {
    return { name, arrayBuffer: () => Promise.resolve(bytes.slice().buffer) };
}
