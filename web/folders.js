// Folders, picked or dropped, files dropped anywhere on the window, and
// Chromium's pickers, which give the files' handles.

import { add_files, entries_under, on_clear } from './files.js';

// In a folder only the files named .xm are modules to convert; the rest
// are named as skipped. Its files come in path order.
function is_module_name(name) {
    return /\.xm$/i.test(name);
}
function by_path(a, b) {
    return a.path < b.path ? -1 : a.path > b.path ? 1 : 0;
}
function add_folder_files(found) {
    found.sort(by_path);
    add_files(found.filter((f) => is_module_name(f.file.name)),
              found.filter((f) => !is_module_name(f.file.name)).map((f) => f.path));
}

const folder_picker = document.getElementById('folder');
folder_picker.addEventListener('change', () => {
    add_folder_files([...folder_picker.files].map(
        (file) => ({ file, path: file.webkitRelativePath || file.name })));
    folder_picker.value = '';
});

// A dropped folder is read through its entries (webkitGetAsEntry), with
// its subfolders; a folder reader gives its entries a batch at a time.
function entry_file(entry) {
    return new Promise((resolve, reject) => entry.file(resolve, reject));
}
function read_batch(reader) {
    return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}
async function folder_files(entry, found) {
    const reader = entry.createReader();
    for (let batch = await read_batch(reader); batch.length > 0;
         batch = await read_batch(reader)) {
        for (const child of batch) {
            if (child.isDirectory) await folder_files(child, found);
            else if (child.isFile)
                found.push({ file: await entry_file(child), path: child.fullPath.replace(/^\//, '') });
        }
    }
}
// Chromium gives a folder's handle too: its files are read through their
// handles, which read each file again after a save.
async function handle_files(folder, path, found) {
    for await (const child of folder.values()) {
        const at = path + '/' + child.name;
        if (child.kind === 'directory') await handle_files(child, at, found);
        else found.push({ file: await child.getFile(), handle: child, path: at });
    }
}

// A folder whose handle the page has is looked at once a second: a module
// saved into it, or into a folder inside it, becomes an entry. Only the
// names are read until one is new.
const folder_every_ms = 1000;
async function module_paths(folder, path, found) {
    for await (const child of folder.values()) {
        const at = path + '/' + child.name;
        if (child.kind === 'directory') await module_paths(child, at, found);
        else if (is_module_name(child.name)) found.set(at, child);
    }
}
// The watch ends once the list holds none of the folder's entries after
// holding some, and when the list is cleared.
const folder_watches = new Set();
on_clear(() => {
    for (const stop of folder_watches) stop();
});
function watch_folder(folder, seen) {
    const known = new Set(seen.map((item) => item.path));
    const prefix = folder.name + '/';
    let looking = false, listed = false;
    const stop = () => {
        clearInterval(timer);
        folder_watches.delete(stop);
    };
    const look = async () => {
        const now = new Map();
        await module_paths(folder, folder.name, now);
        const added = [];
        for (const [path, handle] of now) {
            if (known.has(path)) continue;
            known.add(path);
            added.push({ file: await handle.getFile(), handle, path });
        }
        if (added.length > 0) add_folder_files(added);
    };
    const timer = setInterval(async () => {
        if (looking) return;
        const held = entries_under(prefix);
        if (held > 0) listed = true;
        else if (listed) return stop();
        looking = true;
        try {
            await look();
        } catch (error) {
            // Gone, or not readable for the moment: looked at again.
        } finally {
            looking = false;
        }
    }, folder_every_ms);
    folder_watches.add(stop);
}
async function add_dropped(dropped) {
    const plain = [], found = [];
    let folders = false;
    for (const { entry, file, handle: asked } of dropped) {
        try {
            const handle = await asked;
            if (handle && handle.kind === 'directory') {
                folders = true;
                const files = [];
                await handle_files(handle, handle.name, files);
                found.push(...files);
                watch_folder(handle, files);
            } else if (entry && entry.isDirectory) {
                folders = true;
                await folder_files(entry, found);
            } else if (file) {
                plain.push({ file, handle: handle && handle.kind === 'file' ? handle : null });
            }
        } catch (error) {
            // A folder that cannot be read adds what was read of it.
        }
    }
    if (plain.length > 0) add_files(plain);
    if (found.length > 0 || folders) add_folder_files(found);
}

// Chromium's own pickers give handles, where the page's inputs give files
// that it cannot read again; where they cannot open, the input's picker
// opens as before.
const file_types = [{ description: 'XM modules', accept: { 'audio/x-xm': ['.xm'] } }];
function picked_through(input, pick) {
    input.addEventListener('click', (event) => {
        if (typeof window.showOpenFilePicker !== 'function') return;
        event.preventDefault();
        pick().catch((error) => {
            if (error.name === 'AbortError') return;
            try { input.showPicker(); } catch (refused) { /* no picker at all */ }
        });
    });
}
picked_through(document.getElementById('files'), async () => {
    const handles = await window.showOpenFilePicker({ multiple: true, types: file_types });
    add_files(await Promise.all(handles.map(async (handle) => ({ file: await handle.getFile(),
                                                                 handle }))));
});
picked_through(folder_picker, async () => {
    const folder = await window.showDirectoryPicker();
    const found = [];
    await handle_files(folder, folder.name, found);
    add_folder_files(found);
    watch_folder(folder, found);
});

// The whole window takes dropped files.
let drag_depth = 0;
function drag_ended() {
    drag_depth = 0;
    document.body.classList.remove('dragging');
}
window.addEventListener('dragenter', (event) => {
    event.preventDefault();
    ++drag_depth;
    document.body.classList.add('dragging');
});
window.addEventListener('dragleave', () => {
    if (--drag_depth <= 0) drag_ended();
});
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => {
    event.preventDefault();
    drag_ended();
    const data = event.dataTransfer;
    if (!data) return;
    // The entries are taken now: a drop's items are gone once it ends.
    const items = data.items ? [...data.items].filter((item) => item.kind === 'file') : [];
    const dropped = items.map((item) => ({
        entry: item.webkitGetAsEntry ? item.webkitGetAsEntry() : null,
        file: item.getAsFile(),
        handle: item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null) : null,
    }));
    if (dropped.some(({ entry, handle }) => handle || (entry && entry.isDirectory)))
        add_dropped(dropped);
    else add_files(data.files);
});
