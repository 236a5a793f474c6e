// The song text of small modules, converted in memory and compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/support/test_support.hpp"

namespace {

using test_support::convert;
using xm_builder::cell;
using xm_builder::make_pattern;
using xm_builder::module;
using xm_builder::packing;

// The song text of a one-pattern module played once from the start.
std::string one_pattern_text(const std::string& volumes, const std::string& block_header,
                             const std::string& row_lines) {
    // The order list is the single entry .p00 with .loop in front of it, so the song repeats from
    // position 0. row_lines must bring its own tabs and line ends, while volumes and block_header
    // come without them. The last #80 closes the pattern block.
    return "module\n\tdb " + volumes + "\n.loop\n\tdw .p00\n\tdw 0\n\tdw .loop\n.p00\n\tdb " +
           block_header + "\n" + row_lines + "\tdb #80\n";
}

// The song text from the label of the given pattern block on.
std::string from_block(const std::string& text, const std::string& label) {
    // The line breaks on both sides let only a label on a line of its own match. The same name in
    // the order list follows "\tdw " and is passed over.
    std::size_t at = text.find("\n" + label + "\n");
    // The match starts at the line break before the label, so at + 1 begins the result at the
    // label itself. A missing label gives a readable text, which then shows up in the failed
    // comparison, where substr with npos + 1 would silently return the whole text.
    return at == std::string::npos ? "(no block " + label + ")" : text.substr(at + 1);
}

// The song header and the order list, without the pattern blocks.
std::string before_blocks(const std::string& text) { return text.substr(0, text.find("\n.p") + 1); }

// Bytes 0x10 to 0x4f give the level (volume - 0x10) / 4, rounded down: 0x13 gives 3 / 4 = 0, 0x14
// gives 1, and 0x4c gives 60 / 4 = 15. The tested bytes below 0x10 and from 0x50 up leave the
// channel at full level, #0f. The cases stand on both sides of these limits.
TEST(song_header, initial_volume_from_each_volume_byte) {
    struct volume_case {
        std::uint8_t volume;
        const char* value;
    };
    const volume_case cases[] = {
        {0x00, "#0f"}, {0x01, "#0f"}, {0x0f, "#0f"}, {0x10, "#00"}, {0x13, "#00"},
        {0x14, "#01"}, {0x30, "#08"}, {0x40, "#0c"}, {0x4c, "#0f"}, {0x4f, "#0f"},
        {0x50, "#0f"}, {0x60, "#0f"}, {0xff, "#0f"},
    };
    for (const volume_case& c : cases) {
        for (packing how : {packing::packed, packing::unpacked}) {
            module m;
            // The volume is in channel 2, so only the third of the four header values may change.
            // Both packings must give the same text.
            m.patterns = {make_pattern(4, {{{}, {}, {0, 0, c.volume}}}, how)};
            auto result = convert(m);
            EXPECT_EQ(result.text,
                      one_pattern_text("#0f,#0f," + std::string(c.value) + ",#0f",
                                       "#11,#01,#01,#01,#01", "\tdb #00,#00,#00,#00\n"))
                << std::hex << int(c.volume);
        }
    }
}

// Pattern 1 is played first, so its row 0 decides: 0x10 gives #00, the empty cells give #0f, and
// 0x44 gives 0x34 / 4 = 13, #0d. The 0x10 bytes in channels 4 and 5 and in row 1 must not show,
// nor the 0x20 bytes of pattern 0, which would give #04.
TEST(song_header, only_the_first_four_cells_of_the_first_row_played_count) {
    module m;
    m.channels = 6;
    m.orders = {1, 0};
    m.patterns = {
        make_pattern(6, {{{0, 0, 0x20}, {0, 0, 0x20}, {0, 0, 0x20}, {0, 0, 0x20}}}),
        make_pattern(6, {{{0, 0, 0x10}, {}, {0, 0, 0x44}, {}, {0, 0, 0x10}, {0, 0, 0x10}},
                         {{0, 0, 0x10}, {0, 0, 0x10}, {0, 0, 0x10}, {0, 0, 0x10}}}),
    };
    // 28 characters take in the volume line and the dot of the label after it, so a fifth volume
    // value would fail the comparison.
    EXPECT_EQ(convert(m).text.substr(0, 28), "module\n\tdb #00,#0f,#0d,#0f\n.");
}

// The first pattern played may have no rows, a row without data, or no stored pattern at all. In
// the last two modules another pattern holds 0x10 in channel 0. A search that moved on to that
// pattern would give #00 instead of #0f.
TEST(song_header, first_pattern_without_a_first_row_keeps_full_volume) {
    module stored_empty;
    stored_empty.patterns = {make_pattern(4, {})};
    // In XM packing, 0x84 announces a volume byte alone, so reading these bytes as a cell would
    // set channel 0 to volume 0x10 and its level to #00.
    stored_empty.patterns[0].data = {0x84, 0x10};  // data that no row reads
    module packed_size_zero;
    packed_size_zero.patterns = {make_pattern(4, {}), make_pattern(4, {{{0, 0, 0x10}}})};
    packed_size_zero.patterns[0].rows = 1;
    module not_stored;
    not_stored.orders = {7, 0};
    not_stored.patterns = {make_pattern(4, {{{0, 0, 0x10}}})};
    for (const module& m : {stored_empty, packed_size_zero, not_stored})
        EXPECT_EQ(convert(m).text.substr(0, 27), "module\n\tdb #0f,#0f,#0f,#0f\n");
}

// Positions count from 0, so restart 3 puts .loop before the fourth entry. Repeated patterns are
// listed again each time they are played, and names are two lower-case hex digits, as in .p0a for
// pattern 10. The list ends with a 0 word and then the address to loop to.
TEST(order_list, loop_label_stands_before_the_restart_position) {
    module m;
    m.orders = {0, 1, 0, 0, 0x0a};
    m.restart = 3;
    m.pattern_count = 11;  // not checked here: the walk needs no stored data
    m.patterns.assign(11, make_pattern(4, {}));
    auto result = convert(m);
    EXPECT_EQ(before_blocks(result.text),
              "module\n\tdb #0f,#0f,#0f,#0f\n\tdw .p00\n\tdw .p01\n\tdw .p00\n.loop\n\tdw .p00\n"
              "\tdw .p0a\n\tdw 0\n\tdw .loop\n");
    EXPECT_EQ(result.messages, "");
}

// With two orders the valid restart positions are 0 and 1, so 2 is already out of range. The
// message writes the position in hex with at least two digits and does not cut longer values, as
// 1ff shows.
TEST(order_list, restart_past_the_song_loops_to_the_start_with_a_warning) {
    const std::pair<std::uint16_t, const char*> cases[] = {{2, "02"}, {3, "03"}, {0x1ff, "1ff"}};
    for (const auto& [restart, written] : cases) {
        module m;
        m.orders = {0, 0};
        m.restart = restart;
        m.patterns = {make_pattern(4, {})};
        auto result = convert(m);
        EXPECT_EQ(
            before_blocks(result.text),
            "module\n\tdb #0f,#0f,#0f,#0f\n.loop\n\tdw .p00\n\tdw .p00\n\tdw 0\n\tdw .loop\n");
        EXPECT_EQ(result.messages,
                  std::string("Warning: Restart position is out of range (pos:") + written + ")\n");
    }
}

// Notes 1 to 61 are written as twice their number (49 gives 98, #62), 62 to 96 as 00, and 97 as
// 7a. Instruments 1 to 8 set the mask to n one bits, so 3 gives 07. Instruments 9 to 128 are
// drums, written as 0x80 + n - 8: 12 gives 84 and 128 gives f8. A drum clears the note of its own
// cell, but a 97 beside it stays.
TEST(pattern_rows, note_and_drum_bytes_of_a_cell_in_every_channel) {
    struct note_case {
        std::uint8_t note, instrument;
        const char* note_byte;  // in channels 0 to 3; past them no note is written
        const char* drum;       // "" for none
        const char* mask;       // of the cell's channel, when it is 0 to 3
    };
    const note_case cases[] = {
        {1, 0, "02", "", "01"},
        {49, 1, "62", "", "01"},
        {61, 3, "7a", "", "07"},
        {62, 1, "00", "", "01"},
        {96, 2, "00", "", "03"},
        {97, 0, "7a", "", "01"},
        {49, 9, "00", "81", "01"},
        {0, 12, "00", "84", "01"},
        {97, 10, "7a", "82", "01"},
        {0, 128, "00", "f8", "01"},
        {1, 128, "00", "f8", "01"},
        // Bytes above 128 name no instrument: the cell reads as having none.
        {0, 129, "00", "", "01"},
        {49, 129, "62", "", "01"},
        {0, 135, "00", "", "01"},
        {61, 135, "7a", "", "01"},
        {0, 136, "00", "", "01"},
        {2, 136, "04", "", "01"},
        {97, 136, "7a", "", "01"},
        {0, 255, "00", "", "01"},
        {62, 255, "00", "", "01"},
        {1, 255, "02", "", "01"},
    };
    for (const note_case& c : cases) {
        // Channels 4 and 5 match no ch in the inner loop, so there the expected masks stay 01 and
        // the notes 00, and only a drum can still show.
        for (std::size_t channel = 0; channel < 6; ++channel) {
            for (packing how : {packing::packed, packing::unpacked}) {
                module m;
                m.channels = 6;
                std::vector<cell> row(6);
                row[channel] = {c.note, c.instrument};
                m.patterns = {make_pattern(6, {row}, how)};
                std::string masks, notes;
                for (std::size_t ch = 0; ch < 4; ++ch) {
                    masks += std::string(",#") + (ch == channel ? c.mask : "01");
                    notes += std::string(ch == 0 ? "\tdb #" : ",#") +
                             (ch == channel ? c.note_byte : "00");
                }
                // The drum is an optional fifth value of the row. Without one, the line ends after
                // four notes and has no placeholder.
                std::string line = notes + (*c.drum ? std::string(",#") + c.drum : "") + "\n";
                EXPECT_EQ(convert(m).text, one_pattern_text("#0f,#0f,#0f,#0f", "#11" + masks, line))
                    << int(c.note) << " " << int(c.instrument) << " in channel " << channel;
            }
        }
    }
}

// The channel number decides, not the size of the drum byte: in the second row 14 in channel 0
// would give 86, but 10 in channel 1 replaces it with 82. Instruments 200 and 255 come later in
// their rows and must leave the earlier drum in place.
TEST(pattern_rows, of_two_drums_in_a_row_the_later_channel_wins) {
    module m;
    m.channels = 6;
    const xm_builder::rows rows = {
        {{0, 9}, {}, {0, 12}},               // both in channels 0 to 3
        {{0, 14}, {49, 10}},                 // the later one is the lower byte
        {{}, {0, 10}, {}, {}, {}, {0, 11}},  // channel 1, then channel 5
        {{}, {0, 20}, {}, {}, {}, {0, 9}},   // the same, lower in channel 5
        {{0, 10}, {}, {}, {0, 200}},         // a byte that names no instrument wins nothing
        {{}, {}, {}, {}, {0, 11}, {0, 255}},
    };
    for (packing how : {packing::packed, packing::unpacked}) {
        m.patterns = {make_pattern(6, rows, how)};
        EXPECT_EQ(convert(m).text, one_pattern_text("#0f,#0f,#0f,#0f", "#11,#01,#01,#01,#01",
                                                    "\tdb #00,#00,#00,#00,#84\n"
                                                    "\tdb #00,#00,#00,#00,#82\n"
                                                    "\tdb #00,#00,#00,#00,#83\n"
                                                    "\tdb #00,#00,#00,#00,#81\n"
                                                    "\tdb #00,#00,#00,#00,#82\n"
                                                    "\tdb #00,#00,#00,#00,#83\n"));
    }
}

// Note 51 with instrument 2 in channel 4 adds neither a note nor a mask, and instrument 5 in
// channel 5 adds no mask. The F effect with 3 in channel 5 still sets the speed, 3 * 2500 / 125 /
// 7 = 8. In the last row the 97 and the drum of one cell both survive, as 7a and 84.
TEST(pattern_rows, channels_past_the_fourth_give_drums_and_speed_but_no_notes) {
    module m;
    m.channels = 6;
    m.patterns = {make_pattern(6, {
                                      {{49, 1}, {50, 9}, {}, {}, {51, 2}, {0, 0, 0, 0x0f, 3}},
                                      {{}, {}, {}, {}, {52, 10}, {53, 11}},
                                      {{97, 12}, {}, {}, {1, 0}, {}, {0, 5}},
                                  })};
    auto result = convert(m);
    EXPECT_EQ(result.text, one_pattern_text("#0f,#0f,#0f,#0f", "#08,#01,#01,#01,#01",
                                            "\tdb #62,#00,#00,#00,#81\n"
                                            "\tdb #00,#00,#00,#00,#83\n"
                                            "\tdb #7a,#00,#00,#02,#84\n"));
    EXPECT_EQ(result.messages, "");
}

// Drum 9 in channel 0 is skipped, so the 4 below it gives 0f, and the later 1 changes nothing.
// Channel 1 keeps its first instrument, 2, as 03, and channel 2 gets ff from 8. Channel 3 names
// only 0 and 200 and so falls back to 01. Channel 4 has no mask, even with instrument 1.
TEST(pattern_blocks, mask_from_the_first_instrument_1_to_8_of_each_channel) {
    module m;
    m.channels = 5;
    m.patterns = {make_pattern(5, {
                                      {{0, 9}, {0, 2}, {}, {}, {0, 1}},
                                      {{0, 4}, {0, 1}, {0, 8}, {}, {}},
                                      {{0, 1}, {0, 0}, {0, 5}, {0, 200}, {}},
                                  })};
    auto result = convert(m);
    EXPECT_NE(result.text.find(".p00\n\tdb #11,#0f,#03,#ff,#01\n"), std::string::npos)
        << result.text;
}

// The speed is tempo * 2500 / bpm / 7, rounded down at each division: 6 and 125 give 15000 / 125 =
// 120, then 120 / 7 = 17, #11. A BPM of 0 gives speed 0 instead of a division by zero. Speed 0 and
// speeds too large for one byte draw the warning, but the value is still written in full, as #159
// shows.
TEST(pattern_blocks, speed_for_tempo_and_bpm) {
    struct speed_case {
        std::uint16_t tempo, bpm;
        const char* speed;
        bool warning;
    };
    const speed_case cases[] = {
        {6, 125, "#11", false}, {3, 125, "#08", false}, {4, 125, "#0b", false},
        {6, 32, "#42", false},  {1, 255, "#01", false}, {31, 32, "#159", true},
        {0, 125, "#00", true},  {6, 0, "#00", true},    {0xffff, 1, "#165232d", true},
    };
    for (const speed_case& c : cases) {
        module m;
        m.tempo = c.tempo;
        m.bpm = c.bpm;
        m.patterns = {make_pattern(4, {{}})};
        auto result = convert(m);
        EXPECT_EQ(result.text,
                  one_pattern_text("#0f,#0f,#0f,#0f", std::string(c.speed) + ",#01,#01,#01,#01",
                                   "\tdb #00,#00,#00,#00\n"))
            << c.tempo << "/" << c.bpm;
        EXPECT_EQ(result.messages,
                  c.warning ? "Warning: Tempo or BPM is out of range (ptn:00 row:00)\n" : "");
    }
}

// The orders run backwards, so carrying values over in playing order would give other speeds. F
// parameters up to 31 set the tempo and those from 0x20 up the BPM, and each leaves the other as
// it was. A block has one speed, taken from the values after its last row. That is why tempos 31
// and 0 in pattern 3, out of range at BPM 32, draw no warning.
TEST(pattern_blocks, tempo_and_bpm_carry_over_in_pattern_number_order) {
    module m;
    m.channels = 5;
    m.orders = {3, 2, 1, 0};
    m.patterns = {
        make_pattern(5, {{}}),
        // An F effect in the last row, in channel 4, sets the whole block.
        make_pattern(5, {{}, {}, {{}, {}, {}, {}, {0, 0, 0, 0x0f, 3}}}),
        make_pattern(5, {{{0, 0, 0, 0x0f, 0x20}}}),  // BPM 32, tempo 3 stays
        make_pattern(5, {{{0, 0, 0, 0x0f, 31}}, {{0, 0, 0, 0x0f, 0}}, {{0, 0, 0, 0x0f, 6}}}),
    };
    auto result = convert(m);
    const std::string text = result.text;
    EXPECT_NE(text.find(".p00\n\tdb #11,"), std::string::npos);
    EXPECT_NE(text.find(".p01\n\tdb #08,"), std::string::npos);
    EXPECT_NE(text.find(".p02\n\tdb #21,"), std::string::npos);  // 3 * 2500 / 32 / 7
    EXPECT_NE(text.find(".p03\n\tdb #42,"), std::string::npos);  // the last F (tempo 6) counts
    EXPECT_EQ(result.messages, "");
}

// Pattern 1 has F effects in rows 3 and 0x11, and the warning names the later row, in hex. Pattern
// 2 has no F of its own: it inherits tempo 0 and is reported at row 00. It is converted and
// checked although the order list does not play it.
TEST(pattern_blocks, out_of_range_warning_names_the_row_of_the_last_f_effect) {
    module m;
    m.channels = 8;
    m.orders = {0, 1};
    std::vector<std::vector<cell>> rows(0x12);
    rows[3] = {{0, 0, 0, 0x0f, 0x40}};
    rows[0x11] = {{}, {}, {}, {}, {}, {}, {}, {0, 0, 0, 0x0f, 0}};  // tempo 0
    m.patterns = {make_pattern(8, {{}}), make_pattern(8, rows), make_pattern(8, {{}})};
    auto result = convert(m);
    EXPECT_EQ(result.messages,
              "Warning: Tempo or BPM is out of range (ptn:01 row:11)\n"
              "Warning: Tempo or BPM is out of range (ptn:02 row:00)\n");
    EXPECT_NE(result.text.find(".p01\n\tdb #00,"), std::string::npos);
}

// The tempo of 3 from pattern 0 passes through the two patterns without data to pattern 3. A
// pattern with no rows still gets its header line and closing #80, and patterns outside the order
// list are written too.
TEST(pattern_blocks, patterns_without_rows_or_without_data) {
    module m;
    m.orders = {0};
    m.patterns = {make_pattern(4, {{{0, 0, 0, 0x0f, 3}}}), make_pattern(4, {}), make_pattern(4, {}),
                  make_pattern(4, {{{49, 2}}})};
    m.patterns[1].data = {0x81, 20};  // no rows: its data is never read
    m.patterns[2].rows = 2;           // packed size 0: two empty rows
    auto result = convert(m);
    EXPECT_EQ(
        from_block(result.text, ".p01"),
        ".p01\n\tdb #08,#01,#01,#01,#01\n\tdb #80\n"
        ".p02\n\tdb #08,#01,#01,#01,#01\n\tdb #00,#00,#00,#00\n\tdb #00,#00,#00,#00\n\tdb #80\n"
        ".p03\n\tdb #08,#03,#01,#01,#01\n\tdb #62,#00,#00,#00\n\tdb #80\n");
}

// Data that runs out is not an error: the rest of row 0 and both later rows read as empty, so note
// 50 in channel 3 is lost. Pattern 1 must still read from its own start and give its drum 81,
// unaffected by the missing rows before it.
TEST(pattern_blocks, pattern_data_shorter_than_its_rows_ends_in_empty_cells) {
    module m;
    m.patterns = {make_pattern(4, {{{49, 1}, {}, {}, {50}}}), make_pattern(4, {{{0, 9}}})};
    m.patterns[0].rows = 3;
    m.patterns[0].data.resize(3);  // flag byte, note, instrument of channel 0 only
    auto result = convert(m);
    EXPECT_EQ(from_block(result.text, ".p00"),
              ".p00\n\tdb #11,#01,#01,#01,#01\n\tdb #62,#00,#00,#00\n\tdb #00,#00,#00,#00\n"
              "\tdb #00,#00,#00,#00\n\tdb #80\n"
              ".p01\n\tdb #11,#01,#01,#01,#01\n\tdb #00,#00,#00,#00,#81\n\tdb #80\n");
}

// Each missing pattern gets one block, however often it is played, and the blocks follow in number
// order, 05 before 12, though 0x12 is played first. They come after the stored patterns and
// inherit the tempo 3 that pattern 0 sets, not the header's 31.
TEST(pattern_blocks, order_entries_past_the_stored_patterns_get_empty_blocks) {
    module m;
    m.orders = {0, 0x12, 5, 0x12, 0, 0x30};
    m.song_length = 4;  // 0x30 lies past the song and is not written
    m.tempo = 31;
    m.bpm = 32;
    m.patterns = {make_pattern(4, {{{0, 0, 0, 0x0f, 3}}})};  // 3 * 2500 / 32 / 7 = 0x21
    auto result = convert(m);
    std::string empty_rows;
    for (int i = 0; i < 64; ++i) empty_rows += "\tdb #00,#00,#00,#00\n";
    EXPECT_EQ(from_block(result.text, ".p05"),
              ".p05\n\tdb #21,#01,#01,#01,#01\n" + empty_rows + "\tdb #80\n" +
                  ".p12\n\tdb #21,#01,#01,#01,#01\n" + empty_rows + "\tdb #80\n");
    EXPECT_EQ(result.messages,
              "Warning: Pattern 05 is not stored; written as 64 empty rows\n"
              "Warning: Pattern 12 is not stored; written as 64 empty rows\n");

    // With the speed out of range, each such block draws the tempo warning too.
    m.patterns[0] = make_pattern(4, {{}});
    // Tempo 31 at BPM 32 now stays in force and gives 345, #159. For a missing pattern the notice
    // about its rows comes before its tempo warning, which names row 00.
    EXPECT_EQ(convert(m).messages,
              "Warning: Tempo or BPM is out of range (ptn:00 row:00)\n"
              "Warning: Pattern 05 is not stored; written as 64 empty rows\n"
              "Warning: Tempo or BPM is out of range (ptn:05 row:00)\n"
              "Warning: Pattern 12 is not stored; written as 64 empty rows\n"
              "Warning: Tempo or BPM is out of range (ptn:12 row:00)\n");
}

}  // namespace
