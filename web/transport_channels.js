// Each channel's Mute and Solo, and the Drum's, as a transport holds them,
// told to the player for the module that plays. Solo plays one channel (or
// the drums) alone, every other muted.
//
// The kept module (song/kept_module.hpp) holds the four played channels,
// then the drum in channel 5 and the speed's effects in channel 6: in it a
// channel past the fourth is silent, and the Drum is its channel 5. In the
// original the drums are the notes of instruments 9 and up, in any
// channel: the Drum mutes those instruments.

import { played_channels } from './words.js';

export const drum = 'drum';

const most_channels = 64;         // an XM module's
const kept_channels = 6;
const kept_drum_channel = 4;      // from 0
const first_drum_instrument = 8;  // instrument 9, from 0
const most_instruments = 128;

const numbers = (from, to) => [...Array(to - from).keys()].map((n) => n + from);

export function make_channels() {
    const muted = new Set();  // channel numbers from 0, and drum
    let solo = null;          // a channel number, drum, or null
    const in_kept = (channel) => channel === drum || channel < played_channels;
    return {
        // What the player is told to mute for the module that plays:
        // { mute: channels, mute_instruments: instruments }, from 0.
        mutes(which) {
            if (which === 'kept') {
                // The original's channels past the fourth are not the kept
                // module's: its channel 5 is the drum.
                const kept_of = (c) => (c === drum ? kept_drum_channel : c < played_channels ? c : null);
                const heard = solo === null ? null : kept_of(solo);
                const mute = solo !== null ?
                    numbers(0, kept_channels).filter((c) => c !== heard) :
                    [...muted].map(kept_of).filter((c) => c !== null);
                return { mute, mute_instruments: [] };
            }
            if (solo === drum) return { mute: [], mute_instruments: numbers(0, first_drum_instrument) };
            if (solo !== null)
                return { mute: numbers(0, most_channels).filter((c) => c !== solo), mute_instruments: [] };
            return { mute: [...muted].filter((c) => c !== drum),
                     mute_instruments: muted.has(drum) ?
                         numbers(first_drum_instrument, most_instruments) : [] };
        },
        // Whether a channel (or the drum) sounds not in the module that
        // plays: muted, another soloed, or, in the kept module, past the
        // fourth.
        silent(channel, which) {
            if (which === 'kept' && !in_kept(channel)) return true;
            return solo !== null ? channel !== solo : muted.has(channel);
        },
        // Whether the kept module holds the channel at all.
        in_kept,
        state: (channel) => (solo === channel ? 'solo' : muted.has(channel) ? 'muted' : ''),
        toggle_mute(channel) {
            if (muted.has(channel)) muted.delete(channel);
            else muted.add(channel);
        },
        toggle_solo(channel) {
            solo = solo === channel ? null : channel;
        },
    };
}
