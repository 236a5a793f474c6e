// The pattern views and the fix for the player: a second worker of the
// same converter, so that they are answered before any conversion still
// waiting, and a Cancel, which ends the converter's worker, leaves them
// be.

import { converter_up, next_job_id, worker_source } from './converter.js';

// It starts with the first view, from the source that came up.
let view_worker = null;
const view_jobs = new Map();  // id: { request, take, resolve, reject }
const view_queue = [];

function start_view_worker() {
    const started = new Worker(worker_source());
    view_worker = started;
    started.onmessage = (event) => {
        if (started !== view_worker) return;
        if (event.data.ready) {
            for (const job of view_queue.splice(0)) post_view(job);
            started.up = true;
        } else if (event.data.failed) {
            view_failed(started, new Error(event.data.failed));
        } else {
            const job = view_jobs.get(event.data.id);
            if (!job) return;
            view_jobs.delete(event.data.id);
            job.resolve(job.take(event.data.result));
        }
    };
    started.onerror = (event) => {
        event.preventDefault();
        if (started === view_worker) view_failed(started, new Error('the view worker failed'));
    };
}

// Every view asked for of a failed worker is refused; the next is asked
// of a new one, which has no module open.
function view_failed(failed, error) {
    failed.terminate();
    view_worker = null;
    open_keys.clear();
    for (const job of view_jobs.values()) job.reject(error);
    view_jobs.clear();
    for (const job of view_queue.splice(0)) job.reject(error);
}

function post_view(job) {
    if (job.request.close !== undefined) {
        view_worker.postMessage(job.request);
        return;
    }
    view_jobs.set(job.request.id, job);
    view_worker.postMessage(job.request, job.request.bytes ? [job.request.bytes.buffer] : []);
    job.request = null;
}

function send(job) {
    if (!view_worker) start_view_worker();
    if (view_worker.up) post_view(job);
    else view_queue.push(job);
}

// The worker keeps the modules of the last few files asked about open,
// each under a key of its own: a file's bytes cross to it once, and it
// reads each module's patterns once, however many views and fixes are
// asked of it. Each version of an entry's file is a file object of its
// own, so a save opens the new version.
const most_open = 8;
const file_keys = new WeakMap();
let next_key = 1;
// Each open key's promise, which resolves once the request that opens it
// is sent (true) or has failed (false); the least recently asked first.
const open_keys = new Map();

function key_of(file) {
    if (!file_keys.has(file)) file_keys.set(file, next_key++);
    return file_keys.get(file);
}

// The least recently asked key past the most kept open is closed.
function close_oldest() {
    for (const [old] of open_keys) {
        if (open_keys.size <= most_open) return;
        open_keys.delete(old);
        send({ request: { close: old } });
    }
}

// Asks the second worker: request ({ view } or { name, fix }) about a
// file; resolves to take(result). The first request about a file carries
// its bytes; the others are sent after it.
async function ask_view_worker(file, request, take) {
    await converter_up();
    const key = key_of(file);
    request.key = key;
    const opened = open_keys.get(key);
    if (opened) {
        open_keys.delete(key);
        open_keys.set(key, opened);
        if (!(await opened)) return ask_view_worker(file, request, take);
        request.id = next_job_id();
        return new Promise((resolve, reject) => send({ request, take, resolve, reject }));
    }
    let sent;
    open_keys.set(key, new Promise((resolve) => {
        sent = resolve;
    }));
    close_oldest();
    try {
        request.bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
        open_keys.delete(key);
        sent(false);
        throw error;
    }
    request.id = next_job_id();
    const answered = new Promise((resolve, reject) => send({ request, take, resolve, reject }));
    sent(true);
    return answered;
}

// The view of pattern number of a file: its bytes, or null when the
// block has none (too many cells to draw).
export function view_of(file, number) {
    return ask_view_worker(file, { view: number }, ({ status, views }) =>
        (status === 0 && views && views.length >= 2 ? views : null));
}

// The fixed module of a file: { name, bytes, fixes } with what the fixes
// did (the JSON of fix/fix_json.hpp), or null when the module cannot be
// fixed. fixes are the bits of fix_bits (fix/fixed_module.hpp), and
// instruments those that octaves moves (bit n for instrument n), 0 for all.
export const fix_bits = { order: 1, speed: 2, octaves: 4 };
// made tells whether any fix changed the module: a module cut short
// inside its instruments, or one that would fail the checks, comes back
// as it was, which is no fixed module to list.
export function fix_of(file, name, fixes, instruments = 0) {
    return ask_view_worker(file, { name, fix: { fixes, instruments } }, (result) => {
        if (result.status !== 0 || !result.fixed) return null;
        const account = JSON.parse(result.fixes);
        return { name: result.fixedName, bytes: result.fixed, fixes: account,
                 made: account.order.made || account.speed.made || account.octaves.made };
    });
}
