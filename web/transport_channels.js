// Each channel's Mute and Solo, as a transport holds them: Solo plays one
// channel alone, every other muted, in the original and the kept module
// alike.

// The most channels that an XM module has.
const most_channels = 64;

export function make_channels() {
    const muted = new Set();
    let solo = null;
    return {
        // The channels that the player is told to mute.
        mute_list() {
            if (solo !== null)
                return [...Array(most_channels).keys()].filter((channel) => channel !== solo);
            return [...muted];
        },
        silent: (channel) => (solo !== null ? channel !== solo : muted.has(channel)),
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
