// The loss report of small modules: each kind of loss at its edges, the
// blocks' speeds and masks against the song text, and the report's limits.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "demo/demo_song.hpp"
#include "song/loss_report.hpp"
#include "song/song_size.hpp"
#include "tests/support/page_modules.hpp"
#include "tests/support/song_model.hpp"
#include "tests/support/test_support.hpp"

namespace {

using xm_builder::cell;
using xm_builder::make_pattern;
using xm_builder::module;
using xm_builder::packing;
using xm_builder::rows;

loss_report report_of(const std::vector<std::uint8_t>& data, std::size_t view = no_view) {
    module_image image{data.data(), data.size()};
    xm_header header;
    if (check_module(image, header) != module_check::ok) ADD_FAILURE() << "module fails a check";
    return report_losses(image, header, view);
}

loss_report report_of(const module& m, std::size_t view = no_view) {
    return report_of(xm_builder::build(m), view);
}

// Each listed place as "kind pattern row channel".
std::vector<std::string> places_of(const loss_report& report) {
    std::vector<std::string> places;
    for (const loss_place& place : report.places)
        places.push_back(std::string(loss_kind_names[static_cast<std::size_t>(place.kind)]) + " " +
                         std::to_string(place.pattern) + " " + std::to_string(place.row) + " " +
                         (place.channel == no_channel ? "-" : std::to_string(place.channel)));
    return places;
}

module with_rows(std::uint16_t channels, const rows& content, packing how = packing::packed) {
    module m;
    m.channels = channels;
    m.patterns = {make_pattern(channels, content, how)};
    return m;
}

TEST(loss_report, every_kind_at_its_edges) {
    const cell none{};
    struct loss_case {
        const char* what;
        module m;
        std::vector<std::string> places;
    };
    // Row 0 of the first pattern played gives the initial volumes; rows
    // here start with an empty row where a volume would count otherwise.
    module not_first = with_rows(4, {{{0, 0, 0x40}}});
    not_first.orders = {1, 0};
    not_first.patterns.push_back(make_pattern(4, {{}}));
    module cut = with_rows(4, {{{}, {0, 0, 0, 0x0c, 0x40}}}, packing::unpacked);
    cut.patterns[0].packed_size = static_cast<std::uint16_t>(cut.patterns[0].data.size() - 12);
    module cut_parameter = cut;
    cut_parameter.patterns[0].packed_size = cut.patterns[0].packed_size.value() + 1;
    module missing = with_rows(4, {{{}}});
    missing.orders = {0, 5, 5};
    module long_rows = with_rows(4, {{}, {{49, 1}}});
    long_rows.patterns[0].rows = 16;  // rows past the data are empty

    const loss_case cases[] = {
        {"note 61 is kept, 62 is too high, key off is kept",
         with_rows(4, {{}, {{61, 1}, {62, 1}, {97, 1}, {97}}}),
         {"note_too_high 0 1 1"}},
        {"notes above key off are notes too",
         with_rows(4, {{}, {{98}, {0x7f}}}),
         {"note_too_high 0 1 0", "note_too_high 0 1 1"}},
        {"instrument 8 plays a note, 9 is a drum",
         with_rows(4, {{}, {{62, 8}, {62, 9}}}),
         {"note_too_high 0 1 0"}},
        {"byte 128 is a drum, 129 names no instrument and keeps the note",
         with_rows(4, {{}, {{62, 128}, {62, 129}, {49, 129}}}),
         {"note_too_high 0 1 1", "instrument_unnamed 0 1 1", "instrument_unnamed 0 1 2"}},
        {"channel 3 keeps its note, channel 4 loses it but keeps a drum",
         with_rows(6, {{}, {none, none, none, {49, 1}, {49, 1}, {49, 9}}}),
         {"note_past_fourth_channel 0 1 4"}},
        {"a note past the fourth channel with byte 129 is lost",
         with_rows(5, {{}, {none, none, none, none, {49, 129}}}),
         {"note_past_fourth_channel 0 1 4", "instrument_unnamed 0 1 4"}},
        {"of two drums the earlier is overridden, in any channels",
         with_rows(
             6, {{}, {none, {0, 9}, none, none, none, {0, 10}}, {{0, 9}, none, {37, 12}, {0, 11}}}),
         {"drum_overridden 0 1 1", "drum_overridden 0 2 0", "drum_overridden 0 2 2"}},
        {"a drum then byte 129 in a later channel: nothing overrides the drum",
         with_rows(4, {{}, {{0, 9}, {0, 129}}}),
         {"instrument_unnamed 0 1 1"}},
        {"only the first instrument 1 to 8 of a channel counts",
         with_rows(4, {{{0, 2}}, {{0, 3}, {0, 8}}, {{0, 2}, {0, 1}, {0, 9}}}),
         {"instrument_ignored 0 1 0", "instrument_ignored 0 2 1"}},
        {"every effect but F is dropped; effect 0 with parameter 0 is none; D is a break",
         with_rows(5, {{},
                       {{0, 0, 0, 0, 0x37},
                        {0, 0, 0, 0x0f, 3},
                        {0, 0, 0, 0x0c, 0},
                        none,
                        {0, 0, 0, 0x0d, 0}}}),
         // The F in row 1 sets the block's speed; a tracker plays row 0 before it.
         {"speed_differs 0 0 -", "effect_dropped 0 1 0", "effect_dropped 0 1 2",
          "flow_effect_dropped 0 1 4"}},
        {"jumps, breaks, pattern loops and delays change the form, in any channel; E5x does not",
         with_rows(7, {{},
                       {{0, 0, 0, 0x0b, 2},
                        {0, 0, 0, 0x0d, 0x10},
                        {0, 0, 0, 0x0e, 0x61},
                        {0, 0, 0, 0x0e, 0xe2},
                        {0, 0, 0, 0x0e, 0x51},
                        {0, 0, 0, 0x0e, 0x60},
                        {0, 0, 0, 0x0b, 0}}}),
         {"flow_effect_dropped 0 1 0", "flow_effect_dropped 0 1 1", "flow_effect_dropped 0 1 2",
          "flow_effect_dropped 0 1 3", "effect_dropped 0 1 4", "flow_effect_dropped 0 1 5",
          "flow_effect_dropped 0 1 6"}},
        {"a jump comes last among its cell's kinds",
         with_rows(4, {{}, {{70, 0, 0x30, 0x0b, 1}}}),
         {"note_too_high 0 1 0", "volume_dropped 0 1 0", "flow_effect_dropped 0 1 0"}},
        {"a key off past the fourth channel is no note, with or without an instrument",
         with_rows(6, {{}, {none, none, none, none, {97}, {97, 1}}}),
         {}},
        {"row 0 of the first pattern played keeps the volumes of channels 0 to 3",
         with_rows(5, {{{0, 0, 0x40}, {0, 0, 0x10}, {0, 0, 0x0f}, {0, 0, 0xff}, {0, 0, 0x40}},
                       {{0, 0, 0x40}, {0, 0, 0x0f}}}),
         {"volume_dropped 0 0 4", "volume_dropped 0 1 0"}},
        {"the same cells in a pattern played later lose their volume",
         not_first,
         {"volume_dropped 0 0 0"}},
        {"a cell cut by the end of the data keeps only what is stored", cut, {}},
        {"an effect whose parameter is cut is still an effect",
         cut_parameter,
         {"effect_dropped 0 0 1"}},
        {"rows past the data lose nothing", long_rows, {}},
        {"a missing pattern loses nothing", missing, {}},
        {"several kinds in one cell, in the table's order",
         with_rows(4, {{{0, 3}}, {{70, 1, 0x20, 0x04, 0x11}}}),
         {"note_too_high 0 1 0", "instrument_ignored 0 1 0", "effect_dropped 0 1 0",
          "volume_dropped 0 1 0"}},
    };
    for (const loss_case& c : cases) {
        for (packing how : {packing::packed, packing::unpacked}) {
            module m = c.m;
            // Rebuild the pattern data in the other packing, unless the case
            // states its bytes.
            if (how == packing::unpacked && !m.patterns[0].packed_size)
                for (auto& p : m.patterns) p.data = xm_builder::cells(m.channels, p.content, how);
            loss_report report = report_of(m);
            EXPECT_EQ(places_of(report), c.places) << c.what;
            EXPECT_EQ(report.places_total, c.places.size()) << c.what;
            std::uint64_t total = 0;
            for (std::uint64_t n : report.losses) total += n;
            EXPECT_EQ(total, c.places.size()) << c.what;
        }
    }
}

TEST(loss_report, blocks_in_the_song_texts_order_with_their_positions) {
    module m;
    m.orders = {1, 0, 1, 7, 3};
    m.patterns = {make_pattern(4, {{{0, 0, 0, 0x0f, 3}}}), make_pattern(4, {{{49, 5}}, {}})};
    m.restart = 2;
    loss_report report = report_of(m);
    EXPECT_EQ(report.order, std::vector<std::size_t>({1, 0, 1, 7, 3}));
    EXPECT_EQ(report.loop_position, 2u);
    m.restart = 5;
    EXPECT_EQ(report_of(m).loop_position, 0u);  // past the song: it loops to the start
    ASSERT_EQ(report.blocks.size(), 4u);
    const block_report& p0 = report.blocks[0];
    const block_report& p1 = report.blocks[1];
    EXPECT_EQ(p0.number, 0u);
    EXPECT_EQ(p0.played_at, std::vector<unsigned>({1}));
    EXPECT_EQ(p0.speed, 8);
    EXPECT_EQ(p1.number, 1u);
    EXPECT_EQ(p1.rows, 2u);
    EXPECT_EQ(p1.played_at, std::vector<unsigned>({0, 2}));
    EXPECT_EQ(p1.masks, (std::array<unsigned, 4>{31, 1, 1, 1}));
    EXPECT_EQ(p1.speed, 8);  // the tempo carries over in number order
    for (std::size_t i : {2u, 3u}) {
        const block_report& b = report.blocks[i];
        EXPECT_FALSE(b.stored);
        EXPECT_EQ(b.rows, 64u);
        EXPECT_EQ(report_of(m, b.number).view->rows.size(), 64u);
        EXPECT_EQ(b.masks, (std::array<unsigned, 4>{1, 1, 1, 1}));
    }
    EXPECT_EQ(report.blocks[2].number, 3u);
    EXPECT_EQ(report.blocks[2].played_at, std::vector<unsigned>({4}));
    EXPECT_EQ(report.blocks[3].number, 7u);
    EXPECT_EQ(report.blocks[3].played_at, std::vector<unsigned>({3}));

    // The speed out of range, as the warning says.
    m.tempo = 0;
    m.patterns[0] = make_pattern(4, {{}});
    EXPECT_FALSE(report_of(m).blocks[0].speed_in_range);
    EXPECT_TRUE(report.blocks[0].speed_in_range);
}

// Every block's number, speed and masks, and every row's cells and drum, as
// the tests' own model of the song has them.
void expect_report_matches_song_text(const module& m) {
    loss_report report = report_of(m);
    const song_model::model_song song = song_model::expected_song(m);
    ASSERT_EQ(report.blocks.size(), song.blocks.size());
    for (std::size_t b = 0; b < song.blocks.size(); ++b) {
        const block_report& block = report.blocks[b];
        const song_model::model_block& expected = song.blocks[b];
        EXPECT_EQ(block.number, expected.number);
        EXPECT_EQ(static_cast<unsigned>(block.speed), expected.speed) << "block " << b;
        for (unsigned ch = 0; ch < 4; ++ch)
            EXPECT_EQ(block.masks[ch], expected.masks[ch]) << "block " << b << " channel " << ch;
        const loss_report viewed = report_of(m, block.number);
        ASSERT_TRUE(viewed.view.has_value()) << "block " << b;
        const pattern_view& view = *viewed.view;
        EXPECT_EQ(view.block, b);
        ASSERT_EQ(view.rows.size(), expected.rows.size()) << "block " << b;
        ASSERT_EQ(view.channels, m.channels);
        const bool stored = expected.number < m.patterns.size();
        const rows cells =
            stored ? song_model::cells_of(m.patterns[expected.number], m.channels) : rows{};
        for (std::size_t row = 0; row < expected.rows.size(); ++row) {
            for (unsigned ch = 0; ch < m.channels; ++ch) {
                const cell c = stored ? cells[row][ch] : cell{};
                const xm_cell& got = view.cells[row * m.channels + ch];
                EXPECT_EQ(
                    (std::array<int, 5>{got.note, got.instrument, got.volume, got.effect,
                                        got.parameter}),
                    (std::array<int, 5>{c.note, c.instrument, c.volume, c.effect, c.parameter}))
                    << "block " << b << " row " << row << " channel " << ch;
            }
            const unsigned drum = expected.rows[row].size() > 4 ? expected.rows[row][4] - 120u : 0;
            EXPECT_EQ(view.rows[row].drum, drum) << "block " << b << " row " << row;
        }
        // A cell's losses in the view are its listed places.
        for (const loss_place& place : report.places) {
            if (place.pattern != block.number || place.channel == no_channel) continue;
            EXPECT_TRUE(view.losses[place.row * m.channels + place.channel] &
                        (1u << static_cast<unsigned>(place.kind)))
                << "block " << b << " row " << place.row << " channel " << place.channel;
        }
    }
}

// A module that loses something of every kind, over two patterns.
module losing_everything() {
    module m;
    m.channels = 6;
    m.orders = {1, 0};
    rows first(4), second(3);
    first[0] = {{49, 1, 0x40}, {62, 2}, {}, {}, {50, 3}, {0, 0, 0x30}};
    first[1] = {{50, 2}, {0, 9}, {}, {}, {}, {0, 10}};
    first[2] = {{51, 1, 0, 0x0a, 4}, {}, {}, {}, {0, 200}};
    first[3] = {{97}, {}, {}, {}, {}, {0, 0, 0, 0x0f, 5}};
    second[0] = {{37, 12, 0x20}, {}, {}, {}, {0, 0, 0, 0x03, 0x20}};
    second[1] = {{}, {}, {}, {}, {}, {0, 0, 0, 0x0d, 0}};
    second[2] = {{}, {}, {}, {25, 4}, {}, {}};
    m.patterns = {make_pattern(6, first), make_pattern(6, second, packing::unpacked)};
    return m;
}

TEST(loss_report, speeds_masks_notes_and_drums_are_those_of_the_song_text) {
    expect_report_matches_song_text(demo_module());
    module every = losing_everything();
    expect_report_matches_song_text(every);
    loss_report report = report_of(every);
    for (std::size_t k = 0; k < loss_kind_count; ++k)
        EXPECT_GT(report.losses[k], 0u) << loss_kind_names[k];
    module missing = every;
    missing.orders = {1, 0, 9};
    expect_report_matches_song_text(missing);
}

// Each kind lists its first 10000 places; the others go on being listed
// once one kind is full, also inside a cell that loses several kinds.
TEST(loss_report, each_kind_lists_its_first_places_and_counts_them_all) {
    module m;
    m.channels = 5;
    rows content(64, std::vector<cell>(5, cell{0, 0, 0, 0x0c, 0x20}));
    for (auto& row : content) {
        row[0].note = 70;
        row[4] = {0, 0, 0x20};
    }
    for (int i = 0; i < 40; ++i) m.patterns.push_back(make_pattern(5, content));
    loss_report report = report_of(m);
    const auto count = [&report](loss_kind kind) {
        return report.losses[static_cast<std::size_t>(kind)];
    };
    EXPECT_EQ(count(loss_kind::effect_dropped), 40u * 64 * 4);
    EXPECT_EQ(count(loss_kind::note_too_high), 40u * 64);
    EXPECT_EQ(count(loss_kind::volume_dropped), 40u * 64);
    EXPECT_EQ(report.places_total, 40u * 64 * 6);
    EXPECT_EQ(report.blocks[39].losses[static_cast<std::size_t>(loss_kind::effect_dropped)], 256u);
    std::array<std::size_t, loss_kind_count> listed{};
    for (const loss_place& place : report.places) ++listed[static_cast<std::size_t>(place.kind)];
    EXPECT_EQ(listed[static_cast<std::size_t>(loss_kind::effect_dropped)], listed_places);
    EXPECT_EQ(listed[static_cast<std::size_t>(loss_kind::note_too_high)], 40u * 64);
    EXPECT_EQ(listed[static_cast<std::size_t>(loss_kind::volume_dropped)], 40u * 64);
    ASSERT_EQ(report.places.size(), listed_places + 2 * 40 * 64);
    const std::vector<std::string> places = places_of(report);
    // The 10000th effect: 2500 rows of four, so pattern 39 (2496 rows), row 3.
    const std::vector<std::string> around = {"note_too_high 39 3 0",  "effect_dropped 39 3 0",
                                             "effect_dropped 39 3 1", "effect_dropped 39 3 2",
                                             "effect_dropped 39 3 3", "volume_dropped 39 3 4",
                                             "note_too_high 39 4 0",  "volume_dropped 39 4 4"};
    const auto at = std::find(places.begin(), places.end(), "note_too_high 39 3 0");
    ASSERT_LE(at + static_cast<long>(around.size()), places.end());
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(around.size())), around);
    EXPECT_EQ(places.back(), "volume_dropped 39 63 4");
}

