// Files into the list and out of it: an entry for each file added, its
// conversion, Watch (or a file added again) for its saves, Remove and
// Clear, the picker, and the line that counts them.

import { cancel, converter_idle, parts, playback, player_service, submit } from './converter.js';
import { entries, entry_state, held_file, is_open, part } from './entry_parts.js';
import { draw_body, picker, set_open, show_durations, show_head, template } from './entries.js';
import { dock_for, docked } from './transport.js';
import { watch, watch_source } from './watch.js';
import { saved } from './saves.js';

// With many files only the first to convert opens: an entry opens as it
// finishes when no other is open.
function any_open() {
    return entries.querySelector('[data-part="fold"][aria-expanded="true"]') !== null;
}

// An entry by its file's key: the path within a folder, else the name. A
// file added again under the same key is a save of it.
const by_key = new Map();

function add_file({ file, handle, key }, batch) {
    const entry = template.content.firstElementChild.cloneNode(true);
    part(entry, 'name').textContent = file.name;
    const state_line = part(entry, 'state');
    const state_text = part(entry, 'state-text');
    const job = {
        name: file.name,
        parts: parts.song | parts.kept,
        file,
        on_start: () => {
            state_text.textContent = 'Converting…';
            part(entry, 'progress').hidden = false;
        },
    };
    const state = { job, file, key, result: null, drawn: false, views: new Map(), urls: [] };
    entry_state.set(entry, state);
    by_key.set(key, entry);
    // The bytes converted are the entry's own from then on, for its sound,
    // its views and what a save is compared with: the file on disk may
    // change, and some browsers cannot read it again at all.
    job.on_read = (bytes) => {
        state.taken = bytes.slice();  // what a save is compared with, too
        state.file = held_file(state.taken, file.name);
    };
    part(entry, 'cancel').addEventListener('click', () => cancel(job));
    part(entry, 'remove').addEventListener('click', () => remove_entry(entry));
    part(entry, 'fold').addEventListener('click', () => set_open(entry, !is_open(entry)));
    // The transport is the entry's that the user turns to, unless
    // another one plays.
    const turned_to = () => {
        if (!playback.playing_controls()) dock_for(entry);
    };
    entry.addEventListener('pointerdown', turned_to);
    entry.addEventListener('focusin', turned_to);
    entries.append(entry);
    clear_line.hidden = false;
    const settled = () => {
        --batch.left;
        show_counts();
    };
    const done = submit(job);
    state.first = done;
    done.then(settled, settled);
    const watching = () => {
        if (!state.removed) start_watching(entry, state, watch_source(file, handle), state.taken);
    };
    done.then(watching, (error) => error.name !== 'AbortError' && watching());
    done.then(
        (result) => {
            state_line.hidden = true;
            state.result = result;
            show_head(entry, result);
            // An entry opened while it converted is drawn now.
            if (is_open(entry)) draw_body(entry);
            if (result.status === 0) {
                // The player starts once the files have converted, in the
                // background, and the durations fill in as they come.
                converter_idle().then(() => player_service.start());
                show_durations(entry, state);
            }
            if (result.status !== 0 || !any_open()) set_open(entry, true);
        },
        (error) => {
            part(entry, 'progress').hidden = true;
            part(entry, 'cancel').hidden = true;
            if (error.name === 'AbortError') {
                state_text.textContent = 'Cancelled';
                entry.classList.add('cancelled');
            } else if (error.no_converter) {
                state_text.textContent = 'This browser cannot run the converter.';
                entry.classList.add('failed');
            } else {
                state_text.textContent = 'The converter failed.';
                entry.classList.add('failed');
            }
        });
    return entry;
}

// Watch, on by default where the browser can read the file again; where
// it cannot, the line that says so. baseline: the bytes that a change is
// measured from, where the browser compares bytes.
function start_watching(entry, state, source, baseline) {
    const toggle = part(entry, 'watch');
    stop_watching(state);
    state.source = source;
    part(entry, 'watch-note').hidden = source !== null;
    toggle.hidden = source === null;
    if (!source) return;
    if (toggle.getAttribute('aria-pressed') === 'true') watch_on(entry, state, baseline);
    if (state.toggle_wired) return;
    state.toggle_wired = true;
    toggle.addEventListener('click', () => {
        const now = toggle.getAttribute('aria-pressed') !== 'true';
        toggle.setAttribute('aria-pressed', String(now));
        stop_watching(state);
        if (!now) return;
        // What was saved while it was off is taken at once.
        const take = watch_on(entry, state, null);
        state.watcher.read().then((bytes) => bytes && take(bytes));
    });
}
// Watches the entry's source; gives what takes a save in.
function watch_on(entry, state, baseline) {
    const take = (bytes) => saved(entry, bytes, () => state.watcher && state.watcher.read());
    state.watcher = watch(state.source, baseline, take);
    return take;
}
function stop_watching(state) {
    if (state.watcher) state.watcher.stop();
    state.watcher = null;
}

