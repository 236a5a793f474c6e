// The fixed module: for each rewrite, the order and the rows it must give,
// and libopenmpt's render of it, which must be the original's, sample for
// sample; the same render test for the real modules beside the project.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "fix/fix_json.hpp"
#include "fix/fixed_module.hpp"
#include "song/loss_report.hpp"
#include "tests/support/module_cells.hpp"
#include "tests/support/page_modules.hpp"
#include "tests/support/renders.hpp"

namespace {

using module_cells::notes_in;
using renders::expect_same_sound;
using xm_builder::cell;
using xm_builder::module;
using xm_builder::rows;

struct fixed {
    std::vector<std::uint8_t> bytes;
    fix_account account;
};

fixed fix_of(const std::vector<std::uint8_t>& data, unsigned fixes) {
    module_image image{data.data(), data.size()};
    xm_header header;
    EXPECT_EQ(check_module(image, header), module_check::ok);
    fixed f;
    fix_module(image, header, fixes, f.bytes, f.account);
    return f;
}

// Each row of the table's modules is told by its note in channel 1: the
// pattern times 16 plus the row, plus 1, with instrument 1 or 2. A fixed
// pattern is read back as the rows it holds ("P:first-last"), with the F
// effects of its first row, if any ("[F03 F7D]"), and its number when it
// is not the pattern it comes from ("@2").
constexpr unsigned marker_channel = 1;
cell marker(unsigned pattern, unsigned row) {
    return {static_cast<std::uint8_t>(pattern * 16 + row + 1),
            static_cast<std::uint8_t>(1 + (row % 2))};
}

std::string song_of(const std::vector<std::uint8_t>& data) {
    module_image image{data.data(), data.size()};
    xm_header header;
    EXPECT_EQ(check_module(image, header), module_check::ok);
    std::string text;
    for (std::size_t position = 0; position < header.song_length; ++position) {
        const std::optional<xm_pattern> p =
            find_pattern(image, header, header.order_table[position]);
        if (!p) {
            text += "? ";
            continue;
        }
        cell_cursor cursor = pattern_cells(image, *p);
        std::string effects;
        int first = -1, last = -1;
        bool contiguous = true;
        for (unsigned row = 0; row < p->row_count; ++row)
            for (unsigned ch = 0; ch < header.channel_count; ++ch) {
                const xm_cell c = read_cell(image, cursor);
                if (row == 0 && c.effect == effect_set_speed) {
                    char f[8];
                    std::snprintf(f, sizeof f, "%sF%02X", effects.empty() ? "" : " ", c.parameter);
                    effects += f;
                }
                if (ch != marker_channel) continue;
                const int at = c.note - 1;
                if (first < 0) first = at;
                contiguous = contiguous && (last < 0 || at == last + 1);
                last = at;
            }
        char piece[48];
        std::snprintf(piece, sizeof piece, "%d:%d-%d", first / 16, first % 16, last % 16);
        text += piece;
        if (header.order_table[position] != first / 16)
            text += "@" + std::to_string(header.order_table[position]);
        if (!contiguous) text += "(!)";
        if (!effects.empty()) text += "[" + effects + "]";
        text += " ";
    }
    return text + "| restart " + std::to_string(header.restart_position);
}

// A module of patterns of 16 marked rows, the given effects put in.
struct effect_at {
    unsigned pattern, row, channel;
    std::uint8_t effect, parameter;
};
module marked(std::vector<std::uint8_t> orders, unsigned patterns,
              const std::vector<effect_at>& effects, std::uint16_t restart = 0) {
    module m;
    m.orders = std::move(orders);
    m.restart = restart;
    m.instruments = page_modules::two_instruments();
    for (unsigned p = 0; p < patterns; ++p) {
        rows content(16);
        for (unsigned r = 0; r < 16; ++r) {
            content[r].resize(4);
            content[r][marker_channel] = marker(p, r);
        }
        for (const effect_at& e : effects)
            if (e.pattern == p) {
                content[e.row][e.channel].effect = e.effect;
                content[e.row][e.channel].parameter = e.parameter;
            }
        m.patterns.push_back(xm_builder::make_pattern(4, content));
    }
    return m;
}

struct fix_case {
    const char* name;
    module m;
    unsigned fixes;
    const char* before;  // the original, read the same way
    const char* after;
};

TEST(fixed_module, each_rewrite_gives_its_order_and_rows_and_the_same_sound) {
    constexpr std::uint8_t B = effect_position_jump, D = effect_pattern_break, E = effect_extended,
                           F = effect_set_speed;
    std::vector<std::uint8_t> long_song(250, 0);
    const module no_room = marked({0, 1}, 2,
                                  {{0, 15, 0, F, 0x03},
                                   {1, 0, 0, 0x04, 0x11},
                                   {1, 0, 1, 0x04, 0x11},
                                   {1, 0, 2, 0x04, 0x11},
                                   {1, 0, 3, 0x04, 0x11}});
    const fix_case cases[] = {
        {"a break to row 0", marked({0, 1}, 2, {{0, 5, 3, D, 0x00}}), fix_order,
         "0:0-15 1:0-15 | restart 0", "0:0-5 1:0-15 | restart 0"},
        {"a break to row 10", marked({0, 1}, 2, {{0, 5, 3, D, 0x10}}), fix_order,
         "0:0-15 1:0-15 | restart 0", "0:0-5 1:10-15 | restart 0"},
        {"a jump forward", marked({0, 1, 2}, 3, {{0, 3, 0, B, 0x02}}), fix_order,
         "0:0-15 1:0-15 2:0-15 | restart 0", "0:0-3 2:0-15 | restart 0"},
        {"a jump back that loops", marked({0, 1, 2}, 3, {{2, 7, 2, B, 0x01}}), fix_order,
         "0:0-15 1:0-15 2:0-15 | restart 0", "0:0-15 1:0-15 2:0-7 | restart 1"},
        // Rows 2 to 4 three times; the next pattern starts at the loop's row.
        {"a pattern loop", marked({0, 1}, 2, {{0, 2, 0, E, 0x60}, {0, 4, 0, E, 0x62}}), fix_order,
         "0:0-15 1:0-15 | restart 0", "0:0-4 0:2-4@2 0:2-15@3 1:2-15 | restart 0"},
        {"a pattern delay stays", marked({0, 1}, 2, {{0, 3, 0, E, 0xe2}}), fix_order,
         "0:0-15 1:0-15 | restart 0", "0:0-15 1:0-15 | restart 0"},
        // Pattern 0 plays at tempo 6, then at 3 after pattern 1's F03: a copy
        // for the second, which the converter gives the tempo before it.
        {"a pattern played at two speeds", marked({0, 1, 0}, 2, {{1, 0, 0, F, 0x03}}),
         default_fixes, "0:0-15 1:0-15[F03] 0:0-15 | restart 0",
         "0:0-15 1:0-15[F03] 0:0-15@2 | restart 0"},
        {"F effects on the last row", marked({0, 1}, 2, {{0, 15, 0, F, 0x03}}), default_fixes,
         "0:0-15 1:0-15 | restart 0", "0:0-14 0:15-15@2[F03] 1:0-15[F03 F7D] | restart 0"},
        // Pattern 1 would state tempo 3, but its first row has no room.
        {"a row with no empty effect cell", no_room, default_fixes, "0:0-15 1:0-15 | restart 0",
         "0:0-14 0:15-15@2[F03] 1:0-15 | restart 0"},
        // Each of 250 positions would become two: more than 256.
        {"more positions than a module holds",
         marked(long_song, 1, {{0, 0, 0, E, 0x60}, {0, 8, 0, E, 0x61}}), fix_order, nullptr,
         nullptr},
    };
    for (const fix_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> data = xm_builder::build(c.m);
        const fixed f = fix_of(data, c.fixes);
        if (c.before) {
            EXPECT_EQ(song_of(data), c.before);
            EXPECT_EQ(song_of(f.bytes), c.after);
        }
        expect_same_sound(data, f.bytes);
    }
}

TEST(fixed_module, a_fix_it_cannot_make_is_left_with_its_place_and_reason) {
    constexpr std::uint8_t E = effect_extended, F = effect_set_speed;
    {
        std::vector<std::uint8_t> orders(250, 0);
        const auto data =
            xm_builder::build(marked(orders, 1, {{0, 0, 0, E, 0x60}, {0, 8, 0, E, 0x61}}));
        const fixed f = fix_of(data, fix_order);
        EXPECT_EQ(f.bytes, data);
        EXPECT_FALSE(f.account.order.made);
        ASSERT_EQ(f.account.order.left.size(), 1u);
        EXPECT_EQ(f.account.order.left[0].reason, fix_reason::too_many_positions);
    }
    {
        const auto data = xm_builder::build(marked({0, 1}, 2,
                                                   {{0, 15, 0, F, 0x03},
                                                    {1, 0, 0, 0x04, 0x11},
                                                    {1, 0, 1, 0x04, 0x11},
                                                    {1, 0, 2, 0x04, 0x11},
                                                    {1, 0, 3, 0x04, 0x11}}));
        const fixed f = fix_of(data, fix_speed);
        ASSERT_EQ(f.account.speed.left.size(), 1u);
        EXPECT_EQ(f.account.speed.left[0].reason, fix_reason::no_empty_effect_cell);
        EXPECT_EQ(f.account.speed.left[0].pattern, 1u);
        EXPECT_EQ(f.account.speed.left[0].row, 0u);
    }
    {
        // A pattern of no rows, which trackers read in different ways.
        module m;
        m.orders = {0, 1};
        m.patterns = {xm_builder::make_pattern(4, {}), xm_builder::make_pattern(4, {{}})};
        const auto data = xm_builder::build(m);
        const fixed f = fix_of(data, default_fixes);
        EXPECT_EQ(f.bytes, data);
        ASSERT_EQ(f.account.order.left.size(), 1u);
        EXPECT_EQ(f.account.order.left[0].reason, fix_reason::empty_pattern);
        ASSERT_EQ(f.account.speed.left.size(), 1u);
        EXPECT_EQ(f.account.speed.left[0].reason, fix_reason::empty_pattern);
    }
    {
        // A pattern delay on the row of a break: the song is left as it was.
        const auto data = xm_builder::build(
            marked({0, 1}, 2, {{0, 5, 0, E, 0xe2}, {0, 5, 1, effect_pattern_break, 0}}));
        const fixed f = fix_of(data, fix_order);
        EXPECT_EQ(f.bytes, data);
        ASSERT_EQ(f.account.order.left.size(), 1u);
        EXPECT_EQ(f.account.order.left[0].reason, fix_reason::pattern_delay_with_flow);
        EXPECT_EQ(f.account.order.left[0].row, 5u);
    }
}

// Instrument 1 spans C-1 to C#7, more than the player's range: one octave
// down keeps the most (four of five), and the note without an instrument
// moves with it. Instrument 2 goes down two octaves, as far as keeps both.
TEST(fixed_module, octaves_move_an_instrument_and_its_samples_as_the_tracker_plays_them) {
    module m;
    m.instruments = page_modules::two_instruments();
    rows content(16);
    const std::uint8_t first[] = {13, 30, 50, 70, 86};
    for (unsigned i = 0; i < 5; ++i)
        content[2 * i] = {{first[i], i == 0 ? std::uint8_t{1} : std::uint8_t{0}}};
    content[1] = {{}, {70, 2}};
    content[3] = {{}, {75, 2}};
    content[5] = {{97}};
    m.patterns = {xm_builder::make_pattern(4, content)};
    const std::vector<std::uint8_t> data = xm_builder::build(m);

    const fixed f = fix_of(data, fix_octaves);
    EXPECT_FALSE(f.account.order.made);
    ASSERT_TRUE(f.account.octaves.made);
    ASSERT_EQ(f.account.octaves.moved.size(), 2u);
    const octave_move& one = f.account.octaves.moved[0];
    EXPECT_EQ((std::vector<std::uint64_t>{one.instrument, one.octaves, one.notes, one.kept_before,
                                          one.kept_after}),
              (std::vector<std::uint64_t>{1, 1, 5, 3, 4}));
    const octave_move& two = f.account.octaves.moved[1];
    EXPECT_EQ((std::vector<std::uint64_t>{two.instrument, two.octaves, two.notes, two.kept_before,
                                          two.kept_after}),
              (std::vector<std::uint64_t>{2, 2, 2, 0, 2}));
    EXPECT_EQ(notes_in(f.bytes, 0, 0), (std::vector<int>{1, 18, 38, 97, 58, 74}));
    EXPECT_EQ(notes_in(f.bytes, 0, 1), (std::vector<int>{46, 51}));
    expect_same_sound(data, f.bytes);

    // Named: only instrument 2 moves.
    const std::vector<std::uint8_t>& bytes = data;
    module_image image{bytes.data(), bytes.size()};
    xm_header header;
    ASSERT_EQ(check_module(image, header), module_check::ok);
    fixed named;
    fix_module(image, header, fix_octaves, named.bytes, named.account, {2});
    ASSERT_EQ(named.account.octaves.moved.size(), 1u);
    EXPECT_EQ(named.account.octaves.moved[0].instrument, 2u);
    EXPECT_EQ(notes_in(named.bytes, 0, 0), (std::vector<int>{13, 30, 50, 97, 70, 86}));
    expect_same_sound(data, named.bytes);
}

// The real modules beside the project: every fix keeps the sound.
std::filesystem::path shared_modules() { return XM2RAVLO_SHARED_XM; }

std::vector<std::filesystem::path> real_modules() {
    std::vector<std::filesystem::path> modules;
    if (std::filesystem::is_directory(shared_modules()))
        for (const auto& entry : std::filesystem::directory_iterator(shared_modules()))
            if (entry.path().extension() == ".xm") modules.push_back(entry.path());
    std::sort(modules.begin(), modules.end());
    return modules;
}

std::vector<std::uint8_t> bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

#define REAL_MODULES_OR_SKIP(modules)                                            \
    if ((modules).empty()) {                                                     \
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") \
            FAIL() << "the real modules are not at " << shared_modules();        \
        GTEST_SKIP() << "the real modules are not at " << shared_modules();      \
    }

// What every fix does to each real module, and the losses of each kind
// before and after, as the report's JSON gives them, exactly.
TEST(fixed_module, the_real_modules_fixes_and_losses) {
    const std::vector<std::filesystem::path> modules = real_modules();
    REAL_MODULES_OR_SKIP(modules);
    std::string document = "{\n";
    for (const auto& path : modules) {
        const std::vector<std::uint8_t> data = bytes_of(path);
        module_image image{data.data(), data.size()};
        xm_header header;
        ASSERT_EQ(check_module(image, header), module_check::ok);
        const fixed f = fix_of(data, default_fixes | fix_octaves);
        module_image fixed_image{f.bytes.data(), f.bytes.size()};
        xm_header fixed_header;
        ASSERT_EQ(check_module(fixed_image, fixed_header), module_check::ok);
        document += (document.size() > 2 ? ",\n\"" : "\"") + path.filename().string() + "\": " +
                    fixes_json(f.account, report_losses(image, header).losses,
                               report_losses(fixed_image, fixed_header).losses);
    }
    document += "\n}\n";
    std::ifstream golden(std::filesystem::path(SOURCE_DIR) / "tests/golden/real_fixes.json");
    const std::string expected{std::istreambuf_iterator<char>(golden), {}};
    EXPECT_EQ(document, expected);
}

TEST(fixed_module, the_real_modules_sound_the_same_fixed) {
    const std::vector<std::filesystem::path> modules = real_modules();
    REAL_MODULES_OR_SKIP(modules);
    for (const auto& path : modules) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<std::uint8_t> data = bytes_of(path);
        for (unsigned fixes : {default_fixes, default_fixes | fix_octaves}) {
            const fixed f = fix_of(data, fixes);
            expect_same_sound(data, f.bytes);
        }
    }
}

}  // namespace