// Where moving a channel's notes down some octaves keeps more of them.
TEST(loss_report, octave_advice_for_channels_with_notes_above_c5) {
    std::vector<std::vector<cell>> channels(4);
    for (std::uint8_t note = 1; note <= 61; ++note) channels[0].push_back({note, 1});
    channels[0].push_back({90, 9});  // a drum: not a note of the channel
    channels[0].push_back({97, 1});  // key off: no note
    for (std::uint8_t note = 62; note <= 73; ++note) channels[1].push_back({note, 2});
    for (std::uint8_t note = 13; note <= 20; ++note) channels[1].push_back({note});
    for (std::uint8_t note = 1; note <= 96; ++note) channels[2].push_back({note, 3});
    for (int i = 0; i < 3; ++i) channels[2].push_back({96, 3});
    for (std::uint8_t note = 74; note <= 85; ++note) channels[3].push_back({note, 4});
    channels[3].push_back({74, 200});  // byte 200 names no instrument: still a note
    std::size_t longest = 0;
    for (const auto& notes : channels) longest = std::max(longest, notes.size());
    // Split over two patterns, the second not in the order list: every
    // stored pattern counts.
    rows first(longest / 2), second(longest - longest / 2);
    for (std::size_t ch = 0; ch < 4; ++ch)
        for (std::size_t i = 0; i < channels[ch].size(); ++i) {
            auto& row = i < first.size() ? first[i] : second[i - first.size()];
            row.resize(4);
            row[ch] = channels[ch][i];
        }
    module m = with_rows(4, first);
    m.patterns.push_back(make_pattern(4, second));
    const loss_report report = report_of(m);
    struct advice_case {
        const char* what;
        bool given;
        octave_advice advice;
    };
    const advice_case cases[] = {
        {"all fit", false, {}},
        {"one octave down keeps all", true, {1, 20, 8, 20}},
        {"C-0 to B-7: no shift keeps all, three octaves keep the most", true, {3, 63, 61, 99}},
        {"two and three octaves keep as many: the smaller", true, {2, 13, 0, 13}},
    };
    for (std::size_t ch = 0; ch < 4; ++ch) {
        const advice_case& c = cases[ch];
        ASSERT_EQ(report.advice[ch].has_value(), c.given) << c.what;
        if (!c.given) continue;
        const octave_advice& got = *report.advice[ch];
        EXPECT_EQ(
            (std::array<std::uint64_t, 4>{got.octaves_down, got.kept, got.kept_now, got.notes}),
            (std::array<std::uint64_t, 4>{c.advice.octaves_down, c.advice.kept, c.advice.kept_now,
                                          c.advice.notes}))
            << c.what;
    }
}

