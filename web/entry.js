// An entry of the list: one object for each file added, with what it holds
// and what can be done with it. Its conversion, a save taken in, watching
// its file, drawing it and removing it are its own operations; the parts
// that draw it (entries.js), take its saves (saves.js) and play it
// (transport.js) are handed the entry, or an interface made of it, and
// keep nothing of it themselves.

import { cancel, converter_idle, parts, submit } from './converter.js';
import { view_of } from './views.js';
import { playback, player_service } from './playing.js';
import { entries, held_file, part } from './entry_parts.js';
import { watch } from './watch.js';
import { saved } from './saves.js';

// With many files only the first to convert opens: an entry opens as it
// finishes when no other is open.
const open_entries = new Set();
function any_open() {
    return open_entries.size > 0;
}

// Makes the entry of a file ({ file, key, path, handle }) and puts it at
// the end of the list; its conversion starts with convert(). A folder's
// file shows its path inside the folder. The list hears of it through
// on_remove(entry, next, keep_focus), make_fixed(entry, fixed, choices),
// which lists its fixed module, and on_saved(entry), each save taken in.
// view draws it: { template, set_open, draw_body, draw_again, hold_in_view,
// show_head, show_durations, dock_for, detach_player } (entries.js,
// transport.js);
// the entry tells it what changed and imports none of it.
export function make_entry({ file, key, path, handle }, { on_remove, make_fixed, on_saved }, view) {
    const element = view.template.content.firstElementChild.cloneNode(true);
    const entry = entry_fields(element, { file, key, path, handle });
    Object.assign(entry, version_operations(entry, view), line_operations(entry, view),
                  fix_operations(entry, make_fixed, on_saved), {
                      part: (name) => part(element, name),
                      is_open: () => entry.open,
                      set_open: (open) => set_entry_open(entry, open, view),
                      take_save: (bytes, read_again, asked = false, label = 'Saved') =>
                          saved(entry, bytes, read_again, asked, label),
                      watch: (source, baseline) => watch_file(entry, source, baseline),
                      stop_watching: () => stop_watching(entry),
                      convert: () => convert(entry, file, view),
                      // keep_focus: the focus stays where it is (the list is cleared).
                      remove: (keep_focus = false) => remove(entry, on_remove, keep_focus, view),
                  });
    entry.part('name').textContent = path || file.name;
    entry.part('cancel').addEventListener('click', () => cancel(entry.job));
    entry.part('remove').addEventListener('click', () => entry.remove());
    entry.part('fold').addEventListener('click', () => entry.set_open(!entry.is_open()));
    entry.part('to-fix').addEventListener('click', () => show_fix(entry));
    // The transport is the entry's that the user turns to, unless
    // another one plays.
    const turned_to = () => {
        if (!playback.playing_controls()) view.dock_for(element);
    };
    element.addEventListener('pointerdown', turned_to);
    element.addEventListener('focusin', turned_to);
    entries.append(element);
    return entry;
}

// What an entry holds, as it is made. Its operations (make_entry) are the
// only code that changes these.
function entry_fields(element, { file, key, path, handle }) {
    return {
        element,
        key,              // its path in a folder, else its name
        name: file.name,
        path: path || null,      // its path in a folder
        handle: handle || null,  // where the browser gives one, its file's handle
        // Its bytes as a File is read (name, arrayBuffer()): the entry's own
        // copy from the first read on, for its sound, its pattern views and
        // what a save is compared with, as the file on disk may change and
        // some browsers cannot read it again at all.
        file,
        taken: null,       // the bytes last converted
        taken_at: 0,       // when, as performance.now() tells
        job: null,         // its first conversion
        first: null,       // that conversion's promise
        result: null,      // the converter's result shown
        removed: false,
        open: false,       // unfolded
        watching: true,    // Watch is on (it shows only where the file can be read again)
        // Drawn: its body is drawn for the result shown; wired: its body's
        // controls listen.
        drawn: false,
        wired: false,
        views: new Map(),  // the pattern views asked for, by pattern number
        urls: [],          // its downloads, as blob: URLs
        report_view: null,  // the report drawn (report_view.js)
        durations: null,    // { original, kept } in seconds, once known
        changed_patterns: new Set(),  // what the last save changed
        file_before: null,  // the version before it, as file is
        // What watches its file: where it is read again from, and the watcher.
        source: null,
        watcher: null,
        toggle_wired: false,
        player: null,  // its transport (transport.js), once drawn
        // The fix for the player: the original of a fixed module's entry;
        // the fixed module's entry of an original, and what it was made
        // with.
        fixed_of: null,
        fixed_with: null,  // of a fixed module: { choices, fixes }, its account
        fixed_entry: null,
        fixed_choices: null,
    };
}

