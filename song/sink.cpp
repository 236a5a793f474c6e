#include <array>

#include "song/song_text.hpp"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Two lower-case digits for every byte value, so that a byte is one copy.
constexpr std::array<char, 512> make_byte_digits() {
    std::array<char, 512> digits{};
    for (unsigned value = 0; value < 256; ++value) {
        digits[value * 2] = hex_digits[value >> 4];
        digits[value * 2 + 1] = hex_digits[value & 15];
    }
    return digits;
}

constexpr std::array<char, 512> byte_digits = make_byte_digits();

}  // namespace

void sink_flush(song_sink& sink) {
    if (sink.used == 0) return;
    if (sink.file != nullptr && !sink.failed) {
        if (std::fwrite(sink.buffer.data(), 1, sink.used, sink.file) != sink.used) sink.failed = true;
    } else if (sink.memory != nullptr) {
        sink.memory->append(sink.buffer.data(), sink.used);
    }
    sink.used = 0;
}

void sink_hex(song_sink& sink, unsigned value) {
    if (value < 256) {
        sink_text(sink, std::string_view(&byte_digits[value * 2], 2));
        return;
    }
    char digits[8];
    std::size_t start = sizeof digits;
    for (; value != 0; value >>= 4) digits[--start] = hex_digits[value & 15];
    sink_text(sink, std::string_view(digits + start, sizeof digits - start));
}
