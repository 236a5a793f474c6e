// How an entry is drawn: its head line, what is drawn when it is first
// opened (the downloads, the summary, the report and the song text), what
// is drawn over it when a save brings a new result, and the durations in
// its head. Each function is handed the entry (entry.js).

import { byte_count, ends_inside_instruments, grouped } from './words.js';
import { show_messages } from './messages.js';
import { show_report } from './report_view.js';
import { clock } from './player.js';
import { converter_idle, read_places } from './converter.js';
import { view_of } from './views.js';
import { player_service } from './playing.js';
import { player_off } from './entry_parts.js';
import { attach_player, dock_for } from './transport.js';
import { show_fix_part } from './fix_part.js';

export const picker = document.getElementById('files');
export const template = document.getElementById('entry-template');

// The song text view holds at most this much; the download holds all.
const shown_characters = 1 << 20;

function download_url(entry, data, type) {
    const url = URL.createObjectURL(new Blob([data], { type }));
    entry.urls.push(url);
    return url;
}

// An entry folds to its head line: its name, its result, its places.
export function set_open(entry, open) {
    const fold = entry.part('fold');
    fold.setAttribute('aria-expanded', String(open));
    entry.part('body').hidden = !open;
    entry.element.classList.toggle('folded', !open);
    if (open) draw_body(entry);
    dock_for(entry.element);
}

function plural(count, word) {
    return grouped(count) + ' ' + word + (count === 1 ? '' : 's');
}

// The head line of a finished conversion, drawn for every entry.
export function show_head(entry, result) {
    const line = entry.part('summary-result');
    entry.element.classList.toggle('failed', result.status !== 0);
    if (result.status !== 0) {
        line.textContent = result.messages.split('\n')[0];
        return;
    }
    const warnings = result.messages.split('\n').filter((l) => l !== '').length;
    const total = result.report ? result.report.places_total : 0;
    const report = result.report;
    const cut_short = report && ends_inside_instruments(report);
    line.textContent = 'Converted' + (warnings ? ' · ' + plural(warnings, 'warning') : '') +
        (report ? ' · ' + (total ? plural(total, 'change') : 'no changes') : '') +
        (cut_short ? ' · the file ends inside its instruments' : '');
}

// Everything else is drawn when the entry is first opened, and drawn again
// over the old when a save brings a new result (draw_again): the parts
// keep their places, and what hears the user is wired once and reads the
// result that is shown.
export function draw_body(entry) {
    if (!entry.result || entry.drawn) return;
    entry.drawn_with(null);
    if (!entry.wired) wire_body(entry);
    const result = entry.result;
    show_messages(entry.part('messages'), result);
    entry.part('result').hidden = result.status !== 0;
    if (result.status !== 0) return;
    const link = entry.part('download');
    link.href = download_url(entry, result.songText, 'text/plain');
    link.download = result.songName;
    link.textContent = 'Download ' + result.songName;
    const kept = entry.part('kept');
    kept.hidden = !result.kept;
    entry.part('kept-line').hidden = !result.kept;
    if (result.kept) {
        kept.href = download_url(entry, result.kept, 'audio/x-xm');
        kept.download = result.keptName;
        kept.textContent = 'Download ' + result.keptName;
    }
    const compact = entry.part('compact');
    compact.hidden = !(result.compactName && result.report);
    if (!compact.hidden) {
        compact.href = download_url(entry, result.compactText, 'text/plain');
        compact.download = result.compactName;
        compact.textContent = 'Download ' + result.compactName + ': ' +
            byte_count(result.report.compact_bytes) + ' instead of ' +
            grouped(result.report.bytes);
    }
    // A fixed module's entry downloads the module itself.
    const module_link = entry.part('module');
    module_link.hidden = !entry.fixed_of;
    if (entry.fixed_of) {
        const file = entry.file;
        file.arrayBuffer().then((bytes) => {
            if (entry.file !== file) return;
            module_link.href = download_url(entry, new Uint8Array(bytes), 'audio/x-xm');
            module_link.download = entry.name;
            module_link.textContent = 'Download ' + entry.name;
        });
    }
    entry.part('kept-error').hidden = true;
    if (!result.kept && result.keptError) {
        show_messages(entry.part('kept-error'), { status: -1, messages: result.keptError,
                                                   problem: result.tooLarge >= 0 ?
                                                       'too_large_to_keep' : 'cannot_write',
                                                   tooLarge: result.tooLarge });
    }
    let lines = 0;
    for (let at = result.songText.indexOf('\n'); at >= 0; at = result.songText.indexOf('\n', at + 1))
        ++lines;
    entry.part('song-summary').textContent = 'Song text (' + plural(lines, 'line') + ')';
    entry.part('song').textContent = '';
    entry.part('cut').hidden = true;
    show_song_text(entry);
    if (result.report) {
        result.report.places = read_places(result.places);
        entry.drawn_with(show_report(entry.part('report'), result.report,
                                     (number) => entry.pattern_view(number), report_hooks(entry)));
    } else {
        entry.part('report').replaceChildren();
    }
    const fix = entry.part('fix');
    if (result.report) {
        show_fix_part(fix, entry);
    } else {
        fix.hidden = true;
        fix.replaceChildren();
    }
    if (entry.player) entry.player.replaced();
    else entry.attach(attach_player(entry.element, player_source(entry)));
    dock_for(entry.element);
}