function set_entry_open(entry, open, view) {
    entry.open = open;
    if (open) open_entries.add(entry);
    else open_entries.delete(entry);
    view.set_open(entry, open);
}

// The version of its file that the entry shows, and what is drawn of it.
function version_operations(entry, view) {
    return {
        // A version of its file shown: its result and its bytes, with the
        // version before, whose views the changes are measured from.
        show_version: (result, file) => {
            entry.result = result;
            entry.file_before = entry.file;
            entry.file = file;
            entry.views = new Map();
            entry.durations = null;
            entry.drawn = false;
        },
        // The bytes converted last, as they are taken in.
        took: (bytes) => {
            entry.taken = bytes;
            entry.taken_at = performance.now();
        },
        // The bytes of a pattern's view, asked for once while the version is shown.
        pattern_view: (number) => pattern_view(entry, number),
        // What the last save changed: the patterns' numbers.
        changed: (patterns) => {
            entry.changed_patterns = patterns;
        },
        // Once the player has them: { original, kept } in seconds.
        durations_known: (durations) => {
            entry.durations = durations;
        },
        // Its body, drawn for the result shown, with the report's view
        // once made.
        drawn_with: (report_view) => {
            entry.drawn = true;
            entry.report_view = report_view;
        },
        body_wired: () => {
            entry.wired = true;
        },
        // Its transport (transport.js), once drawn.
        attach: (player) => {
            entry.player = player;
        },
        draw: () => view.draw_body(entry),
        // A new version drawn over the old one; an entry whose first
        // conversion ended otherwise shows the new one.
        draw_again: async (result, bytes) => {
            entry.part('state').hidden = true;
            entry.element.classList.remove('cancelled');
            await view.draw_again(entry, result, held_file(bytes, entry.name));
        },
    };
}

// The lines of its head that say what became of its file.
function line_operations(entry, view) {
    return {
        // Runs change(), which draws the entry otherwise, with what the user
        // looks at held in place on screen once it is done.
        in_place: async (change) => {
            const held = view.hold_in_view(entry);
            await change();
            held();
        },
        // The line that says the file on disk does not convert now, or null.
        say_disk: (text) => {
            entry.part('disk').textContent = text || '';
            entry.part('disk').hidden = !text;
        },
        // The line of its last save, said otherwise than by a save.
        say_saved: (text) => {
            entry.part('saved').textContent = text;
            entry.part('saved').hidden = false;
        },
    };
}

// The fix for the player: make_fixed(entry, fixed, choices) lists a fixed
// module, and on_saved(entry) hears of each save taken in, to make it again.
function fix_operations(entry, make_fixed, on_saved) {
    return {
        make_fixed: (fixed, choices) => make_fixed(entry, fixed, choices),
        on_saved: () => on_saved(entry),
        // An original's fixed module: its entry, and the choices it was made with.
        fixed_by: (fixed_entry, choices) => {
            entry.fixed_entry = fixed_entry;
            entry.fixed_choices = choices;
        },
        // A fixed module's entry: what it was made from and with.
        made_from: (original, choices, fixes) => {
            entry.fixed_of = original;
            entry.fixed_with = { choices, fixes };
        },
    };
}

