// What the entries' parts share with the parts that draw into them: the
// list, an entry's elements by name, what each entry holds and the bytes
// that it shows, whether it is open, and the line said where WebAssembly
// is off.

// The list of entries, one for each file added.
export const entries = document.getElementById('entries');

// An entry's element of that data-part.
export function part(entry, name) {
    return entry.querySelector('[data-part="' + name + '"]');
}

// What each entry holds until it leaves the list, by the part that sets it:
// - files.js: job (its conversion), key (its path or name), first (the
//   first conversion's promise), removed, source and watcher (what watches
//   its file), toggle_wired;
// - files.js and saves.js: file (its bytes as a File is read, for the
//   pattern views and the player), taken (the bytes last converted, which a
//   save is compared with), saving and next_save (the save being taken in,
//   and the one after it), changed_patterns (what the last save changed);
// - entries.js: result, drawn and wired (its body drawn, and listened to),
//   views (the pattern views already asked for, by number), urls (its
//   downloads as blob: URLs), report_view, durations;
// - transport.js: player and controls (its transport, and what the player
//   tells it).
export const entry_state = new WeakMap();

export function is_open(entry) {
    return part(entry, 'fold').getAttribute('aria-expanded') === 'true';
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