// The timing of each block as a tracker plays the order list.
TEST(loss_report, rows_that_a_tracker_plays_at_another_speed) {
    const cell tempo3{0, 0, 0, 0x0f, 3}, tempo4{0, 0, 0, 0x0f, 4}, tempo2{0, 0, 0, 0x0f, 2};
    const cell bpm150{0, 0, 0, 0x0f, 150};
    struct timing_case {
        const char* what;
        module m;
        std::vector<std::string> places;                 // speed_differs only
        std::vector<std::vector<std::int32_t>> tracker;  // per block
        std::vector<std::int32_t> first_other;           // of block 0's rows, from the views
        // Block 0's tempo and BPM, and its tracker's pairs.
        std::array<std::int32_t, 2> tempo_bpm;
        std::vector<std::array<std::int32_t, 2>> tracker_tempo_bpm;
    };
    module swing = with_rows(4, {{tempo4}, {tempo2}, {{}, tempo4}, {{}, {}, {}, tempo2}});
    module late = with_rows(4, {{}, {}, {{}, {}, {}, tempo3}, {}});
    // Both kinds of F in one row, in another channel each; the row plays
    // at both before it plays.
    module both = with_rows(5, {{}, {{}, {}, tempo3, {}, bpm150}, {}});
    module out_of_order = with_rows(4, {{}, {}});
    out_of_order.patterns.push_back(make_pattern(4, {{tempo3}}));
    out_of_order.orders = {1, 0};
    module twice = out_of_order;
    twice.orders = {0, 1, 0};
    module missing = with_rows(4, {{tempo3}});
    missing.patterns.push_back(make_pattern(4, {{tempo4}}));
    missing.orders = {1, 0, 5};  // block 5 has pattern 1's speed
    module unplayed = with_rows(4, {{}});
    unplayed.patterns.push_back(make_pattern(4, {{}, {tempo3}}));
    // Played at two other speeds: the first in play order is the row's.
    module two_others = with_rows(4, {{}});
    two_others.patterns.push_back(make_pattern(4, {{tempo3}}));
    two_others.patterns.push_back(make_pattern(4, {{tempo4}}));
    two_others.orders = {1, 0, 2, 0};
    // F00 is tempo 0 in the song text; a tracker keeps the tempo it had,
    // also after an F03 earlier in the row.
    const cell tempo0{0, 0, 0, 0x0f, 0};
    module end_mark = with_rows(4, {{}, {{}, tempo0}});
    module after_f03 = with_rows(4, {{tempo3, tempo0}, {}});
    // A change of BPM alone is a tempo and BPM pair of its own.
    module bpm_alone = with_rows(4, {{}, {bpm150}});
    const timing_case cases[] = {
        {"a change of BPM alone",
         bpm_alone,
         {"speed_differs 0 0 -"},
         {{14, 17}},
         {17, -1},
         {6, 150},
         {{6, 125}, {6, 150}}},
        {"swing: the last F of the pattern is its speed",
         swing,
         {"speed_differs 0 0 -", "speed_differs 0 2 -"},
         {{5, 11}},
         {11, -1, 11, -1},
         {2, 125},
         {{2, 125}, {4, 125}}},
        {"a late F: the rows before it play at the speed in force",
         late,
         {"speed_differs 0 0 -", "speed_differs 0 1 -"},
         {{8, 17}},
         {17, 17, -1, -1},
         {3, 125},
         {{3, 125}, {6, 125}}},
        {"tempo and BPM of one row apply before it",
         both,
         {"speed_differs 0 0 -"},
         {{7, 17}},
         {17, -1, -1},
         {3, 150},
         {{3, 150}, {6, 125}}},
        {"a pattern played after a higher-numbered one that changed the tempo",
         out_of_order,
         {"speed_differs 0 0 -", "speed_differs 0 1 -"},
         {{8}, {8}},
         {8, 8},
         {6, 125},
         {{3, 125}}},
        {"a pattern played twice, from two tempos: each row counted once",
         twice,
         {"speed_differs 0 0 -", "speed_differs 0 1 -"},
         {{8, 17}, {8}},
         {8, 8},
         {6, 125},
         {{3, 125}, {6, 125}}},
        // A position that names a pattern not stored is skipped, as a
        // tracker built on libopenmpt skips it: its block plays no row.
        {"a missing pattern is not played",
         missing,
         {},
         {{8}, {11}, {}},
         {-1},
         {3, 125},
         {{3, 125}}},
        {"a pattern no position plays has no place and no tracker speed",
         unplayed,
         {},
         {{17}, {}},
         {-1},
         {6, 125},
         {{6, 125}}},
        {"a row played at two other speeds gives the first in play order",
         two_others,
         {"speed_differs 0 0 -"},
         {{8, 11}, {8}, {11}},
         {8},
         {6, 125},
         {{3, 125}, {4, 125}}},
        {"F00 as an end mark leaves the tempo as it was",
         end_mark,
         {"speed_differs 0 0 -", "speed_differs 0 1 -"},
         {{17}},
         {17, 17},
         {0, 125},
         {{6, 125}}},
        {"F00 after F03 in its row leaves tempo 3",
         after_f03,
         {"speed_differs 0 0 -", "speed_differs 0 1 -"},
         {{8}},
         {8, 8},
         {0, 125},
         {{3, 125}}},
    };
    for (const timing_case& c : cases) {
        loss_report report = report_of(c.m);
        std::vector<std::string> places;
        for (const std::string& place : places_of(report))
            if (place.rfind("speed_differs", 0) == 0) places.push_back(place);
        EXPECT_EQ(places, c.places) << c.what;
        EXPECT_EQ(report.losses[static_cast<std::size_t>(loss_kind::speed_differs)],
                  c.places.size())
            << c.what;
        ASSERT_EQ(report.blocks.size(), c.tracker.size()) << c.what;
        std::uint64_t differing = 0;
        for (std::size_t b = 0; b < report.blocks.size(); ++b) {
            EXPECT_EQ(report.blocks[b].tracker_speeds, c.tracker[b]) << c.what << ", block " << b;
            differing +=
                report.blocks[b].losses[static_cast<std::size_t>(loss_kind::speed_differs)];
        }
        EXPECT_EQ(differing, c.places.size()) << c.what;
        const block_report& first = report.blocks[0];
        EXPECT_EQ((std::array<std::int32_t, 2>{first.tempo, first.bpm}), c.tempo_bpm) << c.what;
        EXPECT_EQ(first.tracker_tempo_bpm, c.tracker_tempo_bpm) << c.what;
        const loss_report viewed = report_of(c.m, first.number);
        ASSERT_TRUE(viewed.view.has_value());
        for (std::size_t row = 0; row < c.first_other.size(); ++row) {
            const row_view& view = viewed.view->rows.at(row);
            const bool differs = c.first_other[row] >= 0;
            EXPECT_EQ(view.row_losses != 0, differs) << c.what << ", row " << row;
            EXPECT_EQ(view.tracker_speed, differs ? c.first_other[row] : 0)
                << c.what << ", row " << row;
            if (differs) {
                EXPECT_EQ(pattern_speed(view.tracker.tempo, view.tracker.bpm), c.first_other[row])
                    << c.what << ", row " << row;
            }
        }
    }
}

