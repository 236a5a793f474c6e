// The player: libopenmpt in a worker of its own (web/player_worker.js), so
// that a conversion's Cancel never stops it; the durations of a module and
// of its kept module; and each entry's Play and Pause, the switch between
// the original and the kept module at the same place, and the readout.
// Audio is rendered about a second ahead at the AudioContext's own rate
// and queued back to back; nothing but the page's own worker and its
// AudioContext is used, so the page's policy stays as it is.

// Formats seconds as m:ss, or with tenths.
export function clock(seconds, tenths) {
    const whole = tenths ? Math.round(seconds * 10) / 10 : Math.floor(seconds);
    const minutes = Math.floor(whole / 60);
    const rest = whole - minutes * 60;
    const text = tenths ? rest.toFixed(1).padStart(4, '0') : String(Math.floor(rest)).padStart(2, '0');
    return minutes + ':' + text;
}

// The player's service: { start, ask, duration, render, next_id }. Its
// state: { worker, starting, next_id, waiting }, starting the promise that
// resolves once libopenmpt is up and rejects when it cannot be, waiting
// the answers to come, by id: { resolve, reject }.
export function make_player_service() {
    const ps = { worker: null, starting: null, next_id: 1, waiting: new Map() };
    return {
        start: () => service_start(ps),
        ask: (request, transfer) => service_ask(ps, request, transfer),
        duration: (bytes) => service_duration(ps, bytes),
        render: (bytes, options) => service_render(ps, bytes, options),
        next_id: () => ps.next_id++,
    };
}

// The worker's source is carried gzip-compressed as base64, and so are
// libopenmpt's bytes, which the worker unpacks itself.
async function unpacked_url(id) {
    const packed = document.getElementById(id).textContent.trim();
    const bytes = Uint8Array.from(atob(packed), (c) => c.charCodeAt(0));
    const text = await new Response(
        new Response(bytes).body.pipeThrough(new DecompressionStream('gzip'))).text();
    return URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
}

function fail_all(ps, error) {
    for (const job of ps.waiting.values()) job.reject(error);
    ps.waiting.clear();
}

function cannot_run(message) {
    const refused = Promise.reject(new Error(message));
    refused.catch(() => {});
    return refused;
}

// Starts the worker once; where WebAssembly cannot run, every call rejects
// at once.
function service_start(ps) {
    if (ps.starting) return ps.starting;
    if (typeof WebAssembly !== 'object') {
        ps.starting = cannot_run('The player needs WebAssembly, which is off in this browser');
        return ps.starting;
    }
    ps.starting = (async () => {
        const worker = new Worker(await unpacked_url('xm2ravlo-player'));
        ps.worker = worker;
        worker.onmessage = (event) => {
            const job = ps.waiting.get(event.data.id);
            if (!job) return;
            ps.waiting.delete(event.data.id);
            if (event.data.error !== undefined) job.reject(new Error(event.data.error));
            else job.resolve(event.data);
        };
        worker.onerror = (event) => {
            event.preventDefault();
            fail_all(ps, new Error('The player failed: ' + (event.message || 'its worker stopped')));
            ps.starting = cannot_run('The player cannot run in this browser');
            worker.terminate();
        };
        const packed = document.getElementById('xm2ravlo-player-wasm').textContent.trim();
        await service_ask(ps, { start: packed }, [], true);
    })();
    ps.starting.catch(() => {});
    return ps.starting;
}

function service_ask(ps, request, transfer = [], first = false) {
    const go = () => new Promise((resolve, reject) => {
        request.id = request.id || ps.next_id++;
        ps.waiting.set(request.id, { resolve, reject });
        ps.worker.postMessage(request, transfer);
    });
    return first ? go() : service_start(ps).then(go);
}

// The script interface's own: bytes are copied, so the caller's stay.
function refused_bytes(what, bytes) {
    if (!(bytes instanceof Uint8Array))
        return Promise.reject(new TypeError(what + ': bytes must be a Uint8Array'));
    return null;
}

