// A save of a watched file, or the same file added again: its new bytes
// converted and drawn over the entry's old result, keeping its place, with
// the line of what changed. A tracker writes a module in several steps,
// and a file cut short inside its instruments still converts, so a save
// of a watched file is taken in only once it holds still; if it then does
// not convert, the last version that converted stays, with its downloads,
// its view and its sound.

import { ends_inside_instruments, grouped, hex, list_of, loss_kinds } from './words.js';
import { parts, submit } from './converter.js';
import { same_bytes } from './watch.js';

// A save is taken in once two reads this far apart give the same bytes.
const still_ms = 300;
// A file whose last version was whole and which now ends inside its
// instruments or samples is most likely still being written: it must hold
// still this long before it is taken in.
const cut_still_ms = 1000;
// A file that cannot be read this many times running is taken as it was
// last read.
const unreadable_reads = 20;
// The same bytes told of again within this long after they were taken in
// are the same save, seen twice.
const same_save_ms = 2000;

function pause(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// bytes once the file holds still: read again ms later until a read gives
// the bytes read before it. Null once the entry is removed.
async function held_still(entry, bytes, read_again, ms) {
    for (let unreadable = 0; unreadable < unreadable_reads;) {
        await pause(ms);
        if (entry.removed) return null;
        const again = await read_again();
        if (entry.removed) return null;
        if (!again) {
            ++unreadable;  // a save between its steps: read again
            continue;
        }
        unreadable = 0;
        if (same_bytes(again, bytes)) return bytes;
        bytes = again;
    }
    return bytes;
}

function cut_short(result) {
    return Boolean(result && result.status === 0 && result.report &&
                   ends_inside_instruments(result.report));
}

// The song text's blocks by pattern number: the lines under each
// pattern's label (.p00, .p01, ...), up to the next label.
function song_blocks(text) {
    const blocks = new Map();
    const label = /^\.p([0-9a-f]+)$/gm;
    let number = null, from = 0;
    for (let found = label.exec(text); ; found = label.exec(text)) {
        if (number !== null) blocks.set(number, text.slice(from, found ? found.index : text.length));
        if (!found) break;
        number = parseInt(found[1], 16);
        from = found.index + found[0].length;
    }
    return blocks;
}

// What changed in the order list: two positions swapped, the song's
// length, the restart position, or else that it changed.
function order_changes(before, after) {
    const words = [];
    const was = before.order, is = after.order;
    if (was.length !== is.length) {
        words.push('song length ' + was.length + ' → ' + is.length + ' positions');
    } else {
        const moved = was.map((number, i) => i).filter((i) => was[i] !== is[i]);
        if (moved.length === 2 && was[moved[0]] === is[moved[1]] && was[moved[1]] === is[moved[0]])
            words.push('order positions ' + hex(moved[0]) + ' and ' + hex(moved[1]) + ' swapped');
        else if (moved.length > 0)
            words.push('order list changed at ' + (moved.length === 1 ? 'position ' : 'positions ') +
                       list_of(moved.slice(0, 8).map((i) => hex(i))) +
                       (moved.length > 8 ? ' and ' + (moved.length - 8) + ' more' : ''));
    }
    if (before.restart_position !== after.restart_position) {
        words.push('restart position ' + hex(before.restart_position) + ' → ' +
                   hex(after.restart_position));
    }
    return words;
}

// The patterns whose speed, as the player plays it, changed.
function speed_changes(before, after) {
    const speeds = new Map(before.patterns.map((block) => [block.number, block.speed]));
    return after.patterns.filter((block) => speeds.has(block.number) &&
                                            speeds.get(block.number) !== block.speed)
        .map((block) => 'speed of pattern ' + hex(block.number) + ' ' +
                        speeds.get(block.number) + ' → ' + block.speed);
}

// What changed from one result to the next: the order list, each kind
// whose count changed, the speeds, the song text's size, and the patterns
// whose block changed. Gives { words, patterns }, patterns a Set of their
// numbers.
export function what_changed(before, after) {
    const patterns = new Set();
    if (after.status !== 0) return { words: 'it does not convert', patterns };
    if (before.status !== 0) return { words: 'it converts now', patterns };
    const words = order_changes(before.report, after.report);
    for (const [name, kind] of loss_kinds) {
        const was = before.report.losses[name] || 0, is = after.report.losses[name] || 0;
        if (was === is) continue;
        words.push(kind.charAt(0).toLowerCase() + kind.slice(1) + ' ' + grouped(was) + ' → ' +
                   grouped(is));
    }
    words.push(...speed_changes(before.report, after.report));
    if (before.report.bytes !== after.report.bytes) {
        words.push('song text ' + grouped(before.report.bytes) + ' → ' +
                   grouped(after.report.bytes) + ' bytes');
    }
    const old_blocks = song_blocks(before.songText);
    for (const [number, block] of song_blocks(after.songText))
        if (old_blocks.get(number) !== block) patterns.add(number);
    const numbers = [...patterns].sort((a, b) => a - b).map((n) => hex(n));
    const shown = numbers.length > 8 ? numbers.slice(0, 7).concat(
        [(numbers.length - 7) + ' more']) : numbers;
    if (numbers.length > 0)
        words.push((numbers.length === 1 ? 'pattern ' : 'patterns ') + list_of(shown) + ' changed');
    if (words.length === 0) {
        words.push(before.songText === after.songText ? 'the song text is the same' :
                   'the song text changed');
    }
    return { words: words.join('; '), patterns };
}

export function clock_time(date) {
    return [date.getHours(), date.getMinutes(), date.getSeconds()]
        .map((n) => String(n).padStart(2, '0')).join(':');
}

function convert(name, bytes) {
    return submit({ name, parts: parts.song | parts.kept, bytes: bytes.slice() })
        .catch(() => null);
}

// Converts one save and draws it, or keeps what was shown. A watched
// file's save waits until the file holds still (read_again reads it
// again); a file added again is taken as it is. Gives the bytes converted
// last, or null once the entry is removed.
async function take(entry, bytes, read_again, asked, label) {
    const waits = read_again && !asked;
    if (waits) bytes = await held_still(entry, bytes, read_again, still_ms);
    if (bytes === null) return null;
    // Back to the bytes last taken in, once it holds still: no change.
    if (waits && same_bytes(bytes, entry.taken)) return bytes;
    let result = await convert(entry.name, bytes);
    if (entry.removed) return null;
    const was_whole = entry.result && entry.result.status === 0 && !cut_short(entry.result);
    while (waits && was_whole && cut_short(result)) {
        const later = await held_still(entry, bytes, read_again, cut_still_ms);
        if (later === null) return null;
        if (later === bytes) break;  // still for a second: it is cut short indeed
        bytes = later;
        result = await convert(entry.name, bytes);
        if (entry.removed) return null;
    }
    const good = entry.result && entry.result.status === 0;
    if (!result || (result.status !== 0 && good)) {
        await entry.in_place(() => entry.say_disk('The file on disk does not convert now' +
            (result ? ': ' + result.messages.split('\n')[0] : ': the converter failed') +
            (good ? '. The page keeps the last version that converted, and converts the file ' +
                    'again at its next change.' :
                    '. The page converts the file again at its next change.')));
        return bytes;
    }
    // The bytes last taken in, added again: no change.
    const same = same_bytes(bytes, entry.taken);
    const changes = entry.result ? what_changed(entry.result, result) : null;
    if (changes && same) changes.words = 'no change';
    entry.changed(changes ? changes.patterns : new Set());
    await entry.in_place(async () => {
        entry.say_disk(null);
        entry.say_saved(label + ' at ' + clock_time(new Date()) +
                        (changes ? ': ' + changes.words + '.' : '.'));
        await entry.draw_again(result, bytes);
    });
    if (entry.on_saved) entry.on_saved();
    return bytes;
}

// Each entry's saves: the one being taken in, and the one that came after.
const queues = new WeakMap();

// The new bytes of an entry's file: converted in turn, after its first
// conversion and any save before, the latest save only once it comes to
// its turn. read_again() reads the file again, for a save caught halfway.
// asked: the user added the file again, which is taken in even when its
// bytes are the same. label: what the line calls it ("Saved").
export function saved(entry, bytes, read_again, asked = false, label = 'Saved') {
    if (!queues.has(entry)) queues.set(entry, { saving: null, next: null });
    const queue = queues.get(entry);
    queue.next = { bytes, read_again, asked, label };
    if (queue.saving) return queue.saving;
    queue.saving = (async () => {
        await entry.first.catch(() => {});
        while (queue.next && !entry.removed) {
            const next = queue.next;
            queue.next = null;
            // The bytes last converted, seen again: a save read again after
            // a moment and then told of says nothing more; a later save of
            // the same bytes says that nothing changed.
            if (!next.asked && same_bytes(next.bytes, entry.taken)) {
                if (performance.now() - entry.taken_at > same_save_ms) {
                    await entry.in_place(() => entry.say_saved(next.label + ' at ' +
                                                              clock_time(new Date()) + ': no change.'));
                }
                continue;
            }
            const taken = await take(entry, next.bytes, next.read_again, next.asked, next.label);
            if (taken) entry.took(taken);
        }
        queue.saving = null;
    })();
    return queue.saving;
}
