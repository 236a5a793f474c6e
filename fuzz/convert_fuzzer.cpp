// libFuzzer target: the whole conversion of the fuzzer's bytes as a module
// image, with the driver's checks first, the song text discarded.
#include <cstdint>
#include <cstdio>

#include "app/driver.hpp"
#include "song/song_text.hpp"

namespace {

// A module may state up to 65535 patterns (each lookup walks from pattern 0) of 65535 rows in a few
// hundred bytes: a valid conversion, but one that writes gigabytes. Such inputs are left to the
// adversarial tests so that the fuzzer keeps its pace.
constexpr std::size_t largest_pattern_count = 256;
constexpr std::size_t largest_row_total = 16384;

bool small_enough(const module_image& image, const xm_header& header) {
    if (header.pattern_count > largest_pattern_count) return false;
    std::size_t rows = 0;
    for (std::size_t n = 0; n < header.pattern_count; ++n)
        if (auto pattern = find_pattern(image, header, n)) rows += pattern->row_count;
    return rows <= largest_row_total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* messages = std::fopen("/dev/null", "w");
    module_image image{data, size};
    xm_header header;
    if (check_module(image, header) != module_check::ok || !small_enough(image, header)) return 0;
    song_sink sink;  // neither file nor memory: the text is formatted and dropped
    write_song_text(sink, image, header, messages);
    return 0;
}
