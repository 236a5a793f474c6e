// The smallest module for each kind of song that the fix once got wrong:
// what the fix does to it, and libopenmpt's render of the fixed module,
// which must be the original's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "fix/fixed_module.hpp"
#include "song/song_text.hpp"
#include "tests/support/module_cells.hpp"
#include "tests/support/page_modules.hpp"
#include "tests/support/renders.hpp"

namespace {

using namespace xm_builder;
using module_cells::notes_in;
constexpr std::uint8_t B = effect_position_jump, D = effect_pattern_break, E = effect_extended,
                       F = effect_set_speed;

struct fixed {
    std::vector<std::uint8_t> original, bytes;
    fix_account account;
};

fixed fix_of(const module& m, unsigned fixes) {
    fixed f;
    f.original = build(m);
    module_image image{f.original.data(), f.original.size()};
    xm_header header;
    EXPECT_EQ(check_module(image, header), module_check::ok);
    fix_module(image, header, fixes, f.bytes, f.account);
    return f;
}

// The fixed module's order list and the rows of the patterns it plays.
std::string layout_of(const std::vector<std::uint8_t>& data) {
    module_image image{data.data(), data.size()};
    xm_header header;
    EXPECT_EQ(check_module(image, header), module_check::ok);
    std::string text;
    for (unsigned position = 0; position < header.song_length; ++position) {
        const unsigned number = header.order_table[position];
        const std::optional<xm_pattern> p = find_pattern(image, header, number);
        text += std::to_string(number) + ":" + (p ? std::to_string(p->row_count) : "-") + " ";
    }
    return text + "restart " + std::to_string(header.restart_position);
}

module song(std::vector<std::uint8_t> orders, std::vector<rows> patterns) {
    module m;
    m.orders = std::move(orders);
    m.instruments = page_modules::two_instruments();
    for (const rows& content : patterns) m.patterns.push_back(make_pattern(4, content));
    return m;
}

rows with(unsigned count, std::vector<std::pair<unsigned, std::vector<cell>>> cells) {
    rows content(count);
    for (auto& [row, line] : cells) content[row] = line;
    return content;
}

std::string reasons(const std::vector<octave_left>& left) {
    std::string text;
    for (const octave_left& l : left)
        text += std::to_string(l.instrument) + " " +
                std::string(fix_reason_names[static_cast<std::size_t>(l.reason)]) + "; ";
    return text;
}

std::string reasons(const std::vector<fix_place>& left) {
    std::string text;
    for (const fix_place& p : left)
        text += std::string(fix_reason_names[static_cast<std::size_t>(p.reason)]) + " at " +
                std::to_string(p.pattern) + "," + std::to_string(p.row) + "; ";
    return text;
}

// --- The song's order ---------------------------------------------------------

TEST(fix_kinds, breaks_jumps_and_loops_as_libopenmpt_plays_them) {
    struct order_case {
        const char* name;
        module m;
        const char* layout;
    };
    // A break to row 63, and to row 78 of a pattern of 79 rows, goes there
    // (FastTracker 2 would go to row 0); past the rows it goes to row 0.
    const order_case cases[] = {
        {"D63", song({0, 1}, {with(4, {{1, {{}, {}, {}, {0, 0, 0, D, 0x63}}}}), rows(70)}),
         "0:2 1:7 restart 0"},
        {"D78 into 79 rows",
         song({0, 1}, {with(4, {{1, {{}, {}, {}, {0, 0, 0, D, 0x78}}}}), rows(79)}),
         "0:2 1:1 restart 0"},
        {"D20 past 16 rows",
         song({0, 1}, {with(4, {{1, {{}, {}, {}, {0, 0, 0, D, 0x20}}}}), rows(16)}),
         "0:2 1:16 restart 0"},
        {"D1A, a digit past 9",
         song({0, 1}, {with(4, {{1, {{}, {}, {}, {0, 0, 0, D, 0x1a}}}}), rows(32)}),
         "0:2 1:12 restart 0"},
        // A loop into the middle of a pattern: rows 8 to 12 twice, then on
        // to 15; the song then starts again at the loop's row 8.
        {"a loop from row 8",
         song({0}, {with(16, {{8, {{0, 0, 0, E, 0x60}}}, {12, {{0, 0, 0, E, 0x61}}}})}),
         "0:8 1:5 2:8 restart 1"},
        // A jump back to the song's start loops it; to a position that names
        // no stored pattern, the next stored one plays.
        {"a jump back", song({0, 1}, {rows(4), with(4, {{2, {{0, 0, 0, B, 0x00}}}})}),
         "0:4 1:3 restart 0"},
        {"a jump onto a missing pattern",
         song({0, 5, 1}, {with(4, {{1, {{0, 0, 0, B, 0x01}}}}), rows(4)}), "0:2 1:4 restart 0"},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fixed f = fix_of(c.m, fix_order);
        EXPECT_TRUE(f.account.order.made) << reasons(f.account.order.left);
        EXPECT_EQ(layout_of(f.bytes), c.layout);
        renders::expect_same_sound(f.original, f.bytes);
    }
}

TEST(fix_kinds, a_song_the_model_cannot_follow_is_left_with_its_reason) {
    struct left_case {
        const char* name;
        module m;
        const char* left;
    };
    module restart = song({0, 1, 5}, {rows(4), rows(4)});
    restart.restart = 2;
    const left_case cases[] = {
        // Two loops back in one channel: players end such a song in
        // different places.
        {"two E6x in one channel",
         song({0}, {with(8, {{0, {{0, 0, 0, E, 0x60}}},
                             {2, {{0, 0, 0, E, 0x61}}},
                             {4, {{0, 0, 0, E, 0x61}}}})}),
         "two_loops_in_channel at 0,4; "},
        {"a restart position naming a pattern not stored", restart, "restart_not_stored at 1,3; "},
    };
    for (const left_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fixed f = fix_of(c.m, default_fixes | fix_octaves);
        EXPECT_FALSE(f.account.order.made);
        EXPECT_EQ(reasons(f.account.order.left), c.left);
        renders::expect_same_sound(f.original, f.bytes);
    }
}

// --- Speed --------------------------------------------------------------------

TEST(fix_kinds, speed_cuts_states_and_counts_only_its_own) {
    // A change of BPM alone is a change of speed: the pattern is cut there.
    const fixed bpm =
        fix_of(song({0, 1}, {with(16, {{8, {{0, 0, 0, F, 0x96}}}}), rows(4)}), default_fixes);
    EXPECT_TRUE(bpm.account.speed.made);
    EXPECT_EQ(bpm.account.speed.cuts, 1u);
    EXPECT_EQ(layout_of(bpm.bytes), "0:8 2:8 1:4 restart 0");
    renders::expect_same_sound(bpm.original, bpm.bytes);

    // F00, which a tracker ignores, is taken out, and said so.
    const fixed f00 = fix_of(song({0}, {with(8, {{4, {{0, 0, 0, F, 0x00}}}})}), default_fixes);
    EXPECT_EQ(f00.account.speed.f00_removed, 1u);
    module_image image{f00.bytes.data(), f00.bytes.size()};
    xm_header header;
    ASSERT_EQ(check_module(image, header), module_check::ok);
    const std::vector<grid> grids = read_grids(image, header, find_patterns(image, header));
    for (const grid& g : grids)
        for (const xm_cell& cell : g.cells) EXPECT_FALSE(cell.effect == F && cell.parameter == 0);

    // The order fix's copies are its own: a loop's copy is no speed copy.
    const fixed loop =
        fix_of(song({0}, {with(16, {{8, {{0, 0, 0, E, 0x60}}}, {12, {{0, 0, 0, E, 0x61}}}})}),
               default_fixes);
    EXPECT_EQ(loop.account.order.copies, 2u);
    EXPECT_EQ(loop.account.speed.copies, 0u);

    // A header tempo that no F effect can state has a reason of its own:
    // pattern 1 plays at tempo 32, which the converter would give tempo 3.
    module slow = song({1, 0}, {with(4, {{0, {{0, 0, 0, F, 0x03}}}}), rows(4)});
    slow.tempo = 32;
    const fixed unstated = fix_of(slow, default_fixes);
    EXPECT_EQ(reasons(unstated.account.speed.left), "speed_not_stated at 1,0; ");
    renders::expect_same_sound(unstated.original, unstated.bytes);
}

// --- Octaves ------------------------------------------------------------------

// Instrument 1 sounds a square, 2 a saw; the second has a second sample
// for notes from C-4 up, a fifth higher.
std::vector<instrument> mapped_instruments() {
    std::vector<instrument> two = page_modules::two_instruments();
    extra_sample higher{two[0].sample, 7, 0};
    two[1].more.push_back(higher);
    for (std::size_t n = 48; n < 96; ++n) two[1].map[n] = 1;
    return two;
}

TEST(fix_kinds, octaves_move_every_note_of_an_instrument_as_it_plays) {
    // The map from notes to samples moves down with the notes: C-4 and up
    // keep the second sample.
    module mapped = song({0}, {with(4, {{0, {{70, 2}}}, {1, {{40, 2}}}, {2, {{55, 2}}}})});
    mapped.instruments = mapped_instruments();
    const fixed map = fix_of(mapped, fix_octaves);
    ASSERT_EQ(map.account.octaves.moved.size(), 1u);
    EXPECT_EQ(map.account.octaves.moved[0].octaves, 1u);
    EXPECT_EQ(notes_in(map.bytes, 0, 0), (std::vector<int>{58, 28, 43}));
    renders::expect_same_sound(map.original, map.bytes);

    // B-7 moves with the rest, three octaves down to keep both; B-0 could
    // not go lower, so that instrument stays as it is.
    const fixed top = fix_of(song({0}, {with(2, {{0, {{96, 1}}}, {1, {{70, 1}}}})}), fix_octaves);
    EXPECT_EQ(notes_in(top.bytes, 0, 0), (std::vector<int>{60, 34}));
    renders::expect_same_sound(top.original, top.bytes);
    const fixed bottom =
        fix_of(song({0}, {with(2, {{0, {{12, 1}}}, {1, {{90, 1}}}})}), fix_octaves);
    EXPECT_TRUE(bottom.account.octaves.moved.empty());
    EXPECT_EQ(bottom.bytes, bottom.original);

    // A: a note without an instrument plays the channel's last, as the rows
    // are played: pattern 0 jumps past pattern 1, so E-2 in pattern 2 is
    // instrument 2's, moved one octave, not instrument 1's.
    const fixed jumped =
        fix_of(song({0, 1, 0, 1, 2}, {with(2, {{0, {{}, {}, {}, {70, 2}}}, {1, {{0, 0, 0, B, 4}}}}),
                                      with(2, {{0, {{}, {}, {}, {75, 1}}}}),
                                      with(2, {{0, {{80, 1}, {}, {}, {29}}}})}),
               fix_octaves);
    ASSERT_EQ(jumped.account.octaves.moved.size(), 2u) << reasons(jumped.account.octaves.left);
    EXPECT_EQ(jumped.account.octaves.moved[0].octaves, 2u);
    EXPECT_EQ(jumped.account.octaves.moved[1].octaves, 1u);
    EXPECT_EQ(notes_in(jumped.bytes, 2, 3), (std::vector<int>{17}));
    renders::expect_same_sound(jumped.original, jumped.bytes);
}

TEST(fix_kinds, an_instrument_whose_sample_the_model_cannot_pin_down_stays) {
    struct left_case {
        const char* name;
        module m;
        const char* left;
    };
    module relative = song({0}, {with(2, {{0, {{95, 1}}}, {1, {{70, 1}}}})});
    relative.instruments[0].relative_note = 30;  // 95 sounds as 125
    const left_case cases[] = {
        // One note, played at two positions after two instruments.
        {"inherited at two positions",
         song({0, 2, 1, 2},
              {with(1, {{0, {{70, 1}}}}), with(1, {{0, {{72, 2}}}}), with(1, {{0, {{75}}}})}),
         "1 instrument_inherited; 2 instrument_inherited; "},
        // B: a slide toward a note of instrument 1 while instrument 2 sounds.
        {"tone portamento across instruments",
         song({0}, {with(2, {{0, {{70, 2}}}, {1, {{67, 1, 0, 0x03, 0xc0}}}})}),
         "1 portamento_across_instruments; 2 portamento_across_instruments; "},
        // C: an instrument alone, then a note without one.
        {"an instrument alone, then a note",
         song({0}, {with(3, {{0, {{70, 1}}}, {1, {{0, 2}}}, {2, {{75}}}})}),
         "1 sample_not_known; 2 sample_not_known; "},
        {"a note past 119 with its relative note", relative, "1 note_out_of_range; "},
        // An instrument under a note delay longer than the row.
        {"a note delay past the row",
         song({0}, {with(2, {{0, {{70, 1}}}, {1, {{72, 2, 0, E, 0xd7}}}})}),
         "1 sample_not_known; 2 sample_not_known; "},
        {"a retrigger beside an instrument alone",
         song({0}, {with(2, {{0, {{70, 1}}}, {1, {{0, 2, 0, 0x1b, 0x12}}}})}),
         "1 sample_not_known; 2 sample_not_known; "},
    };
    for (left_case c : cases) {
        SCOPED_TRACE(c.name);
        // Each instrument has a note above C-5 elsewhere, that would move.
        c.m.patterns.push_back(make_pattern(4, with(1, {{0, {{}, {80, 1}, {81, 2}}}})));
        c.m.orders.push_back(static_cast<std::uint8_t>(c.m.patterns.size() - 1));
        const fixed f = fix_of(c.m, fix_octaves);
        EXPECT_EQ(reasons(f.account.octaves.left), c.left);
        renders::expect_same_sound(f.original, f.bytes);
    }
}

// What the fix costs follows the cells that the file holds, not the rows
// and channels it states: a few hundred bytes that state 2,312 channels of
// 256 rows, and positions that name patterns not stored. A guard against a
// gross fault only: ten times the converter's time on the same module.
TEST(fix_kinds, the_cost_follows_the_cells_the_file_holds) {
    module wide;
    wide.channels = 2312;
    wide.orders = {0, 7, 1, 9, 0, 1};
    pattern sparse;
    sparse.rows = 256;
    sparse.data = {0x83, 49, 1, 0x80, 0x88, effect_pattern_break};
    wide.patterns = {sparse, sparse};
    const std::vector<std::uint8_t> data = build(wide);
    ASSERT_LT(data.size(), 1000u);
    module_image image{data.data(), data.size()};
    xm_header header;
    ASSERT_EQ(check_module(image, header), module_check::ok);
    const auto time_of = [](auto work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::string text;
    const double converting = time_of([&] {
        song_sink sink;
        sink.memory = &text;
        std::FILE* none = std::fopen("/dev/null", "w");
        write_song_text(sink, image, header, none);
        std::fclose(none);
    });
    xm_bytes out;
    fix_account account;
    const double fixing =
        time_of([&] { fix_module(image, header, default_fixes | fix_octaves, out, account); });
    EXPECT_TRUE(account.order.made);
    EXPECT_LT(fixing, 10 * std::max(converting, 0.001)) << fixing << " s against " << converting;
}

// More instruments than the model's set of them holds.
TEST(fix_kinds, a_module_of_300_instruments) {
    module many = song({0}, {with(2, {{0, {{70, 1}}}, {1, {{40, 200}}}})});
    while (many.instruments.size() < 300) many.instruments.push_back(many.instruments[0]);
    const fixed f = fix_of(many, default_fixes | fix_octaves);
    EXPECT_TRUE(f.account.octaves.made);
}

}  // namespace
