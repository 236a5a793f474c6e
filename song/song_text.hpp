// Writes the song text: assembler source for a four-channel player routine.
//
// Every line follows the same conventions: a label alone from the first
// column without a colon (module, .loop, .p and two hex digits), or a data
// line of one tab, db or dw, one space and comma-separated values. Numbers
// are '#' and at least two lower-case hex digits ("%2.2x"); the bare 0 that
// ends the order list is the one exception.
//
// The song text has three parts, in this order: the song header (the four
// initial volumes), the order list, and one block per pattern.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "xm/xm_module.hpp"

// Buffered output for the song text. Lines are streamed: the buffer is
// flushed whenever it fills, so memory stays the same whatever the size of
// the song. With neither a file nor a memory string the text is discarded.
struct song_sink {
    std::FILE* file = nullptr;
    std::string* memory = nullptr;
    bool failed = false;  // a write to the file came up short
    std::size_t used = 0;
    std::array<char, 1 << 16> buffer;
};

void sink_flush(song_sink& sink);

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

// The song header: "module" and one line with the initial volumes of
// channels 0 to 3, taken from the first row of the pattern at order
// position 0.
void write_song_header(song_sink& sink, const module_image& image, const xm_header& header);

// The order list: one dw per order position, ".loop" before the restart
// position's entry, then the zero word and the loop address. A restart
// position past the song is reported on messages and loops to the start.
void write_order_list(song_sink& sink, const xm_header& header, std::FILE* messages);

// One block per stored pattern in pattern-number order, then one block of
// 64 empty rows for each pattern number that the order list names but the
// module does not store. Warnings go to messages.
void write_patterns(song_sink& sink, const module_image& image, const xm_header& header,
                    std::FILE* messages);

// The three parts above, in order, for a module that has passed its checks.
void write_song_text(song_sink& sink, const module_image& image, const xm_header& header,
                     std::FILE* messages);