// The same file added again: its bytes are a save of the entry, which
// watches the new file from then on.
async function add_again(entry, { file, handle }) {
    const state = entry_state.get(entry);
    let bytes;
    try {
        bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
        bytes = null;
    }
    if (state.removed) return;
    const source = watch_source(file, handle);
    const read_again = () => file.arrayBuffer().then((b) => new Uint8Array(b), () => null);
    await state.first.catch(() => {});
    if (state.removed) return;
    start_watching(entry, state, source, bytes);
    if (bytes) await saved(entry, bytes, read_again, true);
}

// An entry leaves the list with its conversion, if it has not ended, its
// views and the memory of its downloads. The focus goes to the next
// entry, or the one before, or to the picker when none is left.
const clear_line = document.getElementById('clear-line');

function remove_entry(entry, keep_focus) {
    const state = entry_state.get(entry);
    state.removed = true;
    stop_watching(state);
    if (by_key.get(state.key) === entry) by_key.delete(state.key);
    if (state.controls && playback.playing_controls() === state.controls) playback.stop();
    cancel(state.job);
    for (const url of state.urls) URL.revokeObjectURL(url);
    state.views.clear();
    state.result = null;
    const next = entry.nextElementSibling || entry.previousElementSibling;
    entry.remove();
    if (docked === entry) dock_for(null);
    clear_line.hidden = entries.children.length === 0;
    if (keep_focus) return;
    if (next) part(next, 'fold').focus();
    else picker.focus();
}

document.getElementById('clear').addEventListener('click', () => {
    // Files not listed yet are dropped too.
    for (const { batch } of adding.splice(0)) --batch.left;
    for (const entry of [...entries.children]) remove_entry(entry, true);
    picker.focus();
});

// A folder of files is listed a few at a time, so that the page answers
// while hundreds of entries are made; they keep their order. A file
// added to a list that holds others opens, and is brought into view,
// unless something plays.
const adding = [];
const added_at_once = 16;
let open_next = false;

// The entry of a file listed already: of its key, or for a file added on
// its own, the one entry of its name.
function listed_entry(item) {
    if (by_key.has(item.key)) return by_key.get(item.key);
    if (item.path) return null;
    const named = [...entries.children].filter(
        (entry) => entry_state.get(entry).job.name === item.file.name);
    return named.length === 1 ? named[0] : null;
}

// files are File objects, or { file, handle, path }: a handle where the
// browser gives one, a path for a folder's files.
export function add_files(files, skipped = []) {
    files = [...files].map((item) => (item instanceof Blob ? { file: item } : item));
    for (const item of files) item.key = item.path || item.file.name;
    // A file listed already is a save of its entry, not a new entry.
    const listed = files.map((item) => !adding.some((other) => other.item.key === item.key) &&
                                       listed_entry(item));
    listed.forEach((entry, i) => entry && add_again(entry, files[i]));
    const again = listed.some(Boolean);
    files = files.filter((item, i) => !listed[i]);
    if (files.length === 0 && again) return;
    if (files.length > 0 && entries.children.length + adding.length > 0 &&
        !playback.playing_controls())
        open_next = adding.length === 0 || open_next;
    const start = adding.length === 0;
    // The line counts what was added last, until each of them has
    // converted, whether its entry is made yet or not.
    const batch = { added: files.length, left: files.length };
    adding.push(...files.map((item) => ({ item, batch })));
    counts.batch = batch;
    counts.skipped = skipped;
    show_counts();
    if (start && adding.length > 0) add_some();
}
function add_some() {
    for (const { item, batch } of adding.splice(0, added_at_once)) {
        const entry = add_file(item, batch);
        if (!open_next) continue;
        open_next = false;
        set_open(entry, true);
        entry.scrollIntoView({ block: 'nearest' });
    }
    if (adding.length > 0) setTimeout(add_some, 0);
}

// The line by the picker: how many files were added last, how many of them
// are converting or waiting, and the files of a folder that are not XM.
const counts = { batch: { added: 0, left: 0 }, skipped: [] };
const added_line = document.getElementById('added');
function show_counts() {
    const { added, left } = counts.batch;
    let text = 'Added ' + added + (added === 1 ? ' file' : ' files') +
               (left > 0 ? '; ' + left + ' converting.' : '; all done.');
    if (counts.skipped.length > 0) {
        const shown = counts.skipped.slice(0, 3).join(', ');
        text += ' Skipped ' + counts.skipped.length +
                (counts.skipped.length === 1 ? ' file that is' : ' files that are') +
                ' not XM: ' + shown + (counts.skipped.length > 3 ? ' and ' +
                (counts.skipped.length - 3) + ' more' : '') + '.';
    }
    added_line.textContent = text;
    added_line.hidden = false;
}

picker.addEventListener('change', () => {
    add_files(picker.files);
    picker.value = '';
});
