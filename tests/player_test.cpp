// A real XM player library reads the kept module: Debian's libopenmpt
// loads it and finds six channels, the original's patterns and order list,
// and a song that lasts.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <string>
#include <vector>

#include "app/driver.hpp"
#include "demo/demo_song.hpp"
#include "song/kept_module.hpp"
#include "tests/support/xm_builder.hpp"

namespace {

std::vector<std::uint8_t> kept_of(const std::vector<std::uint8_t>& data, xm_header& header) {
    module_image image{data.data(), data.size()};
    EXPECT_EQ(check_module(image, header), module_check::ok);
    std::vector<std::uint8_t> kept;
    EXPECT_TRUE(keep_module(image, header, kept, stdout));
    return kept;
}

void expect_played(const std::vector<std::uint8_t>& data, const std::string& what) {
    xm_header header;
    const std::vector<std::uint8_t> kept = kept_of(data, header);
    int error = 0;
    openmpt_module* player = openmpt_module_create_from_memory2(
        kept.data(), kept.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
        nullptr, &error, nullptr, nullptr);
    ASSERT_NE(player, nullptr) << what << ": libopenmpt error " << error;
    EXPECT_EQ(openmpt_module_get_num_channels(player), 6) << what;
    EXPECT_EQ(openmpt_module_get_num_patterns(player), header.pattern_count) << what;
    ASSERT_EQ(openmpt_module_get_num_orders(player), header.song_length) << what;
    for (int position = 0; position < header.song_length; ++position)
        EXPECT_EQ(openmpt_module_get_order_pattern(player, position), header.order_table[position])
            << what << ", order position " << position;
    EXPECT_GT(openmpt_module_get_duration_seconds(player), 0.0) << what;
    openmpt_module_destroy(player);
}

TEST(kept_module_in_a_player, libopenmpt_plays_the_kept_demo_and_random_modules) {
    expect_played(xm_builder::build(demo_module()), "demo");
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        xm_builder::module m = xm_builder::random_module(seed);
        // A song of missing patterns only, or of patterns without rows, has
        // nothing to play and no length.
        bool rows = false;
        for (std::uint8_t number : m.orders)
            if (number < m.patterns.size() && m.patterns[number].rows > 0) rows = true;
        if (!rows) continue;
        expect_played(xm_builder::build(m), "random module " + std::to_string(seed));
    }
}

}  // namespace
