// The page: the script interface window.xm2ravlo, and the list of files
// converted through it. The converter runs in a Web Worker made from the
// worker's source that the page carries, so that a long conversion never
// freezes the page and cancelling one means ending its worker.
'use strict';

(() => {
    // --- The converter: one job at a time, in a worker ----------------------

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
    const queue = [];       // jobs waiting, oldest first
    let running = null;     // the job being read or converted
    let next_id = 1;
    // What a job asks of the converter, as bits (request_parts in
    // web/web_entry.cpp): the song text with its report, the kept module.
    const parts = { song: 1, kept: 2 };

    let resolve_ready, reject_ready;
    const ready = new Promise((resolve, reject) => {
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
        view_url = worker_url;
        if (fallback) document.getElementById('fallback-note').hidden = false;
        resolve_ready();
        for (const waiter of up_waiters) waiter.resolve();
        up_waiters = [];
    }

    // Resolves once a worker is up; rejects when none can be.
    function converter_up() {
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
        const jobs = (running ? [running] : []).concat(queue.splice(0));
        running = null;
        for (const job of jobs) job.reject(broken);
        const note = document.getElementById('no-converter');
        note.textContent = broken.message;
        note.hidden = false;
    }

    // A worker that fails once it is up (out of memory, say) is replaced.
    // The file it was converting is one that the page could not hold: it
    // gets the program's line for a file that cannot be read whole.
    function worker_failed(failed) {
        failed.terminate();
        const job = running;
        running = null;
        start_worker();
        if (job && job.posted && job.failure) {
            job.reject(new Error('The converter failed'));
        } else if (job) {
            if (job.posted) job.failure = 'cannot_read';
            job.posted = false;
            job.bytes = null;
            queue.unshift(job);
        }
        pump();
    }

    function finish(answer) {
        if (!running || answer.id !== running.id) return;  // a cancelled job's
        const job = running;
        running = null;
        if (answer.result.report) {
            const { places_total, ...rest } = JSON.parse(answer.result.report);
            answer.result.report = { ...rest, places: read_places(answer.result.places),
                                     places_total };
        }
        job.resolve(answer.result);
        pump();
    }

    // The report's places cross as bytes, 7 a place (song/report_json.hpp):
    // its kind, then pattern, row and channel, 16 bits each; 0xffff is no
    // channel. The kinds are in loss_kinds' order (report_view.js).
    const no_channel = 0xffff;
    function read_places(bytes) {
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

    async function pump() {
        if (running || queue.length === 0) return;
        if (broken) {
            for (const job of queue.splice(0)) job.reject(broken);
            return;
        }
        const job = queue.shift();
        running = job;
        if (job.file) {
            // A picked file is read only when its turn comes, so that a long
            // list of big files is never all in memory at once.
            try {
                job.bytes = new Uint8Array(await job.file.arrayBuffer());
            } catch (error) {
                job.failure = 'cannot_read';
            }
            job.file = null;
            if (running !== job) return;  // cancelled while it was read
        }
        try {
            await converter_up();
        } catch (error) {
            return;  // every job has been told
        }
        if (running !== job) return;  // cancelled, or its worker failed
        const request = { id: job.id, name: job.name, parts: job.parts };
        if (job.failure) request.failure = job.failure;
        else request.bytes = job.bytes;
        job.bytes = null;
        job.posted = true;
        // The bytes are the job's own copy: handed over, not copied again.
        // Bytes that the browser cannot hand to a worker at all (past 2 GiB)
        // are a file that the page cannot read whole.
        try {
            worker.postMessage(request, request.bytes ? [request.bytes.buffer] : []);
        } catch (error) {
            worker.postMessage({ id: job.id, name: job.name, failure: 'cannot_read' });
        }
        if (job.on_start) job.on_start();
    }

    // Queues a job: { name, parts, and bytes, file or failure }. Resolves to
    // the conversion's result.
    function submit(job) {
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
    function cancel(job) {
        const waiting = queue.indexOf(job);
        if (waiting >= 0) {
            queue.splice(waiting, 1);
        } else if (running === job) {
            running = null;
            if (job.posted && worker) {
                worker.terminate();
                start_worker();
            }
        } else {
            return;
        }
        job.reject(new DOMException('The conversion was cancelled', 'AbortError'));
        pump();
    }

    start_worker();

    // --- Pattern views: a worker of their own ---------------------------------

    // Views are drawn when a pattern is shown, so they are answered by a
    // second worker of the same converter, before any conversion still
    // waiting, and a Cancel, which ends the converter's worker, leaves them
    // be. It starts with the first view, from the source that came up.
    let view_url = null;
    let view_worker = null;
    const view_jobs = new Map();  // id: { resolve, reject, bytes }
    const view_queue = [];

    function start_view_worker() {
        const started = new Worker(view_url);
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
                const { status, views } = event.data.result;
                job.resolve(status === 0 && views && views.length >= 2 ? views : null);
            }
        };
        started.onerror = (event) => {
            event.preventDefault();
            if (started === view_worker) view_failed(started, new Error('the view worker failed'));
        };
    }

    // Every view asked for of a failed worker is refused; the next is asked
    // of a new one.
    function view_failed(failed, error) {
        failed.terminate();
        view_worker = null;
        for (const job of view_jobs.values()) job.reject(error);
        view_jobs.clear();
        for (const job of view_queue.splice(0)) job.reject(error);
    }

    function post_view(job) {
        view_jobs.set(job.id, job);
        view_worker.postMessage({ id: job.id, view: job.number, bytes: job.bytes },
                                [job.bytes.buffer]);
        job.bytes = null;
    }

    // The view of pattern number of a file: its bytes, or null when the
    // block has none (too many cells to draw).
    async function view_of(file, number) {
        await converter_up();
        const bytes = new Uint8Array(await file.arrayBuffer());
        return new Promise((resolve, reject) => {
            const job = { id: next_id++, number, bytes, resolve, reject };
            if (!view_worker) start_view_worker();
            if (view_worker.up) post_view(job);
            else view_queue.push(job);
        });
    }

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
            ({ status, messages, songName, songText, report }) =>
                ({ status, messages, songName, songText, report }));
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

    // --- The player -------------------------------------------------------------

    const player_service = make_player_service();
    const playback = make_playback(player_service);

    window.xm2ravlo = Object.freeze({
        ready: interface_ready,
        convert,
        keep,
        duration: player_service.duration,
        render: player_service.render,
    });

    // --- The list of files ---------------------------------------------------

    const entries = document.getElementById('entries');
    const picker = document.getElementById('files');
    const template = document.getElementById('entry-template');

    // The song text view holds at most this much; the download holds all.
    const shown_characters = 1 << 20;

    function part(entry, name) {
        return entry.querySelector('[data-part="' + name + '"]');
    }

    // What each entry holds until it leaves the list: its job, its file (for
    // the pattern views, asked for again whenever one is shown), its result,
    // the views already drawn and its downloads as blob: URLs.
    const entry_state = new WeakMap();

    function download_url(entry, data, type) {
        const url = URL.createObjectURL(new Blob([data], { type }));
        entry_state.get(entry).urls.push(url);
        return url;
    }

    // An entry folds to its head line: its name, its result, its places.
    function set_open(entry, open) {
        const fold = part(entry, 'fold');
        fold.setAttribute('aria-expanded', String(open));
        part(entry, 'body').hidden = !open;
        if (open) draw_body(entry);
        dock_for(entry);
    }

    function is_open(entry) {
        return part(entry, 'fold').getAttribute('aria-expanded') === 'true';
    }

    function plural(count, word) {
        return count.toLocaleString('en-US') + ' ' + word + (count === 1 ? '' : 's');
    }

    // The head line of a finished conversion, drawn for every entry.
    function show_head(entry, result) {
        const line = part(entry, 'summary-result');
        if (result.status !== 0) {
            line.textContent = result.messages.split('\n')[0];
            entry.classList.add('failed');
            return;
        }
        const warnings = result.messages.split('\n').filter((l) => l !== '').length;
        const total = result.report ? result.report.places_total : 0;
        line.textContent = 'Converted' + (warnings ? ' · ' + plural(warnings, 'warning') : '') +
            (result.report ? ' · ' + (total ? plural(total, 'change') : 'no changes') : '');
    }

    // Everything else is drawn when the entry is first opened.
    function draw_body(entry) {
        const state = entry_state.get(entry);
        if (!state.result || state.drawn) return;
        state.drawn = true;
        const result = state.result;
        show_messages(part(entry, 'messages'), result);
        if (result.status !== 0) return;
        const link = part(entry, 'download');
        link.href = download_url(entry, result.songText, 'text/plain');
        link.download = result.songName;
        link.textContent = 'Download ' + result.songName;
        if (result.kept) {
            const kept = part(entry, 'kept');
            kept.href = download_url(entry, result.kept, 'audio/x-xm');
            kept.download = result.keptName;
            kept.textContent = 'Download ' + result.keptName;
            kept.hidden = false;
            part(entry, 'kept-line').hidden = false;
        }
        if (result.compactName && result.report) {
            const compact = part(entry, 'compact');
            compact.href = download_url(entry, result.compactText, 'text/plain');
            compact.download = result.compactName;
            compact.textContent = 'Download ' + result.compactName + ': ' +
                byte_count(result.report.compact_bytes) + ' instead of ' +
                result.report.bytes.toLocaleString('en-US');
            compact.hidden = false;
        }
        if (!result.kept && result.keptError) {
            show_messages(part(entry, 'kept-error'), { status: -1, messages: result.keptError,
                                                       problem: result.tooLarge >= 0 ?
                                                           'too_large_to_keep' : 'cannot_write',
                                                       tooLarge: result.tooLarge });
        }
        let lines = 0;
        for (let at = result.songText.indexOf('\n'); at >= 0; at = result.songText.indexOf('\n', at + 1))
            ++lines;
        part(entry, 'song-summary').textContent = 'Song text (' + plural(lines, 'line') + ')';
        const song_fold = part(entry, 'song-fold');
        song_fold.addEventListener('toggle', () => {
            const view = part(entry, 'song');
            if (!song_fold.open || view.textContent !== '') return;
            if (result.songText.length > shown_characters) {
                const cut = result.songText.lastIndexOf('\n', shown_characters) + 1;
                view.textContent = result.songText.slice(0, cut);
                part(entry, 'cut').hidden = false;
            } else {
                view.textContent = result.songText;
            }
        });
        part(entry, 'copy').addEventListener('click', () => copy_song(result.songText, entry));
        part(entry, 'result').hidden = false;
        let report_view = null;
        if (result.report) {
            report_view = show_report(part(entry, 'report'), result.report, (number) => {
                if (!state.views.has(number)) {
                    const asked = view_of(state.file, number);
                    state.views.set(number, asked);
                    // A view that failed is asked for again when next shown.
                    asked.catch(() => state.views.delete(number));
                }
                return state.views.get(number);
            }, {
                position: (position) => state.player && state.player.picked_row(position, 0),
                row: (position, row) => position >= 0 && state.player &&
                                        state.player.picked_row(position, row),
                picked: () => state.player && state.player.picked_other(),
                channels: {
                    state: (channel) => state.player ? state.player.channel_state(channel) : '',
                    mute: (channel) => state.player && state.player.toggle_mute(channel),
                    solo: (channel) => state.player && state.player.toggle_solo(channel),
                },
            });
        }
        attach_player(entry, state, report_view);
        dock_for(entry);
    }

    async function copy_song(text, entry) {
        const note = part(entry, 'copied');
        try {
            await navigator.clipboard.writeText(text);
            note.textContent = 'Copied.';
        } catch (error) {
            note.textContent = 'The browser did not allow copying.';
        }
    }

    // The durations in the entry's head, once the player has them: in a
    // tracker, and as the player keeps it; where they differ by more than
    // 5 %, the causes that the report gives.
    const player_off = 'Playing and the durations need WebAssembly, which is off in this browser.';

    // The causes that the report gives for the durations to differ.
    function duration_causes(report) {
        const causes = [];
        const flow = report.losses.flow_effect_dropped;
        const speed = report.losses.speed_differs;
        if (flow) causes.push(flow === 1 ? 'its one jump, break, loop or delay is dropped' :
                              'its ' + flow + ' jumps, breaks, loops and delays are dropped');
        if (speed) causes.push(speed + (speed === 1 ? ' row plays' : ' rows play') +
                               ' at another speed');
        return causes;
    }

    // Both lines take their place at once, so that nothing moves under the
    // pointer when the durations come.
    async function show_durations(entry, state) {
        const line = part(entry, 'durations');
        const why = part(entry, 'causes');
        const result = state.result;
        if (!result.kept) return;
        line.hidden = false;
        if (typeof WebAssembly !== 'object') {
            line.textContent = player_off;
            return;
        }
        const causes = result.report ? duration_causes(result.report) : [];
        line.textContent = 'Durations: being worked out…';
        if (causes.length > 0) {
            why.hidden = false;
            why.textContent = 'Whether they differ, and why: being worked out…';
        }
        let original, kept;
        try {
            original = await player_service.duration(new Uint8Array(await state.file.arrayBuffer()));
            kept = await player_service.duration(result.kept);
        } catch (error) {
            line.textContent = 'Durations: the player cannot tell (' + error.message + ').';
            why.hidden = true;
            return;
        }
        if (!state.result) return;  // removed meanwhile
        state.durations = { original, kept };
        line.textContent = 'In a tracker: ' + clock(original, true) + ' · As the player keeps it: ' +
                           clock(kept, true);
        if (causes.length === 0) return;
        // Only a difference of more than 5 % is a warning.
        const apart = Math.abs(kept - original) > 0.05 * original;
        why.classList.toggle('warning', apart);
        why.textContent = apart ? 'Why they differ: ' + causes.join('; ') + '.' :
            clock(kept, true) === clock(original, true) ? 'They are the same length.' :
            'They differ by 5 % or less.';
    }

    // --- The transport ----------------------------------------------------------

    // One transport for the page, at the bottom of the window: the playing
    // entry's, or else the last one opened. The page leaves room for it.
    let docked = null;  // the entry whose transport shows
    // The room is padding below the page, and scroll padding, so that what
    // is scrolled into view (the focus, a picked place) is not under it.
    function leave_room() {
        const height = docked ? part(docked, 'player').getBoundingClientRect().height + 'px' : '';
        document.body.style.paddingBottom = height;
        document.documentElement.style.scrollPaddingBottom = height;
    }
    const room = new ResizeObserver(leave_room);
    function dock(entry) {
        if (docked === entry) return;
        if (docked) {
            part(docked, 'player').classList.remove('docked');
            room.unobserve(part(docked, 'player'));
        }
        docked = entry;
        if (entry) {
            part(entry, 'player').classList.add('docked');
            room.observe(part(entry, 'player'));
        }
        leave_room();
    }
    // Whose transport shows: the playing entry's, else this one's if it is
    // open, else another open one's.
    function dock_for(entry) {
        const playing = [...entries.children].find((other) => {
            const state = entry_state.get(other);
            return state && state.controls && playback.playing_controls() === state.controls;
        });
        if (playing) return dock(playing);
        const shown = (other) => is_open(other) && entry_state.get(other).drawn &&
                                 entry_state.get(other).result.status === 0;
        if (entry && shown(entry)) return dock(entry);
        const open = [...entries.children].reverse().find(shown);
        dock(open || null);
    }

    // The keys of the three ways to play, as Impulse Tracker and Schism
    // Tracker have them, for the transport that shows.
    const transport_keys = { F5: 'song', F6: 'pattern', F7: 'cursor', F8: 'pause' };
    document.addEventListener('keydown', (event) => {
        const way = transport_keys[event.key];
        if (!way || !docked || event.altKey || event.ctrlKey || event.metaKey) return;
        const state = entry_state.get(docked);
        if (!state || !state.player) return;
        event.preventDefault();
        state.player.press(way);
    });

    // Seconds as the readout shows them, never past the song's end.
    function clock_within(seconds, total) {
        return clock(total !== null ? Math.min(seconds, total) : seconds);
    }

    // Play and Pause; the song, the pattern looped and from the cursor;
    // Original and Kept; the readout and the position slider; Loop pattern,
    // Loop song and Follow; each channel's Mute and Solo.
    function attach_player(entry, state, report_view) {
        const el = (name) => part(entry, name);
        const play = el('play');
        const readout = el('readout');
        const note = el('player-note');
        const seek = el('seek');
        const ways = { song: el('play-song'), pattern: el('play-pattern'), cursor: el('play-cursor') };
        const toggles = { loop_pattern: el('loop-pattern'), loop_song: el('loop-song'),
                          follow: el('follow') };
        const switches = { original: el('play-original'), kept: el('play-kept') };
        el('player-name').textContent = state.file.name;
        if (!state.result.kept) switches.kept.disabled = true;
        if (typeof WebAssembly !== 'object') {
            for (const control of [play, seek, ...Object.values(ways), ...Object.values(toggles),
                                   ...Object.values(switches)])
                control.disabled = true;
            note.textContent = player_off;
            note.hidden = false;
            return;
        }
        const pressed = (toggle) => toggle.getAttribute('aria-pressed') === 'true';
        const set_pressed = (toggle, on) => toggle.setAttribute('aria-pressed', String(on));
        let which = 'original';
        let from = { order: 0, row: 0, seconds: 0 };  // where Play starts
        let cursor = { order: 0, row: 0 };             // the grid's cursor, for From cursor
        let last = null;                               // where it last played
        let looped = null;                             // the order position looped
        const muted = new Set();
        let solo = null;
        const total = () => (state.durations ? state.durations[which] : null);
        const playing = () => playback.playing_controls() === controls;

        function show_start(paused) {
            readout.textContent = from.seconds ?
                'Starts at ' + clock_within(from.seconds, total()) :
                (paused ? 'Paused at' : 'Starts at') + ' position ' + hex(from.order) + ', row ' +
                hex(from.row);
        }
        // Solo plays one channel alone: every other is muted, in the
        // original and the kept module alike.
        const most_channels = 64;
        function mute_list() {
            if (solo !== null)
                return [...Array(most_channels).keys()].filter((channel) => channel !== solo);
            return [...muted];
        }
        const repeat = () => (pressed(toggles.loop_song) || looped !== null ? -1 : 0);
        const controls = {
            stopped(at_end) {
                play.textContent = 'Play';
                play.setAttribute('aria-pressed', 'false');
                if (report_view) report_view.unfollow();
                if (at_end) {
                    from = { order: 0, row: 0, seconds: 0 };
                    const whole = total();
                    readout.textContent = 'End of the song' +
                        (whole !== null ? ' · ' + clock(whole) + ' of ' + clock(whole) : '');
                } else {
                    if (last) from = { order: last.order, row: last.row, seconds: 0 };
                    show_start(true);
                }
                dock_for(entry);
            },
            moved(at) {
                last = at;
                const whole = total();
                readout.textContent = 'Position ' + hex(at.order) + ' · Pattern ' + hex(at.pattern) +
                    ' · Row ' + hex(at.row) + ' · ' + clock_within(at.seconds, whole) +
                    (whole !== null ? ' of ' + clock(whole) : '');
                if (whole !== null) {
                    seek.max = String(whole);
                    if (document.activeElement !== seek) seek.value = String(Math.min(at.seconds, whole));
                }
                if (report_view && pressed(toggles.follow)) report_view.follow(at.order, at.row);
            },
            sounding(delay) {
                state.first_sound = performance.now() - state.play_clicked + delay * 1000;
            },
            failed(error) {
                controls.stopped(false);
                note.textContent = 'The player cannot play this module: ' + error.message;
                note.hidden = false;
            },
            silent() {
                note.textContent = 'The sound did not start: the browser keeps this page ' +
                                   'silent. Allow sound for it, or click Play again.';
                note.hidden = false;
            },
        };
        state.controls = controls;
        async function start(order, row, seconds = 0) {
            const bytes = which === 'kept' ? state.result.kept :
                new Uint8Array(await state.file.arrayBuffer());
            note.hidden = true;
            // Playing stops what played before, this entry too, then plays.
            playback.play(controls, which, bytes, order, row,
                          { seconds, mute: mute_list(), loop: looped, repeat: repeat() });
            play.textContent = 'Pause';
            play.setAttribute('aria-pressed', 'true');
            dock(entry);
        }
        // From the click itself, which lets the page make sound.
        function go(order, row, seconds = 0) {
            playback.context_now();
            state.play_clicked = performance.now();
            start(order, row, seconds);
        }
        function shown_position() {
            const shown = report_view ? report_view.shown_position() : -1;
            return shown >= 0 ? shown : from.order;
        }
        function set_loop(order) {
            looped = order;
            set_pressed(toggles.loop_pattern, order !== null);
            if (!playing()) return;
            playback.change({ loop: looped });
            playback.change({ repeat: repeat() });
        }
        const press = {
            play() {
                if (playing()) playback.stop();
                else go(from.order, from.row, from.seconds);
            },
            pause() {
                if (playing()) playback.stop();
            },
            song() {
                set_loop(null);
                go(0, 0);
            },
            pattern() {
                const position = shown_position();
                set_loop(position);
                go(position, 0);
            },
            cursor() {
                go(cursor.order, cursor.row);
            },
        };
        play.setAttribute('aria-pressed', 'false');
        play.addEventListener('click', press.play);
        for (const [way, control] of Object.entries(ways)) control.addEventListener('click', press[way]);
        for (const [name, control] of Object.entries(switches)) {
            control.addEventListener('click', () => {
                if (which === name) return;
                which = name;
                for (const [other, b] of Object.entries(switches))
                    b.setAttribute('aria-checked', String(other === name));
                if (!playing()) return;
                // The other module plays on from the same place.
                const at = playback.where() || from;
                playback.context_now();
                start(at.order, at.row);
            });
        }
        toggles.loop_pattern.addEventListener('click', () => {
            set_loop(pressed(toggles.loop_pattern) ? null : (last && playing() ? last.order :
                                                                 shown_position()));
        });
        toggles.loop_song.addEventListener('click', () => {
            set_pressed(toggles.loop_song, !pressed(toggles.loop_song));
            if (playing()) playback.change({ repeat: repeat() });
        });
        toggles.follow.addEventListener('click', () => {
            const on = !pressed(toggles.follow);
            set_pressed(toggles.follow, on);
            if (on && playing() && last && report_view) report_view.follow(last.order, last.row);
        });
        seek.addEventListener('change', () => {
            const seconds = Number(seek.value);
            if (playing()) {
                playback.context_now();
                start(0, 0, seconds);
            } else {
                from = { order: 0, row: 0, seconds };
                show_start(false);
            }
        });
        function apply_mute() {
            if (playing()) playback.change({ mute: mute_list() });
            if (report_view) report_view.redraw_channels();
        }
        state.player = {
            press: (way) => press[way](),
            // A row or an order position picked: while it plays, the grid
            // stops following it, so that it can be read; else Play starts
            // there, as the readout says.
            picked_row(order, row) {
                cursor = { order, row };
                if (playing()) {
                    set_pressed(toggles.follow, false);
                    return;
                }
                from = { order, row, seconds: 0 };
                show_start(false);
            },
            picked_other() {
                if (playing()) set_pressed(toggles.follow, false);
            },
            channel_state: (channel) => (solo === channel ? 'solo' :
                                         muted.has(channel) ? 'muted' : ''),
            toggle_mute(channel) {
                if (muted.has(channel)) muted.delete(channel);
                else muted.add(channel);
                apply_mute();
            },
            toggle_solo(channel) {
                solo = solo === channel ? null : channel;
                apply_mute();
            },
        };
        if (report_view) report_view.redraw_channels();
        show_start(false);
    }

    // With many files only the first to convert opens: an entry opens as it
    // finishes when no other is open.
    function any_open() {
        return [...entries.children].some((entry) => is_open(entry));
    }

    function add_file(file) {
        const entry = template.content.firstElementChild.cloneNode(true);
        part(entry, 'name').textContent = file.name;
        const state_line = part(entry, 'state');
        const state_text = part(entry, 'state-text');
        const job = {
            name: file.name,
            parts: parts.song | parts.kept,
            file,
            on_start: () => {
                state_text.textContent = 'Converting…';
                part(entry, 'progress').hidden = false;
            },
        };
        const state = { job, file, result: null, drawn: false, views: new Map(), urls: [] };
        entry_state.set(entry, state);
        part(entry, 'cancel').addEventListener('click', () => cancel(job));
        part(entry, 'remove').addEventListener('click', () => remove_entry(entry));
        part(entry, 'fold').addEventListener('click', () => set_open(entry, !is_open(entry)));
        // The transport is the entry's that the user turns to, unless
        // another one plays.
        const turned_to = () => {
            if (!playback.playing_controls()) dock_for(entry);
        };
        entry.addEventListener('pointerdown', turned_to);
        entry.addEventListener('focusin', turned_to);
        entries.append(entry);
        clear_line.hidden = false;
        ++counts.converting;
        const settled = () => {
            --counts.converting;
            show_counts();
        };
        const done = submit(job);
        done.then(settled, settled);
        done.then(
            (result) => {
                state_line.hidden = true;
                state.result = result;
                show_head(entry, result);
                // An entry opened while it converted is drawn now.
                if (is_open(entry)) draw_body(entry);
                if (result.status === 0) {
                    // The player starts once a file has converted, in the
                    // background, and the durations fill in as they come.
                    player_service.start();
                    show_durations(entry, state);
                }
                if (result.status !== 0 || !any_open()) set_open(entry, true);
            },
            (error) => {
                part(entry, 'progress').hidden = true;
                part(entry, 'cancel').hidden = true;
                if (error.name === 'AbortError') {
                    state_text.textContent = 'Cancelled';
                    entry.classList.add('cancelled');
                } else if (error.no_converter) {
                    state_text.textContent = 'This browser cannot run the converter.';
                    entry.classList.add('failed');
                } else {
                    state_text.textContent = 'The converter failed.';
                    entry.classList.add('failed');
                }
            });
        return entry;
    }

    // An entry leaves the list with its conversion, if it has not ended, its
    // views and the memory of its downloads. The focus goes to the next
    // entry, or the one before, or to the picker when none is left.
    const clear_line = document.getElementById('clear-line');

    function remove_entry(entry, keep_focus) {
        const state = entry_state.get(entry);
        if (state.controls && playback.playing_controls() === state.controls) playback.stop();
        cancel(state.job);
        for (const url of state.urls) URL.revokeObjectURL(url);
        state.views.clear();
        state.result = null;
        const next = entry.nextElementSibling || entry.previousElementSibling;
        entry.remove();
        if (docked === entry) dock_for(null);
        clear_line.hidden = entries.children.length === 0;
        if (keep_focus) return;
        if (next) part(next, 'fold').focus();
        else picker.focus();
    }

    document.getElementById('clear').addEventListener('click', () => {
        for (const entry of [...entries.children]) remove_entry(entry, true);
        picker.focus();
    });

    // A folder of files is listed a few at a time, so that the page answers
    // while hundreds of entries are made; they keep their order. A file
    // added to a list that holds others opens, and is brought into view,
    // unless something plays.
    const adding = [];
    const added_at_once = 16;
    let open_next = false;
    function add_files(files, skipped = []) {
        files = [...files];
        if (files.length > 0 && entries.children.length + adding.length > 0 &&
            !playback.playing_controls())
            open_next = adding.length === 0 || open_next;
        const start = adding.length === 0;
        adding.push(...files);
        counts.added += files.length;
        counts.skipped = skipped;
        show_counts();
        if (start && adding.length > 0) add_some();
    }
    function add_some() {
        for (const file of adding.splice(0, added_at_once)) {
            const entry = add_file(file);
            if (!open_next) continue;
            open_next = false;
            set_open(entry, true);
            entry.scrollIntoView({ block: 'nearest' });
        }
        if (adding.length > 0) setTimeout(add_some, 0);
    }

    // The line by the picker: how many files were added, how many are
    // converting or waiting, and the files of a folder that are not XM.
    const counts = { added: 0, converting: 0, skipped: [] };
    const added_line = document.getElementById('added');
    function show_counts() {
        let text = 'Added ' + counts.added + (counts.added === 1 ? ' file' : ' files') +
                   (counts.converting > 0 ? '; ' + counts.converting + ' converting.' : '; all done.');
        if (counts.skipped.length > 0) {
            const shown = counts.skipped.slice(0, 3).join(', ');
            text += ' Skipped ' + counts.skipped.length +
                    (counts.skipped.length === 1 ? ' file that is' : ' files that are') +
                    ' not XM: ' + shown + (counts.skipped.length > 3 ? ' and ' +
                    (counts.skipped.length - 3) + ' more' : '') + '.';
        }
        added_line.textContent = text;
        added_line.hidden = false;
    }

    picker.addEventListener('change', () => {
        add_files(picker.files);
        picker.value = '';
    });

    // --- Folders --------------------------------------------------------------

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
        add_files(found.filter((f) => is_module_name(f.file.name)).map((f) => f.file),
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
    async function add_dropped(dropped) {
        const plain = [], found = [];
        for (const { entry, file } of dropped) {
            try {
                if (entry && entry.isDirectory) await folder_files(entry, found);
                else if (file) plain.push(file);
            } catch (error) {
                // A folder that cannot be read adds what was read of it.
            }
        }
        if (plain.length > 0) add_files(plain);
        if (found.length > 0 || dropped.some(({ entry }) => entry && entry.isDirectory))
            add_folder_files(found);
    }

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
        }));
        if (dropped.some(({ entry }) => entry && entry.isDirectory)) add_dropped(dropped);
        else add_files(data.files);
    });
})();