// The view of every block, the blocks written for missing patterns among
// them, marks exactly what the places list, both ways: each listed place is
// marked in the view, and each mark of the view is a listed place.
void expect_views_hold_their_places(const module& m, const std::string& what) {
    const loss_report report = report_of(m);
    std::set<std::string> listed;
    for (const std::string& place : places_of(report)) listed.insert(place);
    std::set<std::string> marked;
    for (const block_report& block : report.blocks) {
        const loss_report viewed = report_of(m, block.number);
        ASSERT_TRUE(viewed.view.has_value()) << what << ", block " << block.number;
        const pattern_view& view = *viewed.view;
        ASSERT_EQ(view.rows.size(), block.rows) << what;
        auto mark = [&](kind_bits bits, std::size_t row, const std::string& channel) {
            for (std::size_t k = 0; k < loss_kind_count; ++k)
                if (bits & (1u << k))
                    marked.insert(std::string(loss_kind_names[k]) + " " +
                                  std::to_string(block.number) + " " + std::to_string(row) + " " +
                                  channel);
        };
        for (std::size_t row = 0; row < view.rows.size(); ++row) {
            mark(view.rows[row].row_losses, row, "-");
            for (std::size_t ch = 0; ch < view.channels; ++ch)
                mark(view.losses[row * view.channels + ch], row, std::to_string(ch));
        }
    }
    EXPECT_EQ(marked, listed) << what;
}