// The line under the durations leads to the fix part: the entry opens and
// the part comes into view with the focus on its heading.
function show_fix(entry) {
    entry.set_open(true);
    const heading = entry.part('fix').querySelector('h3');
    if (!heading) return;
    heading.scrollIntoView({ block: 'start' });
    heading.focus({ preventScroll: true });
}

function pattern_view(entry, number) {
    if (!entry.views.has(number)) {
        const asked = view_of(entry.file, number);
        entry.views.set(number, asked);
        // A view that failed is asked for again when next shown.
        asked.catch(() => entry.views.delete(number));
    }
    return entry.views.get(number);
}

// The first conversion, from the file as it was added: its head line,
// its body once open, its durations. Gives the conversion's promise.
function convert(entry, file, view) {
    const state_text = entry.part('state-text');
    entry.job = {
        name: entry.name,
        parts: parts.song | parts.kept,
        file,
        on_start: () => {
            state_text.textContent = 'Converting…';
            entry.part('progress').hidden = false;
        },
        on_read: (bytes) => {
            entry.took(bytes);
            entry.file = held_file(bytes, entry.name);
        },
    };
    const done = submit(entry.job);
    entry.first = done;
    done.then(
        (result) => {
            entry.part('state').hidden = true;
            entry.result = result;
            view.show_head(entry, result);
            // An entry opened while it converted is drawn now.
            if (entry.is_open()) entry.draw();
            if (result.status === 0) {
                // The player starts once the files have converted, in the
                // background, and the durations fill in as they come.
                converter_idle().then(() => player_service.start());
                view.show_durations(entry);
            }
            if (result.status !== 0 || !any_open()) entry.set_open(true);
        },
        (error) => {
            entry.part('progress').hidden = true;
            entry.part('cancel').hidden = true;
            if (error.name === 'AbortError') {
                state_text.textContent = 'Cancelled';
                entry.element.classList.add('cancelled');
            } else if (error.no_converter) {
                state_text.textContent = 'This browser cannot run the converter.';
                entry.element.classList.add('failed');
            } else {
                state_text.textContent = 'The converter failed.';
                entry.element.classList.add('failed');
            }
        });
    return done;
}

// Watch, on by default where the browser can read the file again; where
// it cannot, the line that says so. baseline: the bytes that a change is
// measured from, where the browser compares bytes.
function watch_file(entry, source, baseline) {
    const toggle = entry.part('watch');
    stop_watching(entry);
    entry.source = source;
    entry.part('watch-note').hidden = source !== null;
    toggle.hidden = source === null;
    if (!source) return;
    if (entry.watching) watch_on(entry, baseline);
    if (entry.toggle_wired) return;
    entry.toggle_wired = true;
    toggle.addEventListener('click', () => {
        entry.watching = !entry.watching;
        toggle.setAttribute('aria-pressed', String(entry.watching));
        stop_watching(entry);
        if (!entry.watching) return;
        // What was saved while it was off is taken at once.
        const take = watch_on(entry, null);
        entry.watcher.read().then((bytes) => bytes && take(bytes));
    });
}
// Watches the entry's source; gives what takes a save in.
function watch_on(entry, baseline) {
    const take = (bytes) => entry.take_save(bytes, () => entry.watcher && entry.watcher.read());
    entry.watcher = watch(entry.source, baseline, take);
    return take;
}
function stop_watching(entry) {
    if (entry.watcher) entry.watcher.stop();
    entry.watcher = null;
}

// The entry leaves the list with its conversion, if it has not ended, its
// views, its transport and the memory of its downloads. on_remove(entry,
// next, keep_focus) hears of it, with the element that was next to it.
function remove(entry, on_remove, keep_focus, view) {
    entry.removed = true;
    open_entries.delete(entry);
    stop_watching(entry);
    if (entry.player && entry.player.playing()) playback.stop();
    cancel(entry.job);
    for (const url of entry.urls) URL.revokeObjectURL(url);
    entry.views.clear();
    entry.result = null;
    const next = entry.element.nextElementSibling || entry.element.previousElementSibling;
    entry.element.remove();
    view.detach_player(entry.element);
    on_remove(entry, next, keep_focus);
}
