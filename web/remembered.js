// The list's files, remembered between visits where the browser keeps
// their handles (Chromium keeps a FileSystemFileHandle in IndexedDB): the
// page opened again lists them, and one button watches them again, as the
// browser asks once for leave to read them. Elsewhere a line by Clear says
// why the list is forgotten.

const database = 'xm2ravlo';
const store = 'files';
const record = 'list';

// Where files come with handles of the user's own files: a drop's
// getAsFileSystemHandle (Firefox has handles only of the page's own
// storage, which are no use here).
const can_remember = typeof indexedDB === 'object' && typeof DataTransferItem === 'function' &&
                     'getAsFileSystemHandle' in DataTransferItem.prototype;

function opened() {
    return new Promise((resolve, reject) => {
        const request = indexedDB.open(database, 1);
        request.onupgradeneeded = () => request.result.createObjectStore(store);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
    });
}

async function stored(change) {
    const db = await opened();
    try {
        return await new Promise((resolve, reject) => {
            const transaction = db.transaction(store, change ? 'readwrite' : 'readonly');
            const request = change ? transaction.objectStore(store).put(change, record) :
                transaction.objectStore(store).get(record);
            request.onsuccess = () => resolve(request.result);
            request.onerror = () => reject(request.error);
        });
    } finally {
        db.close();
    }
}

// Keeps the files of the entries that have handles: [{ name, path, handle,
// fixed }], fixed the choices that its fixed module was made with, or null.
// Called after each change of the list; what a folder's hundreds of files
// change at once is written once, a moment after the last.
let keeping = Promise.resolve();
let pending = null;
const keep_after_ms = 200;
export function remember(files) {
    document.getElementById('forgets').hidden = can_remember || files.length === 0;
    if (!can_remember) return;
    const write = pending === null;
    pending = files.filter((file) => file.handle);
    if (!write) return;
    setTimeout(() => {
        const kept = pending;
        pending = null;
        keeping = keeping.then(() => stored(kept)).catch(() => {});
    }, keep_after_ms);
}

function names_of(files) {
    const names = files.slice(0, 3).map((file) => file.path || file.name);
    const more = files.length - names.length;
    return names.join(', ') + (more > 0 ? ' and ' + more + ' more' : '');
}

// Offers the files remembered from the last visit; add(items) adds them
// ({ file, handle, path }) once the browser lets the page read them.
export async function offer_remembered(add) {
    if (!can_remember) return;
    let files;
    try {
        files = await stored(null);
    } catch (error) {
        return;  // no storage for the page: nothing remembered
    }
    if (!Array.isArray(files) || files.length === 0) return;
    const line = document.getElementById('remembered');
    const text = document.getElementById('remembered-text');
    const fixed = files.filter((file) => file.fixed).length;
    text.textContent = 'Last time the list held ' + names_of(files) +
        (fixed === 0 ? '' : fixed === 1 && files.length === 1 ? ', with its fixed module' :
                            ', with ' + fixed + (fixed === 1 ? ' fixed module' : ' fixed modules')) +
        '.';
    document.getElementById('watch-again').textContent =
        files.length === 1 ? 'Watch it again' : 'Watch them again';
    line.hidden = false;
    document.getElementById('watch-again').addEventListener('click', async () => {
        const items = [];
        let refused = 0;
        for (const { handle, path, fixed } of files) {
            try {
                let state = await handle.queryPermission({ mode: 'read' });
                if (state !== 'granted') state = await handle.requestPermission({ mode: 'read' });
                if (state !== 'granted') {
                    ++refused;
                    continue;
                }
                items.push({ file: await handle.getFile(), handle, path: path || undefined,
                             fixed_choices: fixed || null });
            } catch (error) {
                ++refused;  // gone, or not to be read
            }
        }
        line.hidden = refused === 0;
        text.textContent = refused === 0 ? '' : refused + (refused === 1 ? ' file' : ' files') +
            ' of the last visit could not be read: moved, removed, or not allowed.';
        document.getElementById('watch-again').hidden = true;
        if (items.length > 0) add(items);
    }, { once: true });
}
