// The kept module's mutes from the channels' Mute and Solo, run by node:
// the original's channel 5 is not the kept module's drum channel.
import assert from 'node:assert/strict';
import { drum, make_channels } from '../../web/transport_channels.js';

const kept = (set_up) => {
    const channels = make_channels();
    set_up(channels);
    return channels.mutes('kept').mute;
};
// Mute on the original's channel 5 mutes nothing that the kept module plays.
assert.deepEqual(kept((c) => c.toggle_mute(4)), []);
assert.deepEqual(kept((c) => { c.toggle_mute(1); c.toggle_mute(drum); }), [1, 4]);
// Solo on it leaves the kept module silent, its drum too; Solo on the
// drum plays the kept drum alone.
assert.deepEqual(kept((c) => c.toggle_solo(4)), [0, 1, 2, 3, 4, 5]);
assert.deepEqual(kept((c) => c.toggle_solo(drum)), [0, 1, 2, 3, 5]);
assert.deepEqual(kept((c) => c.toggle_solo(2)), [0, 1, 3, 4, 5]);
// In the original, channel 5 is a channel like any other.
const original = make_channels();
original.toggle_mute(4);
assert.deepEqual(original.mutes('original'), { mute: [4], mute_instruments: [] });
console.log('channels: all checks passed');
