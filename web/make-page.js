// Puts the web page together: the template with its style, its script (the
// page's modules as esbuild bundled them), and the worker's source
// (emscripten's glue, the WebAssembly module as base64, the worker's own
// script as esbuild bundled it) inline, so that the page is one file
// that works from disk. Beside it, for browsers where WebAssembly cannot
// run, the worker's source with the plain JavaScript build's glue,
// gzip-compressed as base64. The player's worker (libopenmpt's glue and the
// player's script) and libopenmpt's WebAssembly, each gzip-compressed as
// base64, and libopenmpt's licence. The Content-Security-Policy names the
// hashes of the one inline style and the one inline script, and nothing
// else runs.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const zlib = require('zlib');

function options(argv) {
    const named = {};
    for (let i = 0; i < argv.length; i += 2) named[argv[i].replace(/^--/, '')] = argv[i + 1];
    for (const name of ['version', 'template', 'style', 'script', 'worker', 'glue', 'wasm',
                        'fallback', 'player-glue', 'player-wasm', 'player-worker',
                        'player-licence', 'output'])
        if (!named[name]) throw new Error('make-page: missing --' + name);
    return named;
}

// Text inside <script> or <style> ends at the first closing tag of its kind.
function inline(text, tag, what) {
    if (new RegExp('</' + tag, 'i').test(text) || /<!--/.test(text))
        throw new Error('make-page: ' + what + ' cannot be put inline: it holds </' + tag + ' or <!--');
    return text;
}

function hash(text) {
    return "'sha256-" + crypto.createHash('sha256').update(text, 'utf8').digest('base64') + "'";
}

const o = options(process.argv.slice(2));
const read = (path) => fs.readFileSync(path, 'utf8');
const style = inline(read(o.style), 'style', 'the style');
// The page's modules, bundled by esbuild into one script in a scope of its
// own.
const script = inline(read(o.script), 'script', 'the script');
const worker = inline(
    read(o.glue) + '\nconst xm2ravlo_wasm_gzip_base64 = "' +
        zlib.gzipSync(fs.readFileSync(o.wasm), { level: 9 }).toString('base64') + '";\n' +
        read(o.worker),
    'script', 'the worker');
const fallback = zlib.gzipSync(read(o.fallback) + '\n' + read(o.worker), { level: 9 })
    .toString('base64');
const player = zlib.gzipSync(read(o['player-glue']) + '\n' + read(o['player-worker']),
                             { level: 9 }).toString('base64');
const player_wasm = zlib.gzipSync(fs.readFileSync(o['player-wasm']), { level: 9 }).toString('base64');
// The licence as the text of an element: its characters, never markup.
const licence = read(o['player-licence']).replace(/&/g, '&amp;').replace(/</g, '&lt;')
    .replace(/>/g, '&gt;');

// What each allowance is for: the page's own style and script, by hash;
// the worker, made from a blob: URL of its source; compiling WebAssembly.
// Nothing is fetched, framed, submitted or loaded from anywhere.
const policy = [
    "default-src 'none'",
    'style-src ' + hash(style),
    'script-src ' + hash(script) + " 'wasm-unsafe-eval'",
    'worker-src blob:',
    "base-uri 'none'",
    "form-action 'none'",
].join('; ');

const parts = {
    POLICY: policy, VERSION: o.version, STYLE: style, SCRIPT: script, WORKER: worker,
    FALLBACK: fallback, PLAYER: player, PLAYER_WASM: player_wasm, PLAYER_LICENCE: licence,
};
const page = read(o.template).replace(/@([A-Z_]+)@/g, (whole, name) => {
    if (!(name in parts)) throw new Error('make-page: unknown placeholder ' + whole);
    return parts[name];
});
fs.writeFileSync(o.output, page);
