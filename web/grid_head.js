// The grid's head row: the row numbers' corner, the Drum, each channel's
// number, dimmed past the fourth, and, where the page can play, each
// channel's Mute and Solo as a tracker's channel head has them, and the
// Drum's. A channel past the fourth is not in the kept module: while it
// plays, that channel's buttons are off and say so.

import { button, make, played_channels } from './words.js';

// The head of a view's grid. channels, when given, is { state(channel):
// 'muted', 'solo' or '', mute(channel), solo(channel), in_kept(channel),
// kept() }, a channel being its number from 0 or 'drum'; silent(channel)
// tells one that does not sound. Gives { thead, corner, buttons }, buttons
// in the columns' order, Mute then Solo.
export function grid_head(view, channels, silent) {
    const head = make('tr');
    head.setAttribute('role', 'row');
    const corner = make('th', 'row', 'Row');
    corner.setAttribute('role', 'columnheader');
    head.append(corner);
    const drum = make('th', 'kept-column');
    drum.append(make('span', 'label', 'Drum'));
    drum.setAttribute('role', 'columnheader');
    drum.title = 'The drum that the player plays in the row';
    if (channels) drum.append(channel_buttons('drum', channels));
    drum.dataset.channelColumn = 'drum';
    if (silent('drum')) drum.classList.add('silent');
    for (let channel = 0; channel < view.channels; ++channel) {
        if (channel === played_channels) head.append(drum);
        const cell = make('th', channel >= played_channels ? 'not-played' : '');
        cell.append(make('span', 'label', String(channel + 1)));
        cell.setAttribute('role', 'columnheader');
        cell.setAttribute('aria-label', 'Channel ' + (channel + 1) +
                                        (channel >= played_channels ? ', not played' : ''));
        if (channel >= played_channels) cell.title = 'Not played: the player plays channels 1 to 4';
        if (channels) cell.append(channel_buttons(channel, channels));
        cell.dataset.channelColumn = String(channel);
        if (silent(channel)) cell.classList.add('silent');
        head.append(cell);
    }
    if (view.channels <= played_channels) head.append(drum);
    const thead = make('thead');
    thead.append(head);
    return { thead, corner, buttons: [...thead.querySelectorAll('.channel-buttons button')] };
}

// A channel, or 'drum', as a data attribute holds it.
export function channel_of(text) {
    return text === 'drum' ? 'drum' : Number(text);
}

function channel_buttons(channel, channels) {
    const both = make('span', 'channel-buttons');
    const named = channel === 'drum' ? 'the drums' : 'channel ' + (channel + 1);
    // A channel that the kept module does not hold has nothing to mute
    // while the kept module plays.
    const away = () => channels.kept() && !channels.in_kept(channel);
    const mute = button('M', () => away() || channels.mute(channel));
    mute.className = 'mute';
    mute.tabIndex = -1;
    mute.dataset.channel = String(channel);
    mute.setAttribute('aria-label', 'Mute ' + named);
    const solo = button('S', () => away() || channels.solo(channel));
    solo.className = 'solo';
    solo.tabIndex = -1;
    solo.dataset.channel = String(channel);
    solo.setAttribute('aria-label', 'Solo ' + named);
    both.append(mute, solo);
    redraw_buttons(both, channel, channels);
    return both;
}
function redraw_buttons(both, channel, channels) {
    const now = channels.state(channel);
    const mute = both.querySelector('.mute'), solo = both.querySelector('.solo');
    mute.setAttribute('aria-pressed', String(now === 'muted'));
    solo.setAttribute('aria-pressed', String(now === 'solo'));
    const named = channel === 'drum' ? 'the drums' : 'channel ' + (channel + 1);
    // Not in the kept module while it plays: the buttons say so. They
    // stay in the tab order of the head's row, as a disabled button would
    // leave it.
    const away = channels.kept() && !channels.in_kept(channel);
    for (const one of [mute, solo]) one.setAttribute('aria-disabled', String(away));
    mute.title = away ? 'Not in the kept module: the player plays channels 1 to 4' : 'Mute ' + named;
    solo.title = away ? mute.title : 'Play ' + named + ' alone';
}

// The buttons and the dimming in box after a Mute or Solo: a channel that
// does not sound (muted, or another soloed) is dimmed, its head and its
// cells, as a tracker dims it.
export function redraw_channels(box, channels, silent) {
    for (const both of box.querySelectorAll('.channel-buttons'))
        redraw_buttons(both, channel_of(both.querySelector('.mute').dataset.channel), channels);
    for (const cell of box.querySelectorAll('[data-channel-column]'))
        cell.classList.toggle('silent', silent(channel_of(cell.dataset.channelColumn)));
}
