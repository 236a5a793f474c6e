// The kept module: what the song text keeps, as an XM module. It must
// convert to the same song text and messages, lose nothing more, keep to
// the same bytes again, and hold each kept thing where a tracker plays it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/demo_song.hpp"
#include "song/kept_module.hpp"
#include "song/loss_report.hpp"
#include "tests/support/kept_cases.hpp"
#include "tests/support/song_model.hpp"
#include "tests/support/test_support.hpp"

namespace {

using kept_cases::kept_rows;
using kept_cases::with_channels;
using test_support::convert;
using xm_builder::cell;
using xm_builder::make_pattern;
using xm_builder::module;
using xm_builder::packing;
using xm_builder::rows;

struct kept {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
    std::string messages;
};

kept keep(const std::vector<std::uint8_t>& data) {
    kept result;
    module_image image{data.data(), data.size()};
    xm_header header;
    if (check_module(image, header) != module_check::ok) {
        ADD_FAILURE() << "the module fails a check";
        return result;
    }
    test_support::temp_dir dir;
    const auto path = dir / "messages";
    std::FILE* messages = std::fopen(path.string().c_str(), "wb");
    result.ok = keep_module(image, header, result.bytes, messages);
    std::fclose(messages);
    result.messages = test_support::read_file(path);
    return result;
}

// Properties 1 to 3 of a module that can be kept; the exceptions to
// "nothing more to lose" are the timing of the blocks of missing patterns,
// of blocks whose tempo is 0 (the kept F00 changes nothing in a tracker),
// and of modules whose header states a tempo or BPM that F cannot.
void expect_kept_faithfully(const std::vector<std::uint8_t>& data, const std::string& what) {
    const kept result = keep(data);
    ASSERT_TRUE(result.ok) << what << ": " << result.messages;
    EXPECT_EQ(result.messages, "") << what;
    const auto original = convert(data), again = convert(result.bytes);
    EXPECT_EQ(again.check, module_check::ok) << what;
    EXPECT_EQ(again.text, original.text) << what;
    EXPECT_EQ(again.messages, original.messages) << what;

    module_image image{result.bytes.data(), result.bytes.size()};
    xm_header header;
    ASSERT_EQ(check_module(image, header), module_check::ok) << what;
    EXPECT_EQ(header.channel_count, kept_channels) << what;
    const bool header_speed = header.tempo >= 32 || header.bpm < 32 || header.bpm > 255;
    const loss_report report = report_losses(image, header);
    for (const loss_place& place : report.places) {
        bool allowed = false;
        if (place.kind == loss_kind::speed_differs) {
            bool stored = false, tempo_0 = false;
            for (const block_report& block : report.blocks)
                if (block.number == place.pattern) {
                    stored = block.stored;
                    tempo_0 = block.tempo == 0;
                }
            allowed = header_speed || !stored || tempo_0;
        }
        EXPECT_TRUE(allowed) << what << ": " << loss_kind_names[static_cast<unsigned>(place.kind)]
                             << " in pattern " << place.pattern << " row " << place.row
                             << " channel " << place.channel;
    }
    EXPECT_EQ(keep(result.bytes).bytes, result.bytes) << what << ": keeping it again";
}

TEST(kept_module, the_demo_and_random_modules_keep_faithfully) {
    expect_kept_faithfully(xm_builder::build(demo_module()), "demo");
    for (std::uint32_t seed = 1; seed <= 300; ++seed)
        expect_kept_faithfully(xm_builder::build(xm_builder::random_module(seed)),
                               "random module " + std::to_string(seed));
}

// Byte for byte the kept module that the tests' model gives, written by the
// tests' builder; the browser tests hold the page's to the demo's.
TEST(kept_module, the_bytes_of_the_model) {
    std::vector<std::pair<std::string, module>> modules = {{"demo", demo_module()}};
    for (const kept_cases::keep_case& c : kept_cases::keep_cases())
        modules.push_back({c.what, c.m});
    for (std::uint32_t seed = 1; seed <= 300; ++seed)
        modules.push_back(
            {"random module " + std::to_string(seed), xm_builder::random_module(seed)});
    for (const auto& [what, m] : modules)
        EXPECT_EQ(keep(xm_builder::build(m)).bytes,
                  xm_builder::build(song_model::kept_module_of(m)))
            << what;
}

TEST(kept_module, each_kept_thing_in_its_channel) {
    for (const kept_cases::keep_case& c : kept_cases::keep_cases()) {
        const auto data = xm_builder::build(c.m);
        expect_kept_faithfully(data, c.what);
        const kept result = keep(data);
        EXPECT_EQ(kept_rows(result.bytes, 0), c.pattern0) << c.what;
    }
    // The second pattern of the volumes case is played later: no volumes.
    EXPECT_EQ(kept_rows(keep(xm_builder::build(kept_cases::volumes_module())).bytes, 1)[0][0],
              "49 1 00 000");
}

// Every cell is written: row 0 of a kept pattern holds 14 bytes (four
// instruments, two F effects), an empty row 6, so 10921 empty rows take
// 65534 bytes, and each key off adds one. The pattern number, 0b, has a
// hex letter.
TEST(kept_module, a_pattern_too_large_to_keep_fails_cleanly) {
    for (int key_offs : {1, 2}) {
        module m = with_channels(4, {{{49, 1}}});
        for (int n = 1; n < 11; ++n) m.patterns.push_back(make_pattern(4, {{}}));
        rows content(10921);
        for (int k = 0; k < key_offs; ++k) content[static_cast<std::size_t>(100 + k)] = {{97}};
        m.patterns.push_back(make_pattern(4, content));
        const kept result = keep(xm_builder::build(m));
        if (key_offs == 1) {
            ASSERT_TRUE(result.ok) << result.messages;
            EXPECT_EQ(result.messages, "");
            module_image image{result.bytes.data(), result.bytes.size()};
            xm_header header;
            ASSERT_EQ(check_module(image, header), module_check::ok);
            EXPECT_EQ(find_pattern(image, header, 11)->packed_size, 65535u);
            expect_kept_faithfully(xm_builder::build(m), "just small enough");
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.messages, "Error: Pattern 0b is too large to keep\n");
            EXPECT_TRUE(result.bytes.empty());
        }
    }
}

