// The Web Worker that runs the converter. It follows the glue that
// emscripten writes (the factory xm2ravlo_module), put in front of this file
// when the page is made: of the WebAssembly build, with the module's bytes
// (xm2ravlo_wasm_gzip_base64), or of the plain JavaScript build, which has
// none.
//
// Requests: { id, name, bytes, parts } converts and keeps, as parts says
// (the bits of request_parts in web/web_entry.cpp); { id, name, failure }
// asks for the program's line of a failure the page found itself; { id,
// key, view } the view of pattern number view, and { id, key, name, fix:
// { fixes, instruments } } the fixed module (xm2ravlo_open_fix in
// web/web_entry.cpp), of the module kept open under key, whose bytes come
// with its first request; { close: key } closes it, and has no answer. Every answer is { id, result: { status, messages,
// songName, songText, report, views, keptName, kept, keptError, places,
// problem, tooLarge, format, fixedName, fixed, fixes }, bytes }: the
// request's bytes handed back, so that the page keeps them without a copy
// of its own.

// The failures that the page reports in the program's words; the numbers
// are those of run_failure in app/driver.hpp.
const failure_codes = { cannot_read: 1, cannot_write: 4 };

// The module's memory grows to 2 GiB at most.
const largest_module = 2 ** 31 - 1;

// The module's bytes, gzipped in the page, which is the smaller for it.
async function wasm_bytes() {
    const text = atob(xm2ravlo_wasm_gzip_base64);
    const packed = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) packed[i] = text.charCodeAt(i);
    const unpacked = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Uint8Array(await new Response(unpacked).arrayBuffer());
}

// The fields of web_result (web/web_entry.cpp), 32 bits each, in its
// order; a text or bytes' size follows it as NAME_size. The converter
// says how many it has, and a count that differs stops the worker.
const result_fields = [
    'status', 'messages', 'messages_size', 'song_name', 'song_text', 'song_text_size',
    'report', 'report_size', 'views', 'views_size', 'kept_name', 'kept', 'kept_size',
    'kept_error', 'kept_error_size', 'places', 'places_size', 'problem', 'too_large',
    'compact_name', 'compact', 'compact_size', 'format', 'fixed_name', 'fixed', 'fixed_size',
    'fixes', 'fixes_size',
];

const decoder = new TextDecoder('utf-8');
const encoder = new TextEncoder();

// The converter's module, once compiled; every function below reads and
// writes its memory.
let wasm = null;

// Copies a text into the module's memory, terminated; 0 when it does
// not fit.
function c_string(text) {
    const bytes = encoder.encode(text);
    const at = wasm._malloc(bytes.length + 1);
    if (at === 0) return 0;
    wasm.HEAPU8.set(bytes, at);
    wasm.HEAPU8[at + bytes.length] = 0;
    return at;
}

function text_at(at, size) {
    return decoder.decode(wasm.HEAPU8.subarray(at, at + size));
}

function c_text(at) {
    return text_at(at, wasm.HEAPU8.indexOf(0, at) - at);
}

// Reads the web_result record of web/web_entry.cpp and frees it.
function take_result(at) {
    if (at === 0) return null;
    const words = new Uint32Array(wasm.HEAPU8.buffer, at, result_fields.length);
    const f = Object.fromEntries(result_fields.map((name, i) => [name, words[i]]));
    const text = (name) => text_at(f[name], f[name + '_size']);
    const bytes = (name) => wasm.HEAPU8.slice(f[name], f[name] + f[name + '_size']);
    const result = {
        status: f.status | 0,
        messages: text('messages'),
        songName: null,
        songText: null,
        report: null,
        keptName: null,
        kept: null,
        keptError: f.kept_error ? text('kept_error') : null,
        places: null,
        compactName: null,
        compactText: null,
        problem: f.problem ? c_text(f.problem) : null,
        tooLarge: f.too_large | 0,
        format: f.format ? c_text(f.format) : null,
        fixedName: f.fixed_name ? c_text(f.fixed_name) : null,
        fixed: f.fixed ? bytes('fixed') : null,
        fixes: f.fixes ? text('fixes') : null,
        views: f.views ? bytes('views') : null,
    };
    if (f.kept_name) {
        result.keptName = c_text(f.kept_name);
        result.kept = bytes('kept');
    }
    if (result.status === 0 && f.song_name) {
        result.songName = c_text(f.song_name);
        try {
            result.songText = text('song_text');
            // As text: a string crosses to the page faster than the objects would.
            result.report = f.report ? text('report') : null;
            result.places = bytes('places');
            if (f.compact_name) {
                result.compactName = c_text(f.compact_name);
                result.compactText = text('compact');
            }
        } catch (error) {
            // A song text too long for one string: as for a full disk.
            wasm._xm2ravlo_free_result(at);
            const failed = failure(result.songName, 'cannot_write');
            if (failed) failed.messages = result.messages + failed.messages;
            return failed;
        }
    }
    wasm._xm2ravlo_free_result(at);
    return result;
}