TEST(loss_report, the_view_of_every_block_marks_what_its_places_list) {
    const cell tempo3{0, 0, 0, 0x0f, 3};
    // Pattern 05 is not stored; the tracker plays it at tempo 6, the song
    // text's block at the tempo 3 that pattern 00 leaves.
    module missing = with_rows(4, {{tempo3}, {{49, 1}, {74, 2, 0x40}}});
    missing.orders = {5, 0};
    module losses = with_rows(6, {{{49, 1, 0x40}, {}, {}, {}, {50, 3}, {0, 0, 0x30}},
                                  {{50, 2}, {0, 9}, {}, {}, {}, {0, 10}},
                                  {{51, 1, 0, 0x0a, 4}, {}, {}, {}, {0, 200}},
                                  {{97}, {}, {}, {}, {}, {0, 0, 0, 0x0f, 5}}});
    losses.patterns.push_back(make_pattern(6, {{{0, 0, 0, 0x0b, 0}}, {{70}}}));
    losses.orders = {1, 0, 7};
    expect_views_hold_their_places(missing, "a missing pattern");
    expect_views_hold_their_places(losses, "every kind, and a missing pattern");
    for (std::uint32_t seed = 1; seed <= 30; ++seed)
        expect_views_hold_their_places(xm_builder::random_module(seed),
                                       "random module " + std::to_string(seed));
}