// What the report hears from the player, and tells it: the places
// picked, and each channel's Mute and Solo.
function report_hooks(entry) {
    const player = () => entry.player;
    return {
        position: (position) => player() && player().picked_position(position),
        row: (position, row) => position >= 0 && player() && player().picked_row(position, row),
        picked: () => player() && player().picked_other(),
        changed: entry.changed_patterns,
        view_before: (number) => (entry.file_before ? view_of(entry.file_before, number) :
                                  Promise.resolve(null)),
        channels: {
            state: (channel) => (player() ? player().channel_state(channel) : ''),
            silent: (channel) => (player() ? player().channel_silent(channel) : false),
            in_kept: (channel) => (player() ? player().channel_in_kept(channel) : true),
            kept: () => (player() ? player().kept_playing() : false),
            mute: (channel) => player() && player().toggle_mute(channel),
            solo: (channel) => player() && player().toggle_solo(channel),
        },
    };
}

// What the transport is given of the entry: what it plays, how long that
// lasts, the report's grid that it moves, and where its WAV's URL is kept.
function player_source(entry) {
    const grid = (call) => entry.report_view && call(entry.report_view);
    return {
        name: () => entry.name,
        open: () => entry.is_open(),
        shown: () => entry.drawn && entry.result !== null && entry.result.status === 0,
        original: async () => new Uint8Array(await entry.file.arrayBuffer()),
        kept: () => entry.result.kept,
        order_length: () => (entry.result.report ? entry.result.report.order.length : null),
        durations: () => entry.durations,
        keep_url: (url) => entry.urls.push(url),
        grid: {
            follow: (order, row) => grid((view) => view.follow(order, row)),
            mark_playing: (order, row) => grid((view) => view.mark_playing(order, row)),
            unfollow: () => grid((view) => view.unfollow()),
            redraw_channels: () => grid((view) => view.redraw_channels()),
            shown_position: () => (entry.report_view ? entry.report_view.shown_position() : -1),
        },
    };
}

// The song text's view, filled when it is first unfolded.
function show_song_text(entry) {
    const view = entry.part('song');
    const text = entry.result.songText;
    if (!entry.part('song-fold').open || view.textContent !== '') return;
    if (text.length > shown_characters) {
        const cut = text.lastIndexOf('\n', shown_characters) + 1;
        view.textContent = text.slice(0, cut);
        entry.part('cut').hidden = false;
    } else {
        view.textContent = text;
    }
}

function wire_body(entry) {
    entry.body_wired();
    entry.part('song-fold').addEventListener('toggle', () => show_song_text(entry));
    entry.part('copy').addEventListener('click', () => copy_song(entry.result.songText, entry));
}

// What the user looks at stays where it is on screen while the entry is
// drawn again: the grid, else the report, measured before and put back
// after, when it was in view or above it (Chromium and Firefox anchor the
// scroll themselves; WebKit does not).
export function hold_in_view(entry) {
    const anchor = () => entry.part('report').querySelector('.grid-box') || entry.part('report');
    const top = anchor().getBoundingClientRect().top;
    return () => {
        if (top >= window.innerHeight) return;
        const moved = anchor().getBoundingClientRect().top - top;
        if (moved) window.scrollBy(0, moved);
    };
}

