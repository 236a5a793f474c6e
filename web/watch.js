// Watching a file as the tracker saves it: how each browser lets the page
// read a file again, and the one timer that looks at every watched file.
//
// - Chromium gives a dropped or picked file a handle (a drop's
//   getAsFileSystemHandle, showOpenFilePicker), which reads the file anew
//   after each save. FileSystemObserver says at once when it changed, and
//   the handle's lastModified and size are looked at every 250 ms (getFile
//   reads the file's metadata, not its bytes). Its File objects themselves
//   cannot be read after a change.
// - Firefox reads a File's bytes anew each time, though its lastModified
//   and size stay as they were when it was picked: its bytes are read once
//   a second and compared with the last bytes read.
// - WebKit can do neither: its File cannot be read after a change.
//
// Whether a File reads anew cannot be asked of the browser; it is Gecko's
// way, told by its name in the user agent.
const file_reads_anew = /\bGecko\/\d/.test(navigator.userAgent) &&
                        /\bFirefox\//.test(navigator.userAgent);

// How often a file is looked at: a handle's stamp often, as it costs only
// the file's metadata; Firefox's bytes once a second. A hidden page goes on
// looking (a tracker's window may cover the page while it plays), at the
// rate that the browser lets a hidden page's timer run.
const stamp_every_ms = 250;
const bytes_every_ms = 1000;

// What the page can read again of a file: { handle, file } (the file as it
// was added) or { file }, or null.
export function watch_source(file, handle) {
    if (handle && typeof handle.getFile === 'function') return { handle, file };
    if (file && file_reads_anew) return { file };
    return null;
}

export function same_bytes(a, b) {
    if (!a || !b || a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i)
        if (a[i] !== b[i]) return false;
    return true;
}

const watched = new Set();
let timer = 0;
function tick() {
    const now = performance.now();
    for (const watcher of watched) {
        if (now < watcher.due) continue;
        watcher.due = now + watcher.every;
        watcher.check();
    }
}
// A page that comes back into view looks at once.
document.addEventListener('visibilitychange', () => {
    for (const watcher of watched) watcher.due = 0;
    tick();
});

// Watches source: on_change(bytes) hears of each change, with the bytes
// read. A change is measured from the file as it was added: its stamp, or
// baseline, the bytes converted. Gives { read(), stop() }: read() reads the
// file now, as the new baseline, and resolves to its bytes, or null when
// it cannot be read at this moment (a save between its steps).
export function watch(source, baseline, on_change) {
    let last_bytes = baseline || null;  // Firefox's: the bytes last read
    // Chromium's: lastModified and size.
    let last_stamp = source.handle ? [source.file.lastModified, source.file.size] : null;
    let checking = false;
    let stopped = false;
    const now = () => (source.handle ? source.handle.getFile() : Promise.resolve(source.file));
    async function read_from(file) {
        const bytes = new Uint8Array(await file.arrayBuffer());
        if (source.handle) last_stamp = [file.lastModified, file.size];
        else last_bytes = bytes;
        return bytes;
    }
    async function read() {
        try {
            return await read_from(await now());
        } catch (error) {
            return null;  // gone for the moment: looked at again next time
        }
    }
    // The bytes of a change, or null when there is none.
    async function changed() {
        const file = await now();
        if (source.handle) {
            if (file.lastModified === last_stamp[0] && file.size === last_stamp[1]) return null;
            return read_from(file);
        }
        const was = last_bytes;
        const bytes = await read_from(file);
        return same_bytes(bytes, was) ? null : bytes;
    }
    const watcher = {
        every: source.handle ? stamp_every_ms : bytes_every_ms,
        due: performance.now() + (source.handle ? stamp_every_ms : bytes_every_ms),
        async check() {
            if (checking || stopped) return;
            checking = true;
            try {
                const bytes = await changed();
                if (bytes && !stopped) on_change(bytes);
            } catch (error) {
                // Not readable now (a save between its steps): next time.
            } finally {
                checking = false;
            }
        },
    };
    watched.add(watcher);
    if (!timer) timer = setInterval(tick, stamp_every_ms);
    // The observer tells of a save at once. It is not relied on alone: in
    // Chromium 156 one now and then tells of nothing, or falls silent after
    // a save by rename, so the stamp is looked at too.
    let observer = null;
    if (source.handle && typeof FileSystemObserver === 'function') {
        try {
            observer = new FileSystemObserver(() => watcher.check());
            observer.observe(source.handle).catch(() => {});
        } catch (error) {
            observer = null;
        }
    }
    return {
        read,
        stop() {
            stopped = true;
            watched.delete(watcher);
            if (observer) observer.disconnect();
            if (watched.size === 0) {
                clearInterval(timer);
                timer = 0;
            }
        },
    };
}