// Octave advice only where a shift keeps more notes than the song text
// does now: not on a tie, and not for a channel without notes.
TEST(loss_report, no_octave_advice_on_a_tie_or_without_notes) {
    // Channel 0: C-0 is kept now; one octave down drops it and keeps the
    // note 62 instead, two octaves and more keep no more.
    const loss_report report = report_of(with_rows(4, {{{1, 1}}, {{62, 1}}}));
    for (std::size_t ch = 0; ch < 4; ++ch)
        EXPECT_FALSE(report.advice[ch].has_value()) << "channel " << ch;
}

// How long a tracker plays a row, in whole milliseconds, rounded.
TEST(loss_report, row_lengths_are_rounded) {
    const std::array<std::array<std::int64_t, 3>, 7> cases = {{
        {6, 125, 120},
        {5, 125, 100},
        {1, 150, 17},  // 16.67
        {3, 140, 54},  // 53.57
        {1, 255, 10},  // 9.80
        {31, 32, 2422},
        {6, 0, 0},
    }};
    for (const auto& [tempo, bpm, ms] : cases)
        EXPECT_EQ(
            row_milliseconds(static_cast<std::int32_t>(tempo), static_cast<std::int32_t>(bpm)), ms)
            << tempo << " at " << bpm;
}

// Rows lose their speed in places of their own, and the first 10000 are
// listed as for every other kind: a pattern of 12000 rows whose last row
// sets tempo 3, so that the tracker plays all the others at tempo 6.
TEST(loss_report, the_first_10000_row_places_are_listed) {
    rows content(12000);
    content.back() = {{0, 0, 0, 0x0f, 3}};
    const loss_report report = report_of(with_rows(4, content));
    EXPECT_EQ(report.losses[static_cast<std::size_t>(loss_kind::speed_differs)], 11999u);
    EXPECT_EQ(report.places_total, 11999u);
    ASSERT_EQ(report.places.size(), listed_places);
    EXPECT_EQ(report.row_place_speeds.size(), listed_places);
    EXPECT_EQ(places_of(report).back(), "speed_differs 0 9999 -");
}

TEST(loss_report, a_rows_speed_comes_before_its_cells_places) {
    module m = with_rows(5, {{{70, 1}, {}, {}, {}, {49}}, {{0, 0, 0, 0x0f, 3}}});
    EXPECT_EQ(places_of(report_of(m)),
              (std::vector<std::string>{"speed_differs 0 0 -", "note_too_high 0 0 0",
                                        "note_past_fourth_channel 0 0 4"}));
}

// The page writes the song text and hands its first pass to the report:
// the report must be the same as from a pass of its own.
TEST(loss_report, from_the_song_texts_own_first_pass_it_is_the_same) {
    std::vector<module> modules = {demo_module(), losing_everything()};
    for (std::uint32_t seed = 1; seed <= 100; ++seed)
        modules.push_back(xm_builder::random_module(seed));
    for (const module& m : modules) {
        const auto data = xm_builder::build(m);
        module_image image{data.data(), data.size()};
        xm_header header;
        ASSERT_EQ(check_module(image, header), module_check::ok);
        pattern_scans scans;
        song_sink discarded;
        write_song_text(discarded, image, header, message_out{}, &scans);
        const loss_report own = report_losses(image, header);
        const loss_report shared = report_losses(image, header, no_view, &scans);
        EXPECT_EQ(places_of(shared), places_of(own));
        EXPECT_EQ(shared.losses, own.losses);
        ASSERT_EQ(shared.blocks.size(), own.blocks.size());
        for (std::size_t b = 0; b < own.blocks.size(); ++b) {
            EXPECT_EQ(shared.blocks[b].number, own.blocks[b].number);
            EXPECT_EQ(shared.blocks[b].speed, own.blocks[b].speed);
            EXPECT_EQ(shared.blocks[b].masks, own.blocks[b].masks);
            EXPECT_EQ(shared.blocks[b].tracker_speeds, own.blocks[b].tracker_speeds);
            EXPECT_EQ(shared.blocks[b].losses, own.blocks[b].losses);
        }
    }
}

