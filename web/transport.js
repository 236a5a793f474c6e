// The transport: one for the page, the playing or open entry's, fixed at
// the bottom of the window, with the three ways to play, the switch, the
// readout and slider, the loops, Follow, and each channel's Mute and Solo.

import { hex } from './words.js';
import { clock } from './player.js';
import { playback } from './playing.js';
import { part, player_off } from './entry_parts.js';
import { make_readout } from './transport_readout.js';
import { make_channels } from './transport_channels.js';
import { offer_wav } from './save_wav.js';
import { remember_choices } from './transport_choices.js';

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
    const shown = (element) => transports.has(element) && transports.get(element).source.open() &&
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

// Play and Pause; the song, the pattern looped and from the cursor;
// Original and Kept; the readout and the position slider; Loop pattern,
// Loop song and Follow; each channel's Mute and Solo. entry is the entry's
// element, whose transport's controls these are; source is what the
// transport is given of the entry (entries.js): name(), open(), shown(),
// original() and kept() (the bytes), order_length(), durations(),
// keep_url(url), and grid, the report's pattern view that it moves. Gives
// the player that the report and the keys reach it by.
export function attach_player(entry, source) {
    const el = (name) => part(entry, name);
    const t = {
        entry, source, grid: source.grid,
        play: el('play'), note: el('player-note'), seek: el('seek'),
        ways: { song: el('play-song'), pattern: el('play-pattern'), cursor: el('play-cursor') },
        toggles: { loop_pattern: el('loop-pattern'), loop_song: el('loop-song'),
                   follow: el('follow') },
        switches: { original: el('play-original'), kept: el('play-kept') },
        which: 'original',                  // the module that the switch names
        from: { order: 0, row: 0, seconds: 0 },  // where Play starts
        cursor: { order: 0, row: 0 },       // the grid's cursor, for From cursor
        last: null,                         // where it last played
        looped: null,                       // the order position looped
        channels: make_channels(),
        controls: null,                     // what the player tells (player.js)
    };
    el('player-name').textContent = source.name();
    el('player-name').title = source.name();
    if (!source.kept()) t.switches.kept.disabled = true;
    if (typeof WebAssembly !== 'object') {
        for (const control of [t.play, t.seek, ...Object.values(t.ways),
                               ...Object.values(t.toggles), ...Object.values(t.switches)])
            control.disabled = true;
        t.note.textContent = player_off;
        t.note.hidden = false;
        transports.set(entry, { player: silent_player, source });
        return silent_player;
    }
    t.readout = make_readout(el('readout'), t.seek, () => total(t));
    t.controls = controls_of(t);
    wire(t);
    const player = player_of(t);
    t.readout.range();
    t.grid.redraw_channels();
    remember_choices(t.toggles, t.switches);
    offer_wav(entry, source, () => t.which, () => t.channels.mutes(t.which), () => total(t));
    t.readout.start(t.from, false);
    transports.set(entry, { player, source });
    return player;
}

const pressed = (toggle) => toggle.getAttribute('aria-pressed') === 'true';
const set_pressed = (toggle, on) => toggle.setAttribute('aria-pressed', String(on));

function playing(t) {
    return playback.playing_controls() === t.controls;
}
// The length of what the switch names, or null while it is not known.
function total(t) {
    const durations = t.source.durations();
    return durations ? durations[t.which] : null;
}
function repeat(t) {
    return pressed(t.toggles.loop_song) || t.looped !== null ? -1 : 0;
}

