// Files into the list and out of it: the entries, found by their files;
// each file added becomes an entry (entry.js), converted and watched, and
// a file added again is a save of its entry; Remove and Clear, the picker,
// and the line that counts them.

import { fix_of } from './views.js';
import { playback } from './playing.js';
import { part } from './entry_parts.js';
import { draw_again, draw_body, hold_in_view, picker, set_open, show_durations, show_head, template } from './entries.js';
import { detach_player, dock_for } from './transport.js';
import { make_entry } from './entry.js';
import { watch_source } from './watch.js';
import { clock_time } from './saves.js';
import { grouped } from './words.js';
import { anchors_itself } from './steady.js';
import { offer_remembered, remember } from './remembered.js';

// The entries in the list's order, and those of each key: the path within
// a folder, else the name. A file added again under the same key is a save
// of its entry, unless the browser tells that it is another file.
const listed = [];
const by_key = new Map();

// What draws an entry, handed to it.
const entry_view = { template, set_open, draw_body, draw_again, hold_in_view, show_head,
                     show_durations, dock_for, detach_player };

function add_file(item, batch) {
    const entry = make_entry(item, { on_remove: entry_removed, make_fixed: add_fixed,
                                     on_saved: make_fixed_again }, entry_view);
    listed.push(entry);
    if (!by_key.has(item.key)) by_key.set(item.key, []);
    by_key.get(item.key).push(entry);
    keep_list();
    clear_line.hidden = false;
    const settled = () => {
        --batch.left;
        if (batch === counts.batch) show_counts();
    };
    const done = entry.convert();
    done.then(settled, settled);
    if (item.fixed_choices) make_fixed_anew(entry, item.fixed_choices);
    // A fixed module is made in the page: there is no file to watch.
    if (item.fixed) return entry;
    const watching = () => {
        if (!entry.removed) entry.watch(watch_source(item.file, item.handle), entry.taken);
    };
    done.then(watching, (error) => error.name !== 'AbortError' && watching());
    return entry;
}

// The fixed module of an entry ({ name, bytes, fixes }), as an entry of
// its own: listed after the others and opened, or, when the entry has
// one, taken in by it as a save.
function add_fixed(original, fixed, choices) {
    const made = original.fixed_entry;
    if (made && !made.removed) {
        original.fixed_by(made, choices);
        keep_list();
        made.made_from(original, choices, fixed.fixes);
        made.take_save(fixed.bytes, null, true, 'Made again with the boxes ticked');
        return;
    }
    const batch = { added: 1, left: 1 };
    counts.batch = batch;
    counts.skipped = [];
    show_counts();
    const item = { file: new File([fixed.bytes], fixed.name), key: 'fixed:' + original.key,
                   fixed: true };
    const entry = add_file(item, batch);
    entry.made_from(original, choices, fixed.fixes);
    original.fixed_by(entry, choices);
    keep_list();
    entry.set_open(true);
    entry.element.scrollIntoView({ block: 'nearest' });
}

// Each save of a watched original makes its fixed module again, with the
// same choices, which the fixed module's entry takes in as a save. A save
// that cannot be fixed (one that ends inside its instruments) leaves the
// fixed module of the version before, and says so.
async function make_fixed_again(original) {
    const made = original.fixed_entry;
    if (!made || made.removed) return;
    const choices = original.fixed_choices;
    const fixed = await fix_of(original.file, original.name, choices.fixes, choices.instruments)
        .catch(() => null);
    if (made.removed) return;
    const save = original.name + '’s save';
    if (!fixed || !fixed.made) {
        made.in_place(() => made.say_saved(save + ' at ' + clock_time(new Date()) +
                                           ' cannot be fixed; this is the fixed module of the ' +
                                           'version before.'));
        return;
    }
    made.made_from(original, choices, fixed.fixes);
    made.take_save(fixed.bytes, null, true, 'Made again from ' + save);
}

// The same file added again: its bytes are a save of the entry, which
// watches the new file from then on.
async function add_again(entry, { file, handle }) {
    let bytes;
    try {
        bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
        bytes = null;
    }
    if (entry.removed) return;
    const source = watch_source(file, handle);
    const read_again = () => file.arrayBuffer().then((b) => new Uint8Array(b), () => null);
    await entry.first.catch(() => {});
    if (entry.removed) return;
    entry.watch(source, bytes);
    if (bytes) await entry.take_save(bytes, read_again, true);
}

// The list's files with their handles, for the page's next visit, each
// with the choices that its fixed module, if listed, was made with.
function keep_list() {
    remember(listed.filter((entry) => !entry.fixed_of).map((entry) => ({
        name: entry.name, path: entry.path || null, handle: entry.handle,
        fixed: entry.fixed_entry && !entry.fixed_entry.removed ? entry.fixed_choices : null,
    })));
}

// A remembered file whose fixed module was listed: once it converts, its
// fixed module is made again with the same choices.
async function make_fixed_anew(entry, choices) {
    const result = await entry.first.catch(() => null);
    if (!result || result.status !== 0 || entry.removed) return;
    const fixed = await fix_of(entry.file, entry.name, choices.fixes, choices.instruments)
        .catch(() => null);
    if (fixed && fixed.made && !entry.removed) add_fixed(entry, fixed, choices);
}

// An entry that left the list: the focus goes to the next entry, or the
// one before, or to the picker when none is left.
const clear_line = document.getElementById('clear-line');