// Five patterns of 5 channels: 01 is 00 once converted (they differ only
// in channel 4), 03 is the never-played 02, and 04, never played, is 00.
TEST(song_size, blocks_that_repeat_others_or_are_never_played) {
    module m;
    m.channels = 5;
    const xm_builder::pattern first = make_pattern(5, {{{49}}, {}});
    const xm_builder::pattern drums = make_pattern(5, {{{}, {0, 10}}, {{}, {}, {37}}});
    m.patterns = {first, make_pattern(5, {{{49}}, {{}, {}, {}, {}, {50}}}), drums, drums, first};
    m.orders = {0, 1, 3, 1};
    const auto data = xm_builder::build(m);
    module_image image{data.data(), data.size()};
    xm_header header;
    ASSERT_EQ(check_module(image, header), module_check::ok);
    const loss_report report = report_losses(image, header);

    struct expected_block {
        std::uint64_t bytes;
        std::optional<std::size_t> same_as, compact_as;
    };
    const std::vector<expected_block> expected = {
        {14, {}, 0}, {14, 0, 0}, {15, {}, {}}, {15, 2, 3}, {14, 0, {}}};
    ASSERT_EQ(report.blocks.size(), expected.size());
    for (std::size_t b = 0; b < expected.size(); ++b) {
        EXPECT_EQ(report.blocks[b].bytes, expected[b].bytes) << b;
        EXPECT_EQ(report.blocks[b].same_as, expected[b].same_as) << b;
        EXPECT_EQ(report.blocks[b].compact_as, expected[b].compact_as) << b;
    }
    EXPECT_EQ(report.head_bytes, 16u);
    EXPECT_EQ(report.bytes, 16u + 14 + 14 + 15 + 15 + 14);
    EXPECT_EQ(report.compact_bytes, 16u + 14 + 15);

    const song_savings savings = savings_of(report);
    EXPECT_EQ(savings.never_played, (std::vector<std::size_t>{2, 4}));
    EXPECT_EQ(savings.never_played_bytes, 29u);
    ASSERT_EQ(savings.repeated.size(), 1u);
    EXPECT_EQ(savings.repeated[0].number, 1u);
    EXPECT_EQ(savings.repeated[0].same_as, 0u);
    EXPECT_EQ(savings.repeated[0].bytes, 14u);

    std::string compact;
    song_sink sink;
    sink.memory = &compact;
    write_compact_song_text(sink, image, header, report);
    EXPECT_EQ(compact,
              "module\n\tdb #0f,#0f,#0f,#0f\n"
              ".loop\n\tdw .p00\n\tdw .p00\n\tdw .p03\n\tdw .p00\n\tdw 0\n\tdw .loop\n"
              ".p00\n\tdb #11,#01,#01,#01,#01\n\tdb #62,#00,#00,#00\n\tdb #00,#00,#00,#00\n"
              "\tdb #80\n"
              ".p03\n\tdb #11,#01,#01,#01,#01\n\tdb #00,#00,#00,#00,#82\n"
              "\tdb #00,#00,#4a,#00\n\tdb #80\n");
}

// Blocks are the same by the bytes that the assembler makes: speed 345
// (tempo 31, BPM 32) assembles as its low byte 0x59, which is speed 89
// (tempo 8). A block with other rows is not the same.
TEST(song_size, blocks_are_the_same_by_their_assembled_bytes) {
    module m;
    m.tempo = 31;
    m.bpm = 32;
    m.patterns = {make_pattern(4, {{{1}}}), make_pattern(4, {{{1, 0, 0, 0x0f, 8}}}),
                  make_pattern(4, {{{2, 0, 0, 0x0f, 8}}})};
    m.orders = {0, 1, 2};
    const loss_report report = report_of(m);
    ASSERT_EQ(report.blocks.size(), 3u);
    EXPECT_EQ(report.blocks[0].speed, 345);
    EXPECT_EQ(report.blocks[1].speed, 89);
    EXPECT_EQ(report.blocks[1].same_as, std::optional<std::size_t>{0});
    EXPECT_EQ(report.blocks[1].compact_as, std::optional<std::size_t>{0});
    EXPECT_FALSE(report.blocks[2].same_as.has_value());
}