function service_duration(ps, bytes) {
    const refused = refused_bytes('duration', bytes);
    if (refused) return refused;
    const copy = bytes.slice();
    return service_ask(ps, { duration: copy }, [copy.buffer]).then((answer) => answer.seconds);
}

// { seconds, order = 0, row = 0, mute = [], mute_instruments = [] } at
// 48,000 Hz: interleaved stereo, with the channels in mute and the
// instruments in mute_instruments (numbered from 0) silent.
function service_render(ps, bytes, { seconds, order = 0, row = 0, mute = [],
                                     mute_instruments = [] } = {}) {
    const refused = refused_bytes('render', bytes);
    if (refused) return refused;
    if (!(seconds >= 0)) return Promise.reject(new TypeError('render: seconds must be a number'));
    const numbers = (list) => Array.isArray(list) &&
                              list.every((n) => Number.isInteger(n) && n >= 0);
    if (!numbers(mute))
        return Promise.reject(new TypeError('render: mute must be a list of channels from 0'));
    if (!numbers(mute_instruments)) {
        return Promise.reject(new TypeError(
            'render: mute_instruments must be a list of instruments from 0'));
    }
    const copy = bytes.slice();
    return service_ask(ps, { render: copy, rate: 48000, seconds, order, row, mute: mute.slice(),
                             mute_instruments: mute_instruments.slice() },
                       [copy.buffer]).then((answer) => answer.samples);
}

// Seconds rendered ahead of what sounds: more in a hidden tab, whose
// timers the browser slows to once a second. Each buffer that ends asks
// for more too, so the sound goes on without a timer.
const ahead_shown = 1.0, ahead_hidden = 4.0;
const ahead = () => (document.hidden ? ahead_hidden : ahead_shown);
const chunk = 0.25;     // seconds a buffer
// The sound has not started this long after Play: the browser keeps the
// page silent.
const silent_after_ms = 1000;

// One entry plays at a time, through one AudioContext made in the first
// Play click. The playback's state: { service, context, current }, current
// what plays: { controls, id, which, sources, queue, next, ended, frame,
// filling, refill, silence }.
export function make_playback(service) {
    const pb = { service, context: null, current: null };
    // A tab hidden while it plays renders further ahead at once.
    document.addEventListener('visibilitychange', () => {
        if (pb.current) fill(pb, pb.current);
    });
    return {
        play: (controls, which, bytes, order, row, options) =>
            start_playback(pb, controls, which, bytes, order, row, options),
        stop: (at_end, restarting) => end_playback(pb, at_end, restarting),
        change: (request) => change_playback(pb, request),
        where: () => (pb.current ? now_at(pb, pb.current) : null),
        playing_controls: () => (pb.current ? pb.current.controls : null),
        context_now: () => context_now(pb),
    };
}

// Stops what plays; at_end when the song has played to its end;
// restarting when the same controls play again at once, which then show
// nothing of the stop.
function end_playback(pb, at_end = false, restarting = false) {
    if (!pb.current) return;
    const playing = pb.current;
    pb.current = null;
    for (const source of playing.sources) {
        try { source.stop(); } catch (error) { /* not started */ }
    }
    cancelAnimationFrame(playing.frame);
    clearTimeout(playing.refill);
    clearTimeout(playing.silence);
    pb.service.ask({ id: playing.id, close: true }).catch(() => {});
    playing.controls.stopped(at_end, restarting);
}

// What plays changes as it plays: the channels muted, the pattern looped
// (an order position, or null), the song repeated (-1) or not.
function change_playback(pb, request) {
    if (!pb.current) return;
    pb.service.ask({ id: pb.current.id, ...request }).catch(() => {});
}

// Where the playing module stands now: its order, row, pattern and
// seconds, from the timelines of the buffers queued.
function now_at(pb, playing) {
    const time = pb.context.currentTime;
    let found = null;
    for (const piece of playing.queue) {
        if (piece.start > time) break;
        const frame = (time - piece.start) * pb.context.sampleRate;
        for (const entry of piece.timeline) {
            if (entry[0] > frame) break;
            found = entry;
        }
    }
    return found ? { order: found[1], row: found[2], pattern: found[3], seconds: found[4] } : null;
}

