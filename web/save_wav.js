// Save as WAV: the module that the switch names, its whole length once,
// as it sounds with the channels muted or soloed, through the same render
// that the tests hold to native libopenmpt.

import { clock } from './player.js';
import { player_service } from './playing.js';
import { wav_bytes } from './wav.js';
import { part } from './entry_parts.js';

const wav_rate = 48000;

// The entry's Save as WAV; source is its transport's (transport.js),
// which() the module that the switch names, mutes() what the player is
// told to mute in it.
export function offer_wav(entry, source, which, mutes, total) {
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
            const samples = await player_service.render(bytes, { seconds, ...mutes() });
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
