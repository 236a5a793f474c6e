// libFuzzer target: the fixed module of the fuzzer's bytes, with each set
// of fixes, rendered by libopenmpt beside the original. Where a fix is
// made, the two must sound the same, sample for sample but for rounding,
// and last as long to within a tick; the fixed module must pass the
// driver's checks. libopenmpt is a test-only dependency, as in the tests.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/driver.hpp"
#include "fix/fixed_module.hpp"

namespace {

constexpr std::int32_t rate = 8000;
// A song is compared over its first minute: the fuzzer keeps its pace, and
// a difference shows within it.
constexpr std::size_t longest_render = std::size_t{rate} * 60;
constexpr std::size_t one_tick = rate * 5 / 2 / 125;  // at BPM 125; shorter at higher BPMs

// Modules of more stated patterns or rows than this are left to the
// adversarial tests, as in the conversion's fuzzer.
constexpr std::size_t largest_pattern_count = 256;
constexpr std::size_t largest_row_total = 16384;

bool small_enough(const module_image& image, const xm_header& header) {
    if (header.pattern_count > largest_pattern_count) return false;
    std::size_t rows = 0;
    for (const xm_pattern& pattern : find_patterns(image, header)) rows += pattern.row_count;
    return rows <= largest_row_total;
}

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fix: %s\n", what);
    std::abort();
}

struct player_deleter {
    void operator()(openmpt_module* player) const { openmpt_module_destroy(player); }
};

using player = std::unique_ptr<openmpt_module, player_deleter>;

player load(const std::uint8_t* data, std::size_t size) {
    player loaded(openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                                     openmpt_error_func_ignore, nullptr, nullptr,
                                                     nullptr, nullptr));
    if (loaded) {
        openmpt_module_set_repeat_count(loaded.get(), 0);
        openmpt_module_ctl_set_integer(loaded.get(), "dither", 0);
    }
    return loaded;
}

// Whether libopenmpt reads the module's order list, channels and patterns
// as the program does. Where it does not (a header size other than the
// standard's moves its patterns, say), the fix's promise has nothing to
// compare with.
bool read_alike(openmpt_module* p, const module_image& image, const xm_header& header) {
    if (openmpt_module_get_num_channels(p) != header.channel_count ||
        openmpt_module_get_num_orders(p) != header.song_length)
        return false;
    for (unsigned position = 0; position < header.song_length; ++position) {
        const unsigned number = header.order_table[position];
        const int read = openmpt_module_get_order_pattern(p, static_cast<std::int32_t>(position));
        if (number < header.pattern_count ? read != static_cast<int>(number)
                                          : read < header.pattern_count && read >= 0)
            return false;
    }
    const std::vector<xm_pattern> patterns = find_patterns(image, header);
    for (std::size_t n = 0; n < patterns.size(); ++n)
        if (patterns[n].row_count != 0 &&
            openmpt_module_get_pattern_num_rows(p, static_cast<std::int32_t>(n)) !=
                patterns[n].row_count)
            return false;
    return true;
}

// The song once through, as 16-bit stereo, up to longest_render frames;
// empty when libopenmpt does not load it.
std::vector<std::int16_t> render(player& player) {
    std::vector<std::int16_t> samples;
    std::vector<std::int16_t> block(2 * 1024);
    while (samples.size() / 2 < longest_render) {
        const std::size_t frames =
            openmpt_module_read_interleaved_stereo(player.get(), rate, 1024, block.data());
        if (frames == 0) break;
        samples.insert(samples.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(2 * frames));
    }
    return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    module_image image{data, size};
    xm_header header;
    if (check_module(image, header) != module_check::ok || !small_enough(image, header)) return 0;
    player original_player = load(data, size);
    if (!original_player || !read_alike(original_player.get(), image, header)) return 0;
    const std::vector<std::int16_t> original = render(original_player);
    for (unsigned fixes : {unsigned{default_fixes}, default_fixes | fix_octaves}) {
        xm_bytes fixed;
        fix_account account;
        fix_module(image, header, fixes, fixed, account);
        if (!account.order.made && !account.speed.made && !account.octaves.made) continue;
        const module_image fixed_image{fixed.data(), fixed.size()};
        xm_header fixed_header;
        require(check_module(fixed_image, fixed_header) == module_check::ok,
                "the fixed module fails a check");
        player fixed_player = load(fixed.data(), fixed.size());
        require(fixed_player != nullptr, "libopenmpt does not load the fixed module");
        const std::vector<std::int16_t> again = render(fixed_player);
        const std::size_t common = std::min(original.size(), again.size());
        int largest = 0;
        for (std::size_t i = 0; i < common; ++i)
            largest = std::max(largest, std::abs(original[i] - again[i]));
        require(largest <= 1, "the fixed module sounds otherwise");
        const std::size_t longer = std::max(original.size(), again.size()) / 2;
        if (longer < longest_render)
            require((std::max(original.size(), again.size()) - common) / 2 <= one_tick,
                    "the fixed module plays for another length");
    }
    return 0;
}
