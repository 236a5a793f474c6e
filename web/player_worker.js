// The Web Worker that plays modules: libopenmpt, compiled to WebAssembly
// from Debian's source, with the XM loader alone (web/libopenmpt/). It
// follows libopenmpt's glue (the factory openmpt_factory), put in front of
// this file when the page is made. The page hands it libopenmpt's bytes,
// gzip-compressed as base64, in its first message; it unpacks them itself,
// so that the page's own thread never does.
//
// Requests, each { id, ... }, answered { id, ... } or { id, error }:
//   { start: packed }                   -> { started: true }
//   { duration: bytes }                 -> { seconds }
//   { render: bytes, rate, seconds, order, row, mute, mute_instruments }
//                                       -> { samples }: interleaved stereo
//   { open: bytes, rate, order, row, seconds, mute, mute_instruments, loop, repeat }
//                                       -> { opened: true, seconds }: a player of its own
//   { chunk: frames }                   -> { samples, timeline, ended }
//   { mute: [channel, ...], mute_instruments: [instrument, ...] }
//                                       -> { muted: true }: those channels and instruments,
//                                          from 0, and no other
//   { loop: order or null }             -> { looped: true }: the pattern at order over and over
//   { repeat: -1 or 0 }                 -> { repeated: true }: the song for ever, or once
//   { close: true }                     -> { closed: true }
// A player's timeline is a list of [frame, order, row, pattern, seconds]:
// where the module stood at that frame of the samples.
let openmpt = null;
const players = new Map();  // the page's id of a playing module: its module

// Frames rendered per step while a timeline is kept: about 5 ms.
const step_frames = 256;

async function start(packed) {
    const text = atob(packed);
    const gz = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) gz[i] = text.charCodeAt(i);
    const wasm = await new Response(
        new Response(gz).body.pipeThrough(new DecompressionStream('gzip'))).arrayBuffer();
    openmpt = await openmpt_factory({ wasmBinary: new Uint8Array(wasm) });
}

// A module of libopenmpt's from bytes, with its extensions: { ext, module },
// the second for the C API's calls. Throws when libopenmpt refuses them.
function load(bytes) {
    const at = openmpt._malloc(bytes.length > 0 ? bytes.length : 1);
    if (at === 0) throw new Error('The player has no memory for this module');
    openmpt.HEAPU8.set(bytes, at);
    // No log and no error function: libopenmpt's defaults, which only log.
    const ext = openmpt._openmpt_module_ext_create_from_memory(at, bytes.length, 0, 0, 0, 0, 0, 0, 0);
    openmpt._free(at);
    if (ext === 0) throw new Error('libopenmpt cannot read this module');
    return { ext, module: openmpt._openmpt_module_ext_get_module(ext) };
}

function destroy(loaded) {
    openmpt._openmpt_module_ext_destroy(loaded.ext);
}

// Mutes the channels, or the instruments, listed (numbered from 0) and
// unmutes the others that were muted before. Only the module's own are told
// (count of them): libopenmpt throws on any other, and Solo lists every
// channel but one, whatever the module has.
function mute_some(count, set_mute, listed, before) {
    const muted = new Set((listed || []).filter((n) => n < count));
    for (const n of new Set([...before, ...muted])) set_mute(n, muted.has(n) ? 1 : 0);
    return [...muted];
}
function mute(loaded, channels, before = []) {
    return mute_some(openmpt._openmpt_module_get_num_channels(loaded.module),
                     (channel, on) => openmpt._xm2ravlo_player_mute(loaded.ext, channel, on),
                     channels, before);
}
function mute_instruments(loaded, instruments, before = []) {
    return mute_some(openmpt._openmpt_module_get_num_instruments(loaded.module),
                     (instrument, on) =>
                         openmpt._xm2ravlo_player_mute_instrument(loaded.ext, instrument, on),
                     instruments, before);
}

// What failed, in words: libopenmpt's own exceptions (WebAssembly's, which
// carry no message) are said as what they are, not as "[object ...]".
function in_words(error) {
    if (error instanceof Error && error.message) return error.message;
    if (typeof WebAssembly.Exception === 'function' && error instanceof WebAssembly.Exception)
        return 'its library stopped on an error of its own';
    return String(error);
}

// Renders up to frames frames, stereo and interleaved, at rate; fewer at
// the song's end. on_step, when given, hears of each step before it plays.
function read(module, rate, frames, on_step) {
    const out = new Float32Array(frames * 2);
    const step = on_step ? step_frames : 4096;
    const buffer = openmpt._malloc(step * 8);
    if (buffer === 0) throw new Error('The player has no memory to render');
    let done = 0;
    try {
        while (done < frames) {
            if (on_step) on_step(done);
            const want = Math.min(step, frames - done);
            const got = openmpt._openmpt_module_read_interleaved_float_stereo(module, rate, want, buffer);
            out.set(new Float32Array(openmpt.HEAPF32.buffer, buffer, got * 2), done * 2);
            done += got;
            if (got < want) break;
        }
    } finally {
        openmpt._free(buffer);
    }
    return done * 2 === out.length ? out : out.slice(0, done * 2);
}