// Renders ahead until enough is queued, and again a moment later.
async function fill(pb, playing) {
    if (playing.filling) return;
    playing.filling = true;
    const context = pb.context;
    while (pb.current === playing && !playing.ended &&
           playing.next - context.currentTime < ahead()) {
        const frames = Math.round(chunk * context.sampleRate);
        const answer = await pb.service.ask({ id: playing.id, chunk: frames });
        if (pb.current !== playing) return;
        if (answer.samples.length > 0) queue_samples(pb, playing, answer);
        if (answer.ended) playing.ended = true;
        // What has sounded is forgotten.
        while (playing.queue.length > 1 && playing.queue[1].start < context.currentTime - 1)
            playing.queue.shift();
    }
    playing.filling = false;
    if (pb.current === playing && !playing.ended) {
        clearTimeout(playing.refill);
        playing.refill = setTimeout(() => fill(pb, playing), chunk * 500);
    }
}

// A rendered chunk (interleaved stereo samples, with its timeline) queued
// to sound after the last; the end of the last buffer of an ended song
// stops the playback.
function queue_samples(pb, playing, answer) {
    const context = pb.context;
    const count = answer.samples.length / 2;
    const buffer = context.createBuffer(2, count, context.sampleRate);
    const left = new Float32Array(count), right = new Float32Array(count);
    for (let i = 0; i < count; ++i) {
        left[i] = answer.samples[2 * i];
        right[i] = answer.samples[2 * i + 1];
    }
    buffer.copyToChannel(left, 0);
    buffer.copyToChannel(right, 1);
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    // Never in the past: a late buffer starts now.
    playing.next = Math.max(playing.next, context.currentTime);
    source.start(playing.next);
    playing.queue.push({ start: playing.next, timeline: answer.timeline });
    playing.sources.push(source);
    source.onended = () => {
        playing.sources.splice(playing.sources.indexOf(source), 1);
        if (playing.ended && playing.sources.length === 0 && pb.current === playing) {
            end_playback(pb, true);
            return;
        }
        fill(pb, playing);
    };
    playing.next += count / context.sampleRate;
}

function follow(pb, playing) {
    if (pb.current !== playing) return;
    const at = now_at(pb, playing);
    if (at) playing.controls.moved(at);
    playing.frame = requestAnimationFrame(() => follow(pb, playing));
}

// The AudioContext still not running a second after Play: nothing can
// sound, and Play says so rather than pretend.
function watch_silence(pb, playing) {
    playing.silence = setTimeout(() => {
        if (pb.current !== playing || pb.context.state === 'running') return;
        end_playback(pb);
        playing.controls.silent();
    }, silent_after_ms);
}

// Must be called from the click itself, which lets the page make sound;
// Safari resumes a context only there.
function context_now(pb) {
    if (!pb.context) pb.context = new AudioContext();
    if (pb.context.state !== 'running') pb.context.resume().catch(() => {});
    return pb.context;
}

// Plays bytes from order and row (or from seconds), for controls:
// { stopped(at_end, restarting), moved(at), failed(error), silent() }.
// options: { seconds, mute, mute_instruments, loop, repeat }, as the
// worker takes them.
async function start_playback(pb, controls, which, bytes, order, row, options = {}) {
    const context = context_now(pb);
    end_playback(pb, false, pb.current !== null && pb.current.controls === controls);
    const playing = { controls, which, id: pb.service.next_id(), sources: [], queue: [],
                      next: context.currentTime + 0.05, ended: false };
    pb.current = playing;
    watch_silence(pb, playing);
    try {
        const copy = bytes.slice();
        await pb.service.ask({ id: playing.id, open: copy, rate: context.sampleRate, order, row,
                               ...options }, [copy.buffer]);
    } catch (error) {
        if (pb.current === playing) {
            pb.current = null;
            controls.failed(error);
        }
        return;
    }
    if (pb.current !== playing) return;
    playing.next = Math.max(playing.next, context.currentTime + 0.02);
    follow(pb, playing);
    fill(pb, playing);
}
