// The transport: one for the page, the playing or open entry's, fixed at
// the bottom of the window, with the three ways to play, the switch, the
// readout and slider, the loops, Follow, and each channel's Mute and Solo.

import { hex } from './words.js';
import { clock } from './player.js';
import { playback, player_service } from './converter.js';
import { wav_bytes } from './wav.js';
import { is_open, part, player_off } from './entry_parts.js';

// Each entry's transport, by the entry's element: { player, source }, the
// player that attach_player gives and the source it was given.
const transports = new Map();

// One transport for the page, at the bottom of the window: the playing
// entry's, or else the last one opened. The page leaves room for it.
let docked = null;  // the element of the entry whose transport shows
// The room is padding below the page, and scroll padding, so that what
// is scrolled into view (the focus, a picked place) is not under it: the
// bar's height, and its note's above it when it has one.
function leave_room() {
    let height = '';
    if (docked) {
        const note = part(docked, 'player-note');
        height = part(docked, 'player').getBoundingClientRect().height +
                 (note.hidden ? 0 : note.getBoundingClientRect().height) + 'px';
    }
    document.body.style.paddingBottom = height;
    document.documentElement.style.scrollPaddingBottom = height;
}
const room = new ResizeObserver(leave_room);
function dock(entry) {
    if (docked === entry) return;
    if (docked) {
        part(docked, 'player').classList.remove('docked');
        room.unobserve(part(docked, 'player'));
        room.unobserve(part(docked, 'player-note'));
    }
    docked = entry;
    if (entry) {
        part(entry, 'player').classList.add('docked');
        room.observe(part(entry, 'player'));
        room.observe(part(entry, 'player-note'));
    }
    leave_room();
}
// Whose transport shows: the playing entry's, else this one's if it is
// open, else another open one's.
export function dock_for(entry) {
    for (const [element, { player }] of transports)
        if (player.playing()) return dock(element);
    const shown = (element) => transports.has(element) && is_open(element) &&
                               transports.get(element).source.shown();
    if (entry && shown(entry)) return dock(entry);
    // The last in the list that is open.
    const open = [...transports.keys()].filter(shown).sort(
        (a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
    dock(open.length > 0 ? open[open.length - 1] : null);
}

// An entry that leaves the list takes its transport with it.
export function detach_player(entry) {
    transports.delete(entry);
    if (docked === entry) dock_for(null);
}

// The keys of the three ways to play, as Impulse Tracker and Schism
// Tracker have them, for the transport that shows.
// F8 starts and stops, as Space does from the grid and the transport.
const transport_keys = { F5: 'song', F6: 'pattern', F7: 'cursor', F8: 'play' };
// Space is a button's own where a button has the focus, the slider's own
// too, and the page's scrolling elsewhere: it plays from the grid's cells
// and from the bar itself.
function space_plays(target) {
    if (!(target instanceof Element) || !docked) return false;
    if (target.closest('button, input, select, textarea, summary, a')) return false;
    return Boolean(target.closest('.grid tbody') || target.closest('.player.docked'));
}
document.addEventListener('keydown', (event) => {
    const way = event.key === ' ' && space_plays(event.target) ? 'play' : transport_keys[event.key];
    if (!way || !docked || event.altKey || event.ctrlKey || event.metaKey) return;
    const transport = transports.get(docked);
    if (!transport) return;
    event.preventDefault();
    transport.player.press(way);
});

// Seconds as the readout shows them, never past the song's end.
function clock_within(seconds, total) {
    return clock(total !== null ? Math.min(seconds, total) : seconds);
}

// Play and Pause; the song, the pattern looped and from the cursor;
// Original and Kept; the readout and the position slider; Loop pattern,
// Loop song and Follow; each channel's Mute and Solo. entry is the entry's
// element, whose transport's controls these are; source is what the
// transport is given of the entry (entries.js): name(), shown(),
// original() and kept() (the bytes), order_length(), durations(),
// keep_url(url), and grid, the report's pattern view that it moves. Gives
// the player that the report and the keys reach it by.
export function attach_player(entry, source) {
    const el = (name) => part(entry, name);
    const play = el('play');
    const readout = el('readout');
    const note = el('player-note');
    const seek = el('seek');
    const ways = { song: el('play-song'), pattern: el('play-pattern'), cursor: el('play-cursor') };
    const toggles = { loop_pattern: el('loop-pattern'), loop_song: el('loop-song'),
                      follow: el('follow') };
    const switches = { original: el('play-original'), kept: el('play-kept') };
    el('player-name').textContent = source.name();
    if (!source.kept()) switches.kept.disabled = true;
    if (typeof WebAssembly !== 'object') {
        for (const control of [play, seek, ...Object.values(ways), ...Object.values(toggles),
                               ...Object.values(switches)])
            control.disabled = true;
        note.textContent = player_off;
        note.hidden = false;
        transports.set(entry, { player: silent_player, source });
        return silent_player;
    }
    const grid = source.grid;
    const pressed = (toggle) => toggle.getAttribute('aria-pressed') === 'true';
    const set_pressed = (toggle, on) => toggle.setAttribute('aria-pressed', String(on));
    let which = 'original';
    let from = { order: 0, row: 0, seconds: 0 };  // where Play starts
    let cursor = { order: 0, row: 0 };             // the grid's cursor, for From cursor
    let last = null;                               // where it last played
    let looped = null;                             // the order position looped
    const muted = new Set();
    let solo = null;
    const total = () => (source.durations() ? source.durations()[which] : null);
    // The slider spans the song as soon as its length is known.
    function set_range() {
        const whole = total();
        if (whole !== null && seek.max !== String(whole)) seek.max = String(whole);
    }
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
        stopped(at_end, restarting) {
            // Played again at once (a switch, a seek, F7): the button and
            // the readout stay as they are until the new place comes.
            if (restarting) return;
            play.textContent = 'Play';
            play.setAttribute('aria-pressed', 'false');
            grid.unfollow();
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
            // The player's seconds go on past the end when the song loops:
            // each time round counts from the start again.
            const seconds = whole ? at.seconds % whole : at.seconds;
            readout.textContent = 'Position ' + hex(at.order) + ' · Pattern ' + hex(at.pattern) +
                ' · Row ' + hex(at.row) + ' · ' + clock_within(seconds, whole) +
                (whole !== null ? ' of ' + clock(whole) : '');
            set_range();
            if (whole !== null && document.activeElement !== seek) seek.value = String(seconds);
            // The playing row is marked only where it plays; the grid
            // moves to it only while it follows.
            if (pressed(toggles.follow)) grid.follow(at.order, at.row);
            else grid.mark_playing(at.order, at.row);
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
    async function start(order, row, seconds = 0) {
        const bytes = which === 'kept' ? source.kept() : await source.original();
        note.hidden = true;
        // Playing stops what played before, this entry too, then plays.
        playback.play(controls, which, bytes, order, row,
                      { seconds, mute: mute_list(), loop: looped, repeat: repeat() });
        play.textContent = 'Pause';
        play.setAttribute('aria-pressed', 'true');
        dock(entry);
        bring_grid_into_view();
    }
    // Play brings the grid into view when none of it is on screen.
    function bring_grid_into_view() {
        const box = part(entry, 'report').querySelector('.grid-box');
        if (!box) return;
        const at = box.getBoundingClientRect();
        const bar = part(entry, 'player').getBoundingClientRect();
        if (at.bottom <= 0 || at.top >= bar.top) box.scrollIntoView({ block: 'center' });
    }
    // From the click itself, which lets the page make sound.
    function go(order, row, seconds = 0) {
        playback.context_now();
        start(order, row, seconds);
    }
    function shown_position() {
        const shown = grid.shown_position();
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
    function choose(name) {
        which = name;
        for (const [other, b] of Object.entries(switches))
            b.setAttribute('aria-checked', String(other === name));
        set_range();
    }
    for (const [name, control] of Object.entries(switches)) {
        control.addEventListener('click', () => {
            if (which === name) return;
            choose(name);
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
        if (on && playing() && last) grid.follow(last.order, last.row);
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
        grid.redraw_channels();
    }
    const player = {
        playing,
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
        // An order position picked: while it plays, the playing moves
        // there, as a tracker's order list moves it; else Play starts there.
        picked_position(order) {
            cursor = { order, row: 0 };
            if (playing()) {
                playback.context_now();
                start(order, 0);
                return;
            }
            from = { order, row: 0, seconds: 0 };
            show_start(false);
        },
        channel_silent: (channel) => (solo !== null ? channel !== solo : muted.has(channel)),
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
        durations_known: set_range,
        // A save brought a new result: the switch, the slider and the
        // channels follow it, and what plays goes on in the new module at
        // the same place, or from the start where that place is gone.
        replaced() {
            el('wav-file').hidden = true;  // the old version's
            switches.kept.disabled = !source.kept();
            if (!source.kept() && which === 'kept') choose('original');
            const length = source.order_length();
            const gone = (order) => length !== null && order >= length;
            if (looped !== null && gone(looped)) set_loop(null);
            set_range();
            grid.redraw_channels();
            const at = playing() ? playback.where() || from : from;
            const say_gone = () => {
                note.textContent = 'Position ' + hex(at.order) + ' is not in the saved song: ' +
                                   (playing() ? 'playing from the start.' : 'Play starts at the start.');
                note.hidden = false;
            };
            if (playing()) {
                if (gone(at.order)) start(0, 0).then(say_gone);
                else start(at.order, at.row);
            } else if (gone(at.order)) {
                from = { order: 0, row: 0, seconds: 0 };
                show_start(false);
                say_gone();
            }
        },
    };
    set_range();
    grid.redraw_channels();
    remember_choices(toggles, switches);
    offer_wav(entry, source, () => which, mute_list, total);
    show_start(false);
    transports.set(entry, { player, source });
    return player;
}

// The player of a page that cannot play (WebAssembly off): its controls
// are off, and it hears nothing.
const silent_player = {
    playing: () => false,
    press() {},
    picked_row() {},
    picked_other() {},
    picked_position() {},
    channel_silent: () => false,
    channel_state: () => '',
    toggle_mute() {},
    toggle_solo() {},
    durations_known() {},
    replaced() {},
};

// Save as WAV: the module that the switch names, its whole length once,
// as it sounds with the channels muted or soloed, through the same render
// that the tests hold to native libopenmpt.
const wav_rate = 48000;
function offer_wav(entry, source, which, mute_list, total) {
    const save = part(entry, 'wav');
    const line = part(entry, 'wav-line');
    const file = part(entry, 'wav-file');
    save.hidden = false;
    save.addEventListener('click', async () => {
        const seconds = total();
        if (seconds === null) {
            line.textContent = 'The player does not know the song\u2019s length yet: try again in a moment.';
            return;
        }
        const kept = which() === 'kept';
        save.disabled = true;
        line.textContent = 'Rendering ' + clock(seconds) + ' of the ' +
                           (kept ? 'kept module' : 'original') + '\u2026';
        try {
            const bytes = kept ? source.kept() : await source.original();
            const samples = await player_service.render(bytes, { seconds, mute: mute_list() });
            const name = source.name().replace(/\.xm$/i, '') + (kept ? '.kept' : '') + '.wav';
            if (file.href) URL.revokeObjectURL(file.href);
            const url = URL.createObjectURL(new Blob([wav_bytes(samples, wav_rate)],
                                                     { type: 'audio/wav' }));
            source.keep_url(url);
            file.href = url;
            file.download = name;
            file.textContent = 'Download ' + name;
            file.hidden = false;
            line.textContent = '';
            file.click();
        } catch (error) {
            line.textContent = 'The player cannot render this module: ' + error.message;
        } finally {
            save.disabled = false;
        }
    });
}

// Follow, Loop song and Original or Kept, as they were last set, kept
// between visits in the browser's storage for the page (a page opened
// from disk has one too); where the browser keeps none, they start as
// the page gives them.
const choices_key = 'xm2ravlo.transport';
function stored_choices() {
    try {
        return JSON.parse(localStorage.getItem(choices_key)) || {};
    } catch (error) {
        return {};
    }
}
function remember_choices(toggles, switches) {
    const stored = stored_choices();
    const store = () => {
        try {
            localStorage.setItem(choices_key, JSON.stringify({
                follow: toggles.follow.getAttribute('aria-pressed') === 'true',
                loop_song: toggles.loop_song.getAttribute('aria-pressed') === 'true',
                kept: switches.kept.getAttribute('aria-checked') === 'true',
            }));
        } catch (error) { /* no storage: nothing kept */ }
    };
    if (typeof stored.follow === 'boolean' &&
        (toggles.follow.getAttribute('aria-pressed') === 'true') !== stored.follow)
        toggles.follow.click();
    if (typeof stored.loop_song === 'boolean' &&
        (toggles.loop_song.getAttribute('aria-pressed') === 'true') !== stored.loop_song)
        toggles.loop_song.click();
    if (stored.kept === true && !switches.kept.disabled) switches.kept.click();
    for (const control of [toggles.follow, toggles.loop_song, switches.original, switches.kept])
        control.addEventListener('click', store);
}