// What the player tells the transport as it plays.
function controls_of(t) {
    const controls = {
        stopped(at_end, restarting) {
            // Played again at once (a switch, a seek, F7): the button and
            // the readout stay as they are until the new place comes.
            if (restarting) return;
            t.play.textContent = 'Play';
            t.play.setAttribute('aria-pressed', 'false');
            t.grid.unfollow();
            if (at_end) {
                t.from = { order: 0, row: 0, seconds: 0 };
                t.readout.end();
            } else {
                if (t.last) t.from = { order: t.last.order, row: t.last.row, seconds: 0 };
                t.readout.start(t.from, true);
            }
            dock_for(t.entry);
        },
        moved(at) {
            t.last = at;
            t.readout.at(at);
            // The playing row is marked only where it plays; the grid
            // moves to it only while it follows.
            if (pressed(t.toggles.follow)) t.grid.follow(at.order, at.row);
            else t.grid.mark_playing(at.order, at.row);
        },
        failed(error) {
            controls.stopped(false);
            t.note.textContent = 'The player cannot play this module: ' + error.message;
            t.note.hidden = false;
        },
        silent() {
            t.note.textContent = 'The sound did not start: the browser keeps this page ' +
                                 'silent. Allow sound for it, or click Play again.';
            t.note.hidden = false;
        },
    };
    return controls;
}

// Plays from there, stopping what played before, this entry too.
async function play_at(t, order, row, seconds = 0) {
    const bytes = t.which === 'kept' ? t.source.kept() : await t.source.original();
    t.note.hidden = true;
    playback.play(t.controls, t.which, bytes, order, row,
                  { seconds, ...t.channels.mutes(t.which), loop: t.looped, repeat: repeat(t) });
    t.play.textContent = 'Pause';
    t.play.setAttribute('aria-pressed', 'true');
    dock(t.entry);
    bring_grid_into_view(t);
}
// From the click itself, which lets the page make sound.
function play_on_click(t, order, row, seconds = 0) {
    playback.context_now();
    play_at(t, order, row, seconds);
}
// Play brings the grid into view when none of it is on screen.
function bring_grid_into_view(t) {
    const box = part(t.entry, 'report').querySelector('.grid-box');
    if (!box) return;
    const at = box.getBoundingClientRect();
    const bar = part(t.entry, 'player').getBoundingClientRect();
    if (at.bottom <= 0 || at.top >= bar.top) box.scrollIntoView({ block: 'center' });
}
function shown_position(t) {
    const shown = t.grid.shown_position();
    return shown >= 0 ? shown : t.from.order;
}
function set_loop(t, order) {
    t.looped = order;
    set_pressed(t.toggles.loop_pattern, order !== null);
    if (!playing(t)) return;
    playback.change({ loop: t.looped });
    playback.change({ repeat: repeat(t) });
}
function choose(t, name) {
    t.which = name;
    for (const [other, control] of Object.entries(t.switches))
        control.setAttribute('aria-checked', String(other === name));
    t.readout.range();
    // What sounds differs between the two: the channels past the fourth
    // are not in the kept module.
    t.grid.redraw_channels();
}

// Play and the three ways to play, as the buttons and the keys press them.
function presses(t) {
    return {
        play() {
            if (playing(t)) playback.stop();
            else play_on_click(t, t.from.order, t.from.row, t.from.seconds);
        },
        song() {
            set_loop(t, null);
            play_on_click(t, 0, 0);
        },
        pattern() {
            const position = shown_position(t);
            set_loop(t, position);
            play_on_click(t, position, 0);
        },
        cursor() {
            play_on_click(t, t.cursor.order, t.cursor.row);
        },
    };
}

// The bar's buttons, switch, toggles and slider.
function wire(t) {
    t.press = presses(t);
    t.play.setAttribute('aria-pressed', 'false');
    t.play.addEventListener('click', t.press.play);
    for (const [way, control] of Object.entries(t.ways))
        control.addEventListener('click', t.press[way]);
    for (const [name, control] of Object.entries(t.switches)) {
        control.addEventListener('click', () => {
            if (t.which === name) return;
            choose(t, name);
            if (!playing(t)) return;
            // The other module plays on from the same place.
            const at = playback.where() || t.from;
            playback.context_now();
            play_at(t, at.order, at.row);
        });
    }
    const { loop_pattern, loop_song, follow } = t.toggles;
    loop_pattern.addEventListener('click', () => {
        set_loop(t, pressed(loop_pattern) ? null :
                    t.last && playing(t) ? t.last.order : shown_position(t));
    });
    loop_song.addEventListener('click', () => {
        set_pressed(loop_song, !pressed(loop_song));
        if (playing(t)) playback.change({ repeat: repeat(t) });
    });
    follow.addEventListener('click', () => {
        const on = !pressed(follow);
        set_pressed(follow, on);
        if (on && playing(t) && t.last) t.grid.follow(t.last.order, t.last.row);
    });
    t.seek.addEventListener('change', () => {
        const seconds = Number(t.seek.value);
        if (playing(t)) {
            playback.context_now();
            play_at(t, 0, 0, seconds);
        } else {
            t.from = { order: 0, row: 0, seconds };
            t.readout.start(t.from, false);
        }
    });
}

