// The page: the script interface window.xm2ravlo, and the list of files
// converted through it. The converter runs in a Web Worker made from the
// worker's source that the page carries, so that a long conversion never
// freezes the page and cancelling one means ending its worker.
'use strict';

(() => {
    // --- The converter: one job at a time, in a worker ----------------------

    const worker_url = URL.createObjectURL(
        new Blob([document.getElementById('xm2ravlo-worker').textContent], {
            type: 'text/javascript',
        }));

    let worker = null;
    let worker_ready = null;  // resolved once the worker's module is compiled
    const queue = [];         // jobs waiting, oldest first
    let running = null;       // the job being read or converted
    let next_id = 1;
    // What a job asks of the converter, as bits (request_parts in
    // web/web_entry.cpp): the song text with its report, the kept module.
    const parts = { song: 1, kept: 2 };

    function start_worker() {
        const started = new Worker(worker_url);
        worker = started;
        worker_ready = new Promise((resolve, reject) => {
            started.onmessage = (event) => {
                if (event.data.failed) reject(new Error(event.data.failed));
                if (!event.data.ready) return;
                started.onmessage = (answer) => finish(answer.data);
                resolve();
            };
        });
        started.onerror = (event) => {
            event.preventDefault();
            worker_failed(started);
        };
    }

    // A worker that fails (out of memory, say) is replaced. The file it was
    // converting is one that the page could not hold: it gets the program's
    // line for a file that cannot be read whole.
    function worker_failed(failed) {
        if (failed !== worker) return;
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
        if (answer.result.report) answer.result.report = JSON.parse(answer.result.report);
        job.resolve(answer.result);
        pump();
    }

    async function pump() {
        if (running || queue.length === 0) return;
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
        await worker_ready;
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
            if (job.posted) {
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
    // A browser that cannot run the converter at all is told so, once.
    worker_ready.catch((error) => {
        const note = document.getElementById('no-converter');
        note.textContent = 'This browser cannot run the converter: ' + error.message;
        note.hidden = false;
    });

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
        // The row views are the page's own: the interface gives the report.
        return interface_job('convert', bytes, name, parts.song).then(
            ({ status, messages, songName, songText, report }) => {
                if (report)
                    for (const block of report.patterns) delete block.view_row;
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

    window.xm2ravlo = Object.freeze({
        ready: worker_ready.then(() => undefined),
        convert,
        keep,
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

    function show_result(entry, result) {
        const messages = part(entry, 'messages');
        messages.textContent = result.messages;
        messages.hidden = result.messages === '';
        if (result.status !== 0) {
            entry.classList.add('failed');
            return;
        }
        const link = part(entry, 'download');
        link.href = URL.createObjectURL(new Blob([result.songText], { type: 'text/plain' }));
        link.download = result.songName;
        link.textContent = 'Download ' + result.songName;
        if (result.kept) {
            const kept = part(entry, 'kept');
            kept.href = URL.createObjectURL(new Blob([result.kept], { type: 'audio/x-xm' }));
            kept.download = result.keptName;
            kept.textContent = 'Download ' + result.keptName;
            part(entry, 'kept-line').hidden = false;
        } else if (result.keptError) {
            const error = part(entry, 'kept-error');
            error.textContent = result.keptError;
            error.hidden = false;
        }
        const view = part(entry, 'song');
        if (result.songText.length > shown_characters) {
            const cut = result.songText.lastIndexOf('\n', shown_characters) + 1;
            view.textContent = result.songText.slice(0, cut);
            part(entry, 'cut').hidden = false;
        } else {
            view.textContent = result.songText;
        }
        part(entry, 'copy').addEventListener('click', () => copy_song(result.songText, entry));
        part(entry, 'result').hidden = false;
        if (result.report) show_report(part(entry, 'report'), result.report, result.views);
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

    function add_file(file) {
        const entry = template.content.firstElementChild.cloneNode(true);
        part(entry, 'name').textContent = file.name;
        const state = part(entry, 'state');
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
        part(entry, 'cancel').addEventListener('click', () => cancel(job));
        entries.append(entry);
        submit(job).then(
            (result) => {
                state.hidden = true;
                show_result(entry, result);
            },
            (error) => {
                part(entry, 'progress').hidden = true;
                part(entry, 'cancel').hidden = true;
                if (error.name === 'AbortError') {
                    state_text.textContent = 'Cancelled';
                    entry.classList.add('cancelled');
                } else {
                    state_text.textContent = 'The converter failed.';
                    entry.classList.add('failed');
                }
            });
    }

    function add_files(files) {
        for (const file of files) add_file(file);
    }

    picker.addEventListener('change', () => {
        add_files(picker.files);
        picker.value = '';
    });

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
        if (event.dataTransfer) add_files(event.dataTransfer.files);
    });
})();