// Four patterns with the same bytes, the first never played: same_as
// names 00 for each later one, played or not, but what a played block is
// played as is the first played one, 01; 03 and 02 repeat it.
TEST(song_size, a_group_of_repeats_whose_first_is_never_played) {
    module m;
    const xm_builder::pattern same = make_pattern(4, {{{49, 1}}, {{50}}});
    m.patterns = {same, same, same, same};
    m.orders = {1, 3, 2, 1};
    const loss_report report = report_of(m);
    ASSERT_EQ(report.blocks.size(), 4u);
    const std::vector<std::optional<std::size_t>> same_as = {{}, 0, 0, 0},
                                                  compact_as = {{}, 1, 1, 1};
    for (std::size_t b = 0; b < 4; ++b) {
        EXPECT_EQ(report.blocks[b].same_as, same_as[b]) << b;
        EXPECT_EQ(report.blocks[b].compact_as, compact_as[b]) << b;
    }
    const song_savings savings = savings_of(report);
    EXPECT_EQ(savings.never_played, (std::vector<std::size_t>{0}));
    ASSERT_EQ(savings.repeated.size(), 2u);
    EXPECT_EQ(savings.repeated[0].number, 2u);
    EXPECT_EQ(savings.repeated[0].same_as, 1u);
    EXPECT_EQ(savings.repeated[1].number, 3u);
    EXPECT_EQ(savings.repeated[1].same_as, 1u);
    // 4 volumes, 4 positions, 2 words; one block of 1 + 4 + 2 rows of 4 + 1.
    EXPECT_EQ(report.compact_bytes, 4u + 8 + 4 + 14);

    const auto data = xm_builder::build(m);
    module_image image{data.data(), data.size()};
    xm_header header;
    ASSERT_EQ(check_module(image, header), module_check::ok);
    std::string compact;
    song_sink sink;
    sink.memory = &compact;
    write_compact_song_text(sink, image, header, report);
    EXPECT_EQ(compact.substr(0, compact.find("\n.p01\n") + 1),
              "module\n\tdb #0f,#0f,#0f,#0f\n"
              ".loop\n\tdw .p01\n\tdw .p01\n\tdw .p01\n\tdw .p01\n\tdw 0\n\tdw .loop\n");
    EXPECT_EQ(compact.find(".p00"), std::string::npos);
    EXPECT_EQ(compact.find(".p02"), std::string::npos);
}

// Blocks that differ only in what the player drops convert to the same
// bytes: a note above C-5 in one of channels 1 to 4 (which the song text
// writes as no note), and a drum that a later channel's drum replaces.
TEST(song_size, blocks_that_differ_only_in_what_the_player_drops) {
    struct drop_case {
        const char* what;
        xm_builder::rows first, second;
    };
    const std::vector<drop_case> cases = {
        {"notes above C-5", {{{49, 1}, {74}}}, {{{49, 1}, {80}}}},
        {"notes above C-5 in channel 4", {{{}, {}, {}, {62}}}, {{{}, {}, {}, {96}}}},
        {"a replaced drum", {{{0, 10}, {}, {0, 12}}}, {{{0, 11}, {}, {0, 12}}}},
    };
    for (const drop_case& c : cases) {
        module m;
        m.patterns = {make_pattern(4, c.first), make_pattern(4, c.second)};
        m.orders = {0, 1};
        const loss_report report = report_of(m);
        ASSERT_EQ(report.blocks.size(), 2u) << c.what;
        EXPECT_EQ(report.blocks[1].same_as, std::optional<std::size_t>{0}) << c.what;
        const song_savings savings = savings_of(report);
        ASSERT_EQ(savings.repeated.size(), 1u) << c.what;
        EXPECT_EQ(savings.repeated[0].bytes, report.blocks[1].bytes) << c.what;
        EXPECT_EQ(report.compact_bytes, report.bytes - report.blocks[1].bytes) << c.what;
        EXPECT_LT(report.compact_bytes, report.bytes) << c.what;
    }
}

// A file cut short after its patterns: the report counts the instruments
// that lie whole in it, from the first; the song text is the same.
TEST(loss_report, a_file_cut_short_inside_its_instruments) {
    module m = page_modules::tune_module();
    m.instruments.push_back(m.instruments[0]);  // three instruments
    module bare = m;
    bare.instruments.clear();
    const auto whole = xm_builder::build(m);
    const std::size_t patterns_end = xm_builder::build(bare).size();
    ASSERT_GT(whole.size(), patterns_end + 100);
    struct cut_case {
        std::size_t size;
        std::uint16_t whole;
    };
    const std::vector<cut_case> cases = {
        {whole.size(), 3}, {whole.size() - 1, 2}, {patterns_end + 10, 0}, {patterns_end, 0}};
    const test_support::conversion full = test_support::convert(whole);
    for (const cut_case& c : cases) {
        const std::vector<std::uint8_t> cut(whole.begin(),
                                            whole.begin() + static_cast<std::ptrdiff_t>(c.size));
        const loss_report report = report_of(cut);
        EXPECT_EQ(report.instruments.stated, 3u) << c.size;
        EXPECT_EQ(report.instruments.whole, c.whole) << c.size;
        const test_support::conversion converted = test_support::convert(cut);
        EXPECT_EQ(converted.text, full.text) << c.size;
        EXPECT_EQ(converted.messages, full.messages) << c.size;
    }
    // A stated length that runs past any file is not whole.
    std::vector<std::uint8_t> huge = whole;
    for (std::size_t i = 0; i < 4; ++i) huge[patterns_end + i] = 0xff;
    EXPECT_EQ(report_of(huge).instruments.whole, 0u);
}

// A view holds at most largest_view_cells cells, whatever the header states.
TEST(loss_report, a_pattern_too_large_to_view_has_no_view) {
    module m;
    m.channels = 32;
    xm_builder::pattern empty;
    empty.rows = largest_view_cells / 32;
    m.patterns = {empty, empty};
    m.patterns[1].rows = static_cast<std::uint16_t>(empty.rows + 1);
    const loss_report fits = report_of(m, 0);
    ASSERT_TRUE(fits.view.has_value());
    EXPECT_EQ(fits.view->cells.size(), largest_view_cells);
    EXPECT_FALSE(report_of(m, 1).view.has_value());
    EXPECT_FALSE(report_of(m, 2).view.has_value());  // no such block
    EXPECT_EQ(report_of(m).blocks.size(), 2u);
}

}  // namespace