function apply_mute(t) {
    if (playing(t)) playback.change(t.channels.mutes(t.which));
    t.grid.redraw_channels();
}

// A save brought a new result: the switch, the slider and the channels
// follow it, and what plays goes on in the new module at the same place,
// or from the start where that place is gone.
function take_the_save(t) {
    part(t.entry, 'wav-file').hidden = true;  // the old version's
    const kept = t.source.kept();
    t.switches.kept.disabled = !kept;
    if (!kept && t.which === 'kept') choose(t, 'original');
    const length = t.source.order_length();
    const gone = (order) => length !== null && order >= length;
    if (t.looped !== null && gone(t.looped)) set_loop(t, null);
    t.readout.range();
    t.grid.redraw_channels();
    const at = playing(t) ? playback.where() || t.from : t.from;
    const say_gone = () => {
        t.note.textContent = 'Position ' + hex(at.order) + ' is not in the saved song: ' +
                             (playing(t) ? 'playing from the start.' : 'Play starts at the start.');
        t.note.hidden = false;
    };
    if (playing(t)) {
        if (gone(at.order)) play_at(t, 0, 0).then(say_gone);
        else play_at(t, at.order, at.row);
    } else if (gone(at.order)) {
        t.from = { order: 0, row: 0, seconds: 0 };
        t.readout.start(t.from, false);
        say_gone();
    }
}

// A start point past the end of a save that is shorter moves to the start,
// said as a lost position is; the slider and the readout agree again.
function start_within(t) {
    const whole = total(t);
    if (playing(t) || whole === null || t.from.seconds <= whole) return;
    const was = clock(t.from.seconds);
    t.from = { order: 0, row: 0, seconds: 0 };
    t.seek.value = '0';
    t.readout.start(t.from, false);
    t.note.textContent = 'The start point, ' + was + ', is past the end of the saved song: ' +
                         'Play starts at the start.';
    t.note.hidden = false;
}

// What the report, the keys and the entry reach the transport by.
function player_of(t) {
    return {
        playing: () => playing(t),
        press: (way) => t.press[way](),
        // A row or an order position picked: while it plays, the grid
        // stops following it, so that it can be read; else Play starts
        // there, as the readout says.
        picked_row(order, row) {
            t.cursor = { order, row };
            if (playing(t)) {
                set_pressed(t.toggles.follow, false);
                return;
            }
            t.from = { order, row, seconds: 0 };
            t.readout.start(t.from, false);
        },
        picked_other() {
            if (playing(t)) set_pressed(t.toggles.follow, false);
        },
        // An order position picked: while it plays, the playing moves
        // there, as a tracker's order list moves it; else Play starts there.
        picked_position(order) {
            t.cursor = { order, row: 0 };
            if (playing(t)) {
                playback.context_now();
                play_at(t, order, 0);
                return;
            }
            t.from = { order, row: 0, seconds: 0 };
            t.readout.start(t.from, false);
        },
        channel_silent: (channel) => t.channels.silent(channel, t.which),
        channel_in_kept: t.channels.in_kept,
        channel_state: t.channels.state,
        kept_playing: () => t.which === 'kept',
        toggle_mute(channel) {
            t.channels.toggle_mute(channel);
            apply_mute(t);
        },
        toggle_solo(channel) {
            t.channels.toggle_solo(channel);
            apply_mute(t);
        },
        durations_known() {
            t.readout.range();
            start_within(t);
        },
        replaced: () => take_the_save(t),
    };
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
    channel_in_kept: () => true,
    channel_state: () => '',
    kept_playing: () => false,
    toggle_mute() {},
    toggle_solo() {},
    durations_known() {},
    replaced() {},
};