function failure(path, kind) {
    const name_at = c_string(path);
    if (name_at === 0) return null;
    const result = take_result(wasm._xm2ravlo_failure(failure_codes[kind], name_at));
    wasm._free(name_at);
    return result;
}

// Copies bytes into the module's memory; 0 when they do not fit.
function c_bytes(bytes) {
    return bytes.length <= largest_module ? wasm._malloc(bytes.length > 0 ? bytes.length : 1) : 0;
}

// The modules kept open for views and fixes, by the page's key: their
// handles in the converter.
const open_modules = new Map();

// Opens bytes under key, in place of what the key held; false when there
// is no memory for them.
function open_module(key, bytes) {
    close_module(key);
    const bytes_at = c_bytes(bytes);
    if (bytes_at === 0) return false;
    wasm.HEAPU8.set(bytes, bytes_at);
    const handle = wasm._xm2ravlo_open(bytes_at, bytes.length);
    wasm._free(bytes_at);
    if (handle === 0) return false;
    open_modules.set(key, handle);
    return true;
}

function close_module(key) {
    if (!open_modules.has(key)) return;
    wasm._xm2ravlo_close(open_modules.get(key));
    open_modules.delete(key);
}

function view(key, number) {
    return take_result(wasm._xm2ravlo_open_view(open_modules.get(key) || 0, number));
}

function fix(key, name, { fixes, instruments }) {
    const name_at = c_string(name);
    if (name_at === 0) return null;
    const result = take_result(wasm._xm2ravlo_open_fix(open_modules.get(key) || 0, name_at,
                                                        fixes, instruments));
    wasm._free(name_at);
    return result;
}

function convert(bytes, name, parts) {
    const name_at = c_string(name);
    if (name_at === 0) return null;
    // A module that does not fit in memory is a file that cannot be read
    // whole; no size past what the memory can ever hold is even tried.
    const bytes_at = c_bytes(bytes);
    if (bytes_at === 0) {
        wasm._free(name_at);
        return failure(name, 'cannot_read');
    }
    wasm.HEAPU8.set(bytes, bytes_at);
    const result = take_result(wasm._xm2ravlo_convert(bytes_at, bytes.length, name_at,
                                                        parts));
    wasm._free(bytes_at);
    wasm._free(name_at);
    return result;
}

function answer(request) {
    if (request.close !== undefined) {
        close_module(request.close);
        return;
    }
    // A view or a fix of a module that the page keeps open here: its bytes
    // come with the first request of its key.
    if (request.key !== undefined && request.bytes && !open_module(request.key, request.bytes))
        throw new Error('out of memory');
    let result;
    if (request.failure) result = failure(request.name, request.failure);
    else if (request.view !== undefined) result = view(request.key, request.view);
    else if (request.fix) result = fix(request.key, request.name, request.fix);
    else result = convert(request.bytes, request.name, request.parts);
    // Without memory even for the answer, the worker fails; the page
    // then starts a new one and reports the file as unreadable.
    if (!result) throw new Error('out of memory');
    const handed = [result.views, result.kept, result.places, result.fixed, request.bytes]
        .filter((bytes) => bytes).map((b) => b.buffer);
    self.postMessage({ id: request.id, result, bytes: request.bytes }, handed);
}

// Answers the requests that waited, then each as it comes.
function run(compiled, requests) {
    wasm = compiled;
    self.onmessage = (event) => answer(event.data);
    for (const request of requests) answer(request);
}

// Requests that arrive while the module is still being compiled wait.
const waiting = [];
self.onmessage = (event) => waiting.push(event.data);
// The JavaScript build carries its code and data in its glue and reads no
// binary; an empty one keeps the glue from trying to fetch one.
const binary = typeof xm2ravlo_wasm_gzip_base64 === 'string' ? wasm_bytes() :
    Promise.resolve(new Uint8Array(0));
binary.then((bytes) => xm2ravlo_module({ wasmBinary: bytes })).then(
    (module) => {
        const fields = module._xm2ravlo_result_fields();
        if (fields !== result_fields.length) {
            self.postMessage({ failed: 'the converter answers in ' + fields + ' fields, and the ' +
                                       'page reads ' + result_fields.length });
            return;
        }
        self.postMessage({ ready: true });
        run(module, waiting);
    },
    (error) => self.postMessage({ failed: String(error) }));
