// libopenmpt's render of a module, and libxmp's load of it: the tests hold
// the fixed module to the original's sound through them. Test-only: the
// program itself keeps to the standard library.
#pragma once

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace renders {

struct openmpt_deleter {
    void operator()(openmpt_module* player) const { openmpt_module_destroy(player); }
};
using openmpt_player = std::unique_ptr<openmpt_module, openmpt_deleter>;

constexpr std::int32_t render_rate = 48000;

inline openmpt_player load(const std::vector<std::uint8_t>& data) {
    int error = 0;
    openmpt_player player(openmpt_module_create_from_memory2(
        data.data(), data.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
        nullptr, &error, nullptr, nullptr));
    if (!player) return player;
    openmpt_module_set_repeat_count(player.get(), 0);
    // Without dither, which is noise of its own in every render.
    openmpt_module_ctl_set_integer(player.get(), "dither", 0);
    return player;
}

// The whole song, once through, as 16-bit stereo at rate.
inline std::vector<std::int16_t> render(const std::vector<std::uint8_t>& data,
                                        std::int32_t rate = render_rate) {
    openmpt_player player = load(data);
    EXPECT_TRUE(player) << "libopenmpt does not load it";
    std::vector<std::int16_t> samples;
    if (!player) return samples;
    std::vector<std::int16_t> block(2 * 4096);
    for (;;) {
        const std::size_t frames =
            openmpt_module_read_interleaved_stereo(player.get(), rate, 4096, block.data());
        if (frames == 0) break;
        samples.insert(samples.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(2 * frames));
    }
    return samples;
}

struct render_difference {
    std::size_t length_difference = 0;  // in frames
    int largest = 0;                    // of a sample, over the common length
    std::size_t frames = 0;
    std::size_t first = 0;  // the first frame that differs by more than 1
};

inline render_difference compare_renders(const std::vector<std::uint8_t>& a,
                                         const std::vector<std::uint8_t>& b,
                                         std::int32_t rate = render_rate) {
    const std::vector<std::int16_t> x = render(a, rate), y = render(b, rate);
    render_difference d;
    d.frames = x.size() / 2;
    d.length_difference = (x.size() > y.size() ? x.size() - y.size() : y.size() - x.size()) / 2;
    d.first = std::min(x.size(), y.size()) / 2;
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        const int difference = std::abs(x[i] - y[i]);
        if (difference > 1 && i / 2 < d.first) d.first = i / 2;
        d.largest = std::max(d.largest, difference);
    }
    return d;
}

// One tick at the slowest BPM that the modules use (125): 2.5 / 125 s.
constexpr std::size_t one_tick = render_rate * 5 / 2 / 125;

// The same sound: sample for sample but for rounding, and as long to
// within a tick.
inline bool same_sound(const render_difference& d, std::int32_t rate = render_rate) {
    return d.largest <= 1 && d.length_difference <= one_tick * static_cast<std::size_t>(rate) /
                                                        static_cast<std::size_t>(render_rate);
}

// libxmp, the other player that the tests hold the kept module to, loads it.
inline bool xmp_loads(const std::vector<std::uint8_t>& data) {
    xmp_context context = xmp_create_context();
    const int loaded =
        xmp_load_module_from_memory(context, data.data(), static_cast<long>(data.size()));
    if (loaded == 0) xmp_release_module(context);
    xmp_free_context(context);
    return loaded == 0;
}

// The same sound in libopenmpt; and libxmp loads the fixed module where it
// loads the original (it refuses a header tempo past 31, say).
inline void expect_same_sound(const std::vector<std::uint8_t>& original,
                              const std::vector<std::uint8_t>& fixed_bytes) {
    EXPECT_EQ(xmp_loads(fixed_bytes), xmp_loads(original)) << "libxmp loads one of them only";
    const render_difference d = compare_renders(original, fixed_bytes);
    EXPECT_GT(d.frames, 0u);
    EXPECT_LE(d.largest, 1);
    EXPECT_LE(d.length_difference, one_tick);
}

}  // namespace renders