TEST(kept_module, the_header_instruments_and_samples_of_the_original) {
    module m = with_channels(8, {{{49, 1}}, {}});
    m.orders = {0, 0, 4};
    m.restart = 1;
    m.tempo = 5;
    m.bpm = 140;
    m.patterns[0].header_length = 20;  // the kept pattern header is 9 bytes
    std::vector<std::uint8_t> data = xm_builder::build(m);
    data[72] = 3;     // instruments
    data[74] = 0;     // flags: Amiga frequency table
    data[58] = 0x03;  // version
    data[60] = 0x18;  // header size 280: the reader takes the patterns at 336 whatever it says
    std::vector<std::uint8_t> tail;
    for (unsigned i = 0; i < 700; ++i) tail.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    data.insert(data.end(), tail.begin(), tail.end());

    const kept result = keep(data);
    ASSERT_TRUE(result.ok);
    const auto& out = result.bytes;
    ASSERT_GT(out.size(), 336u + tail.size());
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 60),
              std::vector<std::uint8_t>(data.begin(), data.begin() + 60));
    // The kept patterns start at 336, so the kept header says 276.
    const std::vector<std::uint8_t> fields = {
        0x14, 0x01, 0, 0,                 // header size 276
        3,    0,    1, 0, 6, 0, 1,   0,   // song length, restart, channels, patterns
        3,    0,    0, 0, 5, 0, 140, 0};  // instruments, flags, tempo, BPM
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 60, out.begin() + 80), fields);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 80, out.begin() + 336),
              std::vector<std::uint8_t>(data.begin() + 80, data.begin() + 336));
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 336, out.begin() + 341),
              (std::vector<std::uint8_t>{9, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(out.end() - static_cast<long>(tail.size()), out.end()),
              tail);
    expect_kept_faithfully(data, "with instruments");
}

}  // namespace
