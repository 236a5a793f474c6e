// The converter's client: one job at a time in a Web Worker made from the
// worker's source that the page carries, so that a long conversion never
// freezes the page and cancelling one means ending its worker. The
// pattern views have a worker of their own (views.js), made from the
// source that came up here; the script interface is interface.js.

import { loss_kinds } from './words.js';

// The worker's source: the WebAssembly build, or where WebAssembly
// cannot run, the plain JavaScript build, kept compressed in the page.
function source_url(text) {
    return URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
}
async function fallback_url() {
    const packed = document.getElementById('xm2ravlo-fallback').textContent.trim();
    const bytes = Uint8Array.from(atob(packed), (c) => c.charCodeAt(0));
    const text = await new Response(
        new Response(bytes).body.pipeThrough(new DecompressionStream('gzip'))).text();
    return source_url(text);
}

let worker_url = source_url(document.getElementById('xm2ravlo-worker').textContent);
let fallback = false;  // the JavaScript build runs
let worker = null;
let worker_up = false;  // the worker has said that its converter is ready
let broken = null;      // the Error of a browser that cannot run the converter
let up_waiters = [];    // jobs waiting for a worker that is up
let idle_waiters = [];  // what waits until no job runs or waits (converter_idle)
const queue = [];       // jobs waiting, oldest first
let preparing = null;   // the job being read, to be handed to the worker next
// The jobs handed to the worker, in order: it converts the first. The
// others wait there, so that the worker goes on at once when it answers,
// even while the page's thread is busy showing the answers before.
let posted = [];
const most_posted = 4;
let next_id = 1;
// What a job asks of the converter, as bits (request_parts in
// web/web_entry.cpp): the song text with its report, the kept module.
export const parts = { song: 1, kept: 2 };

let resolve_ready, reject_ready;
export const ready = new Promise((resolve, reject) => {
    resolve_ready = resolve;
    reject_ready = reject;
});

function start_worker() {
    const started = new Worker(worker_url);
    worker = started;
    worker_up = false;
    started.onmessage = (event) => {
        if (started !== worker) return;
        if (event.data.failed) {
            start_failed(started, event.data.failed);
        } else if (event.data.ready) {
            came_up();
        } else {
            finish(event.data);
        }
    };
    started.onerror = (event) => {
        event.preventDefault();
        if (started !== worker) return;
        if (worker_up)
            worker_failed(started);
        else
            start_failed(started, event.message || 'its converter did not start');
    };
}

function came_up() {
    worker_up = true;
    if (fallback) document.getElementById('fallback-note').hidden = false;
    resolve_ready();
    for (const waiter of up_waiters) waiter.resolve();
    up_waiters = [];
}

// Resolves once a worker is up; rejects when none can be.
export function converter_up() {
    if (broken) return Promise.reject(broken);
    if (worker_up) return Promise.resolve();
    return new Promise((resolve, reject) => up_waiters.push({ resolve, reject }));
}

// A worker that fails before its converter is ready is not started
// again: where WebAssembly cannot run the JavaScript build takes over,
// and where that cannot run either, every job ends with that said.
async function start_failed(failed, reason) {
    failed.terminate();
    worker = null;
    if (!fallback) {
        fallback = true;
        try {
            worker_url = await fallback_url();
            start_worker();
            return;
        } catch (error) {
            reason = String(error);
        }
    }
    give_up(reason);
}

function give_up(reason) {
    broken = new Error('This browser cannot run the converter: ' + reason);
    broken.no_converter = true;
    reject_ready(broken);
    for (const waiter of up_waiters) waiter.reject(broken);
    up_waiters = [];
    const jobs = (preparing ? [preparing] : []).concat(posted, queue.splice(0));
    preparing = null;
    posted = [];
    for (const job of jobs) job.reject(broken);
    for (const waiter of idle_waiters.splice(0)) waiter();
    const note = document.getElementById('no-converter');
    note.textContent = broken.message;
    note.hidden = false;
}

// A worker that fails once it is up (out of memory, say) is replaced.
// The file it was converting is one that the page could not hold: it
// gets the program's line for a file that cannot be read whole.
function worker_failed(failed) {
    failed.terminate();
    const [job, ...waiting] = posted;
    posted = [];
    start_worker();
    hand_back(waiting);
    if (job && job.failure) {
        job.reject(new Error('The converter failed'));
    } else if (job) {
        job.failure = 'cannot_read';
        job.posted = false;
        queue.unshift(job);
    }
    pump();
}

function finish(answer) {
    if (posted.length === 0 || answer.id !== posted[0].id) return;  // a cancelled job's
    const job = posted.shift();
    if (job.on_read && answer.bytes) job.on_read(answer.bytes);
    if (posted.length > 0) started(posted[0]);
    if (answer.result.report) {
        // The places stay bytes until they are asked for: a folder of big
        // modules has millions, and most entries are never opened.
        const { places_total, ...rest } = JSON.parse(answer.result.report);
        answer.result.report = { ...rest, places: null, places_total };
    }
    // The next job first, so that the worker goes on while the page
    // shows this one.
    pump();
    job.resolve(answer.result);
}