function position(module) {
    return [openmpt._openmpt_module_get_current_order(module),
            openmpt._openmpt_module_get_current_row(module),
            openmpt._openmpt_module_get_current_pattern(module),
            openmpt._openmpt_module_get_position_seconds(module)];
}

function answer_duration(request) {
    const loaded = load(request.duration);
    const seconds = openmpt._openmpt_module_get_duration_seconds(loaded.module);
    destroy(loaded);
    return { seconds };
}

function answer_render(request) {
    const loaded = load(request.render);
    try {
        mute(loaded, request.mute);
        mute_instruments(loaded, request.mute_instruments);
        if (request.order || request.row)
            openmpt._openmpt_module_set_position_order_row(loaded.module, request.order,
                                                           request.row);
        const samples = read(loaded.module, request.rate,
                             Math.round(request.seconds * request.rate));
        return { samples, transfer: [samples.buffer] };
    } finally {
        destroy(loaded);
    }
}

// A player of its own for request.id, in place of the one it had.
function answer_open(request) {
    const old = players.get(request.id);
    if (old) destroy(old.loaded);
    const loaded = load(request.open);
    const muted = mute(loaded, request.mute);
    const muted_instruments = mute_instruments(loaded, request.mute_instruments);
    // Once through, and stopped at the end, unless the song loops.
    openmpt._openmpt_module_set_repeat_count(loaded.module, request.repeat || 0);
    if (request.seconds)
        openmpt._openmpt_module_set_position_seconds(loaded.module, request.seconds);
    else if (request.order || request.row)
        openmpt._openmpt_module_set_position_order_row(loaded.module, request.order, request.row);
    players.set(request.id, { loaded, module: loaded.module, rate: request.rate, muted,
                              muted_instruments,
                              loop: request.loop === undefined ? null : request.loop,
                              repeat: request.repeat || 0, seconds: 0,
                              duration: openmpt._openmpt_module_get_duration_seconds(loaded.module) });
    return { opened: true, seconds: players.get(request.id).duration };
}

function answer_chunk(player, request) {
    const timeline = [];
    // A looped pattern starts again as soon as the song leaves it, to
    // within a step (about 5 ms).
    const samples = read(player.module, player.rate, request.chunk, (frame) => {
        if (player.loop !== null &&
            openmpt._openmpt_module_get_current_order(player.module) !== player.loop)
            openmpt._openmpt_module_set_position_order_row(player.module, player.loop, 0);
        timeline.push([frame, ...position(player.module)]);
    });
    // A step that starts where the song has ended names no place:
    // libopenmpt stands at position 0 again there, its time at the song's
    // length, while the last row still sounds. Played once through, the
    // song's time never goes back nor reaches its end before the end.
    const frames = samples.length / 2;
    const once = player.repeat === 0 && player.loop === null;
    const placed = timeline.filter((entry) => {
        if (entry[0] >= frames) return false;
        if (once && (entry[4] < player.seconds || entry[4] >= player.duration)) return false;
        player.seconds = entry[4];
        return true;
    });
    return { samples, timeline: placed, ended: samples.length < request.chunk * 2,
             transfer: [samples.buffer] };
}

// What changes as a player plays: its mutes, its looped pattern, whether
// it repeats; and its end.
function answer_change(player, request) {
    if (request.mute) {
        player.muted = mute(player.loaded, request.mute, player.muted);
        player.muted_instruments = mute_instruments(player.loaded, request.mute_instruments,
                                                    player.muted_instruments);
        return { muted: true };
    }
    if (request.loop !== undefined) {
        player.loop = request.loop;
        return { looped: true };
    }
    if (request.repeat !== undefined) {
        player.repeat = request.repeat;
        openmpt._openmpt_module_set_repeat_count(player.module, request.repeat);
        return { repeated: true };
    }
    if (request.close) {
        destroy(player.loaded);
        players.delete(request.id);
        return { closed: true };
    }
    throw new Error('No such request');
}

function answer(request) {
    if (request.duration) return answer_duration(request);
    if (request.render) return answer_render(request);
    if (request.open) return answer_open(request);
    const player = players.get(request.id);
    if (!player) throw new Error('No such player');
    if (request.chunk) return answer_chunk(player, request);
    return answer_change(player, request);
}

// Requests wait until libopenmpt is up; they are answered in turn.
let up = null;
self.onmessage = (event) => {
    const request = event.data;
    if (request.start !== undefined) {
        up = start(request.start);
        up.then(() => self.postMessage({ id: request.id, started: true }),
                (error) => self.postMessage({ id: request.id, error: in_words(error) }));
        return;
    }
    up.then(() => {
        let result;
        try {
            result = answer(request);
        } catch (error) {
            // A player that failed is closed, so that the next request for
            // it opens it afresh and the worker stays usable.
            const player = players.get(request.id);
            if (player && !request.close) {
                try { destroy(player.loaded); } catch (ignored) { /* already broken */ }
                players.delete(request.id);
            }
            self.postMessage({ id: request.id, error: in_words(error) });
            return;
        }
        const transfer = result.transfer || [];
        delete result.transfer;
        self.postMessage({ id: request.id, ...result }, transfer);
    }, (error) => self.postMessage({ id: request.id, error: in_words(error) }));
};