// A new result drawn over the entry's old one, keeping its place: the
// places listed, the pattern shown, the grid's cursor and scroll, and the
// transport's state (which keeps its own). The old downloads are freed once the new ones
// are drawn.
export async function draw_again(entry, result, file) {
    const place = entry.report_view ? entry.report_view.place() : null;
    const report_box = entry.part('report');
    const old_urls = entry.urls.splice(0);
    // The report keeps its height until the pattern shown is drawn again,
    // so that nothing below it moves meanwhile.
    report_box.style.minHeight = report_box.getBoundingClientRect().height + 'px';
    const drawn = entry.drawn;
    // The version before, whose pattern views the cells that changed are
    // found by, stays beside it.
    entry.show_version(result, file);
    show_head(entry, result);
    if (drawn || entry.is_open()) draw_body(entry);
    for (const url of old_urls) URL.revokeObjectURL(url);
    if (place && entry.report_view) await entry.report_view.restore(place);
    report_box.style.minHeight = '';
    if (result.status === 0) show_durations(entry);
}

async function copy_song(text, entry) {
    const note = entry.part('copied');
    try {
        await navigator.clipboard.writeText(text);
        note.textContent = 'Copied.';
    } catch (error) {
        note.textContent = 'The browser did not allow copying.';
    }
}

// The causes that the report gives for the durations to differ.
function duration_causes(report) {
    const causes = [];
    const flow = report.losses.flow_effect_dropped;
    const speed = report.losses.speed_differs;
    if (flow) causes.push(flow === 1 ? 'its one jump, break, loop or delay is dropped' :
                          'its ' + grouped(flow) + ' jumps, breaks, loops and delays are dropped');
    if (speed) causes.push(grouped(speed) + (speed === 1 ? ' row plays' : ' rows play') +
                           ' at another speed');
    return causes;
}

// Durations are worked out one entry at a time, each once the converter is
// idle. Each copies its module twice to hand it to the player's worker: a
// folder's entries, all waiting for the same idle moment, would otherwise
// copy every module of the folder in one task of the page's thread.
let durations_turn = Promise.resolve();
function in_turn(work) {
    const turn = durations_turn.then(work);
    durations_turn = turn.catch(() => {});
    return turn;
}

// The durations in the entry's head, once the player has them: in a
// tracker, and as the player keeps it; where they differ by more than
// 5 %, the causes that the report gives. Both lines take their place at
// once, so that nothing moves under the pointer when the durations come;
// a result without a kept module, which cannot play, has neither, so that
// an earlier version's do not stay.
export async function show_durations(entry) {
    const line = entry.part('durations');
    const why = entry.part('causes');
    const result = entry.result;
    line.hidden = !result.kept;
    why.hidden = true;
    entry.part('to-fix-line').hidden = true;
    if (!result.kept) return;
    if (typeof WebAssembly !== 'object') {
        line.textContent = player_off;
        return;
    }
    const causes = result.report ? duration_causes(result.report) : [];
    line.textContent = 'Durations: being worked out…';
    if (causes.length > 0) {
        why.hidden = false;
        why.textContent = 'Whether they differ, and why: being worked out…';
        // The fix part, which can take the causes out, is a click away.
        entry.part('to-fix-line').hidden = Boolean(entry.fixed_of);
    }
    let original, kept;
    try {
        const known = await in_turn(async () => {
            await converter_idle();
            if (entry.result !== result) return null;  // removed or saved anew meanwhile
            return [await player_service.duration(new Uint8Array(await entry.file.arrayBuffer())),
                    await player_service.duration(result.kept)];
        });
        if (!known) return;
        [original, kept] = known;
    } catch (error) {
        line.textContent = 'Durations: the player cannot tell (' + error.message + ').';
        why.hidden = true;
        return;
    }
    if (entry.result !== result) return;  // removed or saved anew meanwhile
    entry.durations_known({ original, kept });
    if (entry.player) entry.player.durations_known();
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