function entry_removed(entry, next, keep_focus) {
    listed.splice(listed.indexOf(entry), 1);
    const keyed = by_key.get(entry.key) || [];
    keyed.splice(keyed.indexOf(entry), 1);
    if (keyed.length === 0) by_key.delete(entry.key);
    keep_list();
    clear_line.hidden = listed.length === 0;
    if (keep_focus) return;
    if (next) part(next, 'fold').focus();
    else picker.focus();
}

// How many of the list's entries, listed or waiting, are of a folder's
// files: their paths start with prefix.
export function entries_under(prefix) {
    return listed.filter((entry) => entry.path && entry.path.startsWith(prefix)).length +
        adding.filter(({ item }) => item.path && item.path.startsWith(prefix)).length;
}

// What hears of Clear.
const clear_listeners = [];
export function on_clear(listener) {
    clear_listeners.push(listener);
}

document.getElementById('clear').addEventListener('click', () => {
    for (const listener of clear_listeners) listener();
    // Files not listed yet are dropped too, and the line that counted them.
    for (const { batch } of adding.splice(0)) --batch.left;
    for (const entry of [...listed]) entry.remove(true);
    counts.batch = { added: 0, left: 0 };
    counts.skipped = [];
    added_line.hidden = true;
    picker.focus();
});

// A folder of files is listed a few at a time, so that the page answers
// while hundreds of entries are made; they keep their order. A file
// added to a list that holds others opens, and is brought into view,
// unless something plays.
const adding = [];
const added_at_once = 16;
let open_next = false;

// The entries that may be of a file listed already: of its key, or for a
// file added on its own, those of its name.
function listed_entries(item) {
    if (by_key.has(item.key)) return by_key.get(item.key);
    if (item.path) return [];
    return listed.filter((entry) => entry.name === item.file.name);
}

// Which of the entries is the item's file: where the browser gives
// handles, the one that it says is the same file (isSameEntry), or none;
// where it cannot tell, the one entry of the name, said to be replaced.
async function entry_of_file(entries, item) {
    if (item.handle && entries.every((entry) => entry.handle)) {
        for (const entry of entries) {
            try {
                if (await entry.handle.isSameEntry(item.handle)) return entry;
            } catch (error) { /* not comparable: another file */ }
        }
        return null;
    }
    if (entries.length !== 1) return null;
    // A folder's file of the same path is taken for the same file.
    if (!item.path) {
        added_line.textContent = 'Replaced ' + item.file.name + ': a file of the same name.';
        added_line.hidden = false;
    }
    return entries[0];
}

// files are File objects, or { file, handle, path }: a handle where the
// browser gives one, a path for a folder's files.
export function add_files(files, skipped = []) {
    files = [...files].map((item) => (item instanceof Blob ? { file: item } : item));
    for (const item of files) item.key = item.path || item.file.name;
    // A file listed already is a save of its entry, not a new entry.
    const found = files.map((item) => adding.some((other) => other.item.key === item.key) ? [] :
                                       listed_entries(item));
    const known = files.filter((item, i) => found[i].length > 0);
    files.forEach((item, i) => {
        if (found[i].length === 0) return;
        entry_of_file(found[i], item).then((entry) => {
            if (entry) add_again(entry, item);
            else list_files([item], []);
        });
    });
    files = files.filter((item, i) => found[i].length === 0);
    if (files.length === 0 && known.length > 0) return;
    list_files(files, skipped);
}
function list_files(files, skipped) {
    if (files.length > 0 && listed.length + adding.length > 0 &&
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
// An entry brought into view as it is added stays in view while the
// parts above it fill in, for a few seconds or until the user scrolls or
// turns elsewhere: where the browser does not keep what is on screen in
// place itself (WebKit), they would push it out.
const keep_in_view_ms = 3000;
const user_moves = ['wheel', 'keydown', 'pointerdown', 'touchstart'];
function bring_into_view(entry) {
    entry.element.scrollIntoView({ block: 'nearest' });
    if (anchors_itself) return;
    const back = () => {
        if (!entry.removed) entry.part('fold').scrollIntoView({ block: 'nearest' });
    };
    const watcher = new ResizeObserver(back);
    watcher.observe(document.getElementById('entries'));
    const end = () => {
        watcher.disconnect();
        for (const kind of user_moves) window.removeEventListener(kind, end, true);
    };
    for (const kind of user_moves) window.addEventListener(kind, end, true);
    setTimeout(end, keep_in_view_ms);
}

function add_some() {
    for (const { item, batch } of adding.splice(0, added_at_once)) {
        const entry = add_file(item, batch);
        if (!open_next) continue;
        open_next = false;
        entry.set_open(true);
        bring_into_view(entry);
    }
    if (adding.length > 0) setTimeout(add_some, 0);
}

// The line by the picker: how many files were added last, how many of them
// are converting or waiting, and the files of a folder that are not XM.
const counts = { batch: { added: 0, left: 0 }, skipped: [] };
const added_line = document.getElementById('added');
function show_counts() {
    const { added, left } = counts.batch;
    let text = 'Added ' + grouped(added) + (added === 1 ? ' file' : ' files') +
               (left > 0 ? '; ' + grouped(left) + ' converting.' : '; all done.');
    if (counts.skipped.length > 0) {
        const shown = counts.skipped.slice(0, 3).join(', ');
        text += ' Skipped ' + grouped(counts.skipped.length) +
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

offer_remembered(add_files);