// The report's places cross as bytes, 7 a place (song/report_json.hpp):
// its kind, then pattern, row and channel, 16 bits each; 0xffff is no
// channel. The kinds are in loss_kinds' order (words.js).
const no_channel = 0xffff;
export function read_places(bytes) {
    const places = [];
    const at = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    for (let i = 0; i + 7 <= bytes.length; i += 7) {
        const channel = at.getUint16(i + 5, true);
        places.push({
            kind: loss_kinds[at.getUint8(i)][0],
            pattern: at.getUint16(i + 1, true),
            row: at.getUint16(i + 3, true),
            channel: channel === no_channel ? null : channel,
        });
    }
    return places;
}

// A file's reading, begun ahead of its turn; job.read holds the bytes, or
// null when the file could not be read, once it is done.
function read_ahead(job) {
    if (!job.file || job.reading) return;
    job.reading = job.file.arrayBuffer().then((buffer) => {
        job.read = new Uint8Array(buffer);
    }, () => {
        job.read = null;
    });
}

// Jobs that were handed to a worker that is gone, other than the one it
// was converting, go back to the front of the queue, in order, and their
// files are read again.
function hand_back(jobs) {
    for (const job of jobs) {
        job.posted = false;
        job.file = job.source;
    }
    queue.unshift(...jobs);
}

async function pump() {
    if (preparing || posted.length >= most_posted) return;
    if (broken) for (const job of queue.splice(0)) job.reject(broken);
    if (queue.length === 0) {
        if (posted.length === 0) for (const waiter of idle_waiters.splice(0)) waiter();
        return;
    }
    // Only a job whose file can be read again is handed over while
    // another converts: should that one be cancelled, the worker is
    // replaced, and what it held goes with it.
    if (posted.length > 0 && !queue[0].file) return;
    const job = queue.shift();
    preparing = job;
    job.source = job.file;
    // A picked file is read only when its turn comes, or while the one
    // before it converts, so that a long list of big files is never all
    // in memory at once and the worker does not wait for the reading.
    read_ahead(job);
    for (const next of queue.slice(0, 4)) read_ahead(next);
    if (job.reading) {
        if (job.read === undefined) await job.reading;
        if (preparing !== job) return;  // cancelled while it was read
        take_read(job);
    }
    // The job is posted in the same task as the answer before it when
    // it can be, before anything that answer sets off on the page's
    // thread: the worker does not wait for an entry's drawing.
    if (!worker_up) {
        try {
            await converter_up();
        } catch (error) {
            return;  // every job has been told
        }
        if (preparing !== job) return;  // cancelled, or its worker failed
    }
    preparing = null;
    post(job);
    pump();
}

function take_read(job) {
    if (job.read) {
        job.bytes = job.read;
    } else {
        job.failure = 'cannot_read';
    }
    job.reading = null;
    job.read = undefined;
    job.file = null;
}

function post(job) {
    const request = { id: job.id, name: job.name, parts: job.parts };
    if (job.failure) request.failure = job.failure;
    else request.bytes = job.bytes;
    job.bytes = null;
    job.posted = true;
    posted.push(job);
    // The bytes are the job's own copy: handed over, not copied again.
    // Bytes that the browser cannot hand to a worker at all (past 2 GiB)
    // are a file that the page cannot read whole.
    try {
        worker.postMessage(request, request.bytes ? [request.bytes.buffer] : []);
    } catch (error) {
        worker.postMessage({ id: job.id, name: job.name, failure: 'cannot_read' });
    }
    if (posted.length === 1) started(job);
}

// The worker converts the first of the jobs handed to it.
function started(job) {
    if (job.on_start) job.on_start();
}

// Resolves once no job runs or waits: the player's work on a folder's
// durations waits for it, so that the two workers do not share the
// processor while files convert.
export function converter_idle() {
    if (!preparing && posted.length === 0 && queue.length === 0) return Promise.resolve();
    return new Promise((resolve) => idle_waiters.push(resolve));
}

// Queues a job: { name, parts, and bytes, file or failure }; on_read(bytes),
// when given, hears of the bytes that were converted, the caller's own,
// just before the job resolves. Resolves to the conversion's result.
export function submit(job) {
    job.id = next_id++;
    job.posted = false;
    const done = new Promise((resolve, reject) => {
        job.resolve = resolve;
        job.reject = reject;
    });
    queue.push(job);
    pump();
    return done;
}

// Ends a job: it leaves the queue, or its worker is replaced. Its
// promise is rejected with an AbortError.
export function cancel(job) {
    const waiting = queue.indexOf(job);
    if (waiting >= 0) {
        queue.splice(waiting, 1);
    } else if (preparing === job) {
        preparing = null;
    } else if (job === posted[0]) {
        // The worker is replaced: the job it converts cannot be stopped.
        const [, ...others] = posted;
        posted = [];
        worker.terminate();
        start_worker();
        hand_back(others);
    } else if (posted.includes(job)) {
        // It waits in the worker: its answer, when it comes, is no one's.
        posted.splice(posted.indexOf(job), 1);
    } else {
        return;
    }
    job.reject(new DOMException('The conversion was cancelled', 'AbortError'));
    pump();
}

start_worker();

// The source of the worker that came up, for another worker of the same
// converter; null until one has.
export function worker_source() {
    return worker_up ? worker_url : null;
}

// The ids of the jobs of every worker of the converter.
export function next_job_id() {
    return next_id++;
}
