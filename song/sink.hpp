// The song text's output: a buffer in front of a file or a string, and the
// one way its numbers are formatted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Buffered output for the song text. Lines are streamed: the buffer is
// flushed whenever it fills, so memory stays the same whatever the size of
// the song. With neither a file nor a memory string nothing is kept, and
// the pattern rows, which give no message, are not even formatted: such a
// sink gives the song text's messages alone.
struct song_sink {
    std::FILE* file = nullptr;
    std::string* memory = nullptr;
    bool failed = false;  // a write to the file came up short
    // The song's labels: empty for the converter's ("module", and the local
    // ".loop" and ".p00"), else a name that they all begin with ("title",
    // "title.loop", "title.p00"), so that several songs assemble in one
    // program.
    std::string_view label;
    std::size_t used = 0;
    std::array<char, 1 << 16> buffer;
};

void sink_flush(song_sink& sink);

inline bool sink_keeps_nothing(const song_sink& sink) {
    return sink.file == nullptr && sink.memory == nullptr;
}

inline void sink_text(song_sink& sink, std::string_view text) {
    while (sink.buffer.size() - sink.used < text.size()) {
        std::size_t room = sink.buffer.size() - sink.used;
        text.copy(sink.buffer.data() + sink.used, room);
        sink.used += room;
        text.remove_prefix(room);
        sink_flush(sink);
    }
    text.copy(sink.buffer.data() + sink.used, text.size());
    sink.used += text.size();
}

// The start of the song's local labels: "" or "title".
inline void sink_label_prefix(song_sink& sink) { sink_text(sink, sink.label); }

// After the song's last byte, a song with a name of its own gets a label
// there too ("title.end"), so that a program has "title.end - title" as the
// song's size; the converter's song text has none.
inline void sink_end_label(song_sink& sink) {
    if (sink.label.empty()) return;
    sink_label_prefix(sink);
    sink_text(sink, ".end\n");
}

// Two lower-case hex digits for every byte value, so that a byte is one copy.
inline constexpr std::array<char, 512> byte_digits = [] {
    std::array<char, 512> digits{};
    constexpr char hex[] = "0123456789abcdef";
    for (unsigned value = 0; value < 256; ++value) {
        digits[value * 2] = hex[value >> 4];
        digits[value * 2 + 1] = hex[value & 15];
    }
    return digits;
}();

// Writes value at out as "%2.2x" would: lower-case, zero-padded to two
// digits, more digits when the value needs them. Returns the end; at most
// eight characters are written.
inline char* format_hex(char* out, unsigned value) {
    if (value < 256) {
        out[0] = byte_digits[value * 2];
        out[1] = byte_digits[value * 2 + 1];
        return out + 2;
    }
    char digits[8];
    std::size_t start = sizeof digits;
    for (; value != 0; value >>= 4) digits[--start] = "0123456789abcdef"[value & 15];
    for (std::size_t i = start; i < sizeof digits; ++i) *out++ = digits[i];
    return out;
}

// Appends value as "%2.2x" would.
inline void sink_hex(song_sink& sink, unsigned value) {
    char digits[8];
    sink_text(sink, std::string_view(digits,
                                     static_cast<std::size_t>(format_hex(digits, value) - digits)));
}
