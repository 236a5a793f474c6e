// The transport's readout and position slider: where Play starts, where
// it plays, the end of the song, and the slider's span, which is the
// song's length as soon as the player knows it.

import { hex } from './words.js';
import { clock } from './player.js';

// Seconds as the readout shows them, never past the song's end.
function clock_within(seconds, total) {
    return clock(total !== null ? Math.min(seconds, total) : seconds);
}

// The readout and slider of a transport; total() is the length of what
// the switch names, or null while it is not known.
export function make_readout(readout, seek, total) {
    // The slider spans the song as soon as its length is known.
    function range() {
        const whole = total();
        if (whole !== null && seek.max !== String(whole)) seek.max = String(whole);
    }
    return {
        range,
        // Where Play starts ({ order, row, seconds }), or paused there.
        start(from, paused) {
            readout.textContent = from.seconds ?
                'Starts at ' + clock_within(from.seconds, total()) :
                (paused ? 'Paused at' : 'Starts at') + ' position ' + hex(from.order) + ', row ' +
                hex(from.row);
        },
        end() {
            const whole = total();
            readout.textContent = 'End of the song' +
                (whole !== null ? ' · ' + clock(whole) + ' of ' + clock(whole) : '');
        },
        // Where it plays: { order, pattern, row, seconds }.
        at(at) {
            const whole = total();
            // The player's seconds go on past the end when the song loops:
            // each time round counts from the start again.
            const seconds = whole ? at.seconds % whole : at.seconds;
            readout.textContent = 'Position ' + hex(at.order) + ' · Pattern ' + hex(at.pattern) +
                ' · Row ' + hex(at.row) + ' · ' + clock_within(seconds, whole) +
                (whole !== null ? ' of ' + clock(whole) : '');
            range();
            if (whole !== null && document.activeElement !== seek) seek.value = String(seconds);
        },
    };
}
