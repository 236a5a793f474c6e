// A WAV file of rendered sound: 16-bit PCM, stereo, from the player's
// interleaved float samples, each clamped to -1..1.

const header_size = 44;
const channels = 2;
const bytes_per_sample = 2;

export function wav_bytes(samples, rate) {
    const data_size = samples.length * bytes_per_sample;
    const out = new DataView(new ArrayBuffer(header_size + data_size));
    const text = (at, word) => {
        for (let i = 0; i < word.length; ++i) out.setUint8(at + i, word.charCodeAt(i));
    };
    text(0, 'RIFF');
    out.setUint32(4, header_size - 8 + data_size, true);
    text(8, 'WAVE');
    text(12, 'fmt ');
    out.setUint32(16, 16, true);                // the format chunk's size
    out.setUint16(20, 1, true);                 // PCM
    out.setUint16(22, channels, true);
    out.setUint32(24, rate, true);
    out.setUint32(28, rate * channels * bytes_per_sample, true);
    out.setUint16(32, channels * bytes_per_sample, true);
    out.setUint16(34, 8 * bytes_per_sample, true);
    text(36, 'data');
    out.setUint32(40, data_size, true);
    for (let i = 0; i < samples.length; ++i) {
        const sample = Math.max(-1, Math.min(1, samples[i]));
        out.setInt16(header_size + i * bytes_per_sample, Math.round(sample * 32767), true);
    }
    return new Uint8Array(out.buffer);
}
