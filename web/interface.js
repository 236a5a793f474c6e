// The script interface, window.xm2ravlo: convert and keep as the program
// does, with the player's duration and render.

import { parts, read_places, ready, submit } from './converter.js';
import { player_service } from './playing.js';

// A job for the interface's bytes and name, after checking their types.
// The bytes are copied, so that the caller's array stays theirs and
// unchanged; bytes the page has no memory for are a file it cannot read
// whole.
function interface_job(what, bytes, name, job_parts) {
    if (!(bytes instanceof Uint8Array))
        return Promise.reject(new TypeError(what + ': bytes must be a Uint8Array'));
    if (typeof name !== 'string')
        return Promise.reject(new TypeError(what + ': name must be a string'));
    const job = { name, parts: job_parts };
    try {
        job.bytes = bytes.slice();
    } catch (error) {
        job.failure = 'cannot_read';
    }
    return submit(job);
}

// Converts bytes as the command-line program converts a file of that
// name holding them: { status, messages, songName, songText, report }.
function convert(bytes, name) {
    return interface_job('convert', bytes, name, parts.song).then(
        ({ status, messages, songName, songText, report, places }) => {
            if (report) report.places = read_places(places);
            return { status, messages, songName, songText, report };
        });
}

// The kept module of bytes named name: { status, messages, name, bytes },
// with the program's status and messages for that file, or the line of
// a module that cannot be kept.
function keep(bytes, name) {
    return interface_job('keep', bytes, name, parts.kept).then(
        ({ status, messages, keptName, kept }) =>
            ({ status, messages, name: keptName, bytes: kept }));
}

// A page that never asks is not told of a failure twice: the note says it.
const interface_ready = ready.then(() => undefined);
interface_ready.catch(() => {});

window.xm2ravlo = Object.freeze({
    ready: interface_ready,
    convert,
    keep,
    duration: player_service.duration,
    render: player_service.render,
});
