// Small modules, each with one thing that the kept module keeps, and the
// cells of pattern 0 of their kept module, for the kept module's own tests
// and for the players that read it back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "tests/support/xm_builder.hpp"
#include "xm/xm_module.hpp"

namespace kept_cases {

using xm_builder::cell;
using xm_builder::make_pattern;
using xm_builder::module;

// One case: what names the rule under test, m is the module to convert, and pattern0 holds the
// expected rows, each with six cells.
struct keep_case {
    const char* what;
    module m;
    std::vector<std::vector<std::string>> pattern0;  // "note instrument volume effect"
};

// The channel count goes to both the header and the pattern, which must agree for the cells to be
// read in the right columns. Everything else keeps the builder's defaults.
inline module with_channels(std::uint16_t channels, const xm_builder::rows& content) {
    module m;
    m.channels = channels;
    m.patterns = {make_pattern(channels, content)};
    return m;
}

// Initial volumes in pattern 0, played first, and the same cells in
// pattern 1, played later.
inline module volumes_module() {
    // Volume 0x31 is level 0x21 / 4 = 8, kept as 8 * 4 + 0x10 = 0x30. The 0xa0 is kept as 0x4c,
    // which is level 15, while 0x0f leaves 00. The 0x40 in channel 4 lies past the four note
    // channels and is dropped.
    module m = with_channels(5, {{{49, 1, 0x31}, {0, 0, 0x0f}, {0, 2, 0xa0}, {}, {0, 0, 0x40}}});
    m.patterns.push_back(m.patterns[0]);
    m.orders = {0, 1};
    return m;
}

// A kept module has six channels: 0 to 3 hold notes, 4 holds drums and the tempo, and 5 the BPM.
// Row 0 names an instrument in each note channel, which stands for that channel's mask.
inline std::vector<keep_case> keep_cases() {
    const cell none{};
    const std::string empty = "0 0 00 000";
    const std::vector<std::string> empty_row(6, empty);
    // Note 70 is above 61 and is dropped, but its instrument 3 stays with channel 0, so the later
    // note 50, which names none, is kept as "50 3".
    module high = with_channels(4, {{}, {{70, 3}, {49, 2}}, {{50}}});
    module drum = with_channels(7, {{}, {none, {37, 9}, none, none, none, none, {0, 12}}});
    // Instrument 2 beside the key off still reaches row 0 as the mask of channel 0. The second key
    // off stays in channel 1, while its drum 10 moves to channel 4 as note 49.
    module key_off = with_channels(4, {{}, {{97, 2}, {97, 10}}, {{}, {}, {150, 11}}});
    const module volumes = volumes_module();
    // Row 0 already states tempo 3 and BPM 140 (8c), though the source sets them only in row 3.
    module late =
        with_channels(4, {{}, {}, {}, {{}, {}, {0, 0, 0, 0x0f, 3}, {0, 0, 0, 0x0f, 140}}});
    module slow = with_channels(4, {{{}, {}, {}, {0, 0, 0, 0x0f, 100}}});
    // An F parameter above 31 means BPM, so F with 40 would change the BPM. Only the BPM of 100
    // (64) is written in row 0.
    slow.tempo = 40;
    module fast_header = with_channels(4, {{}});
    // 32 is the first tempo that F would take for a BPM, and 300 does not fit its one-byte
    // parameter.
    fast_header.tempo = 32;
    fast_header.bpm = 300;
    return {
        {"a dropped high note's instrument sets the mask, which row 0 carries",
         high,
         {{"0 3 00 000", "0 2 00 000", "0 1 00 000", "0 1 00 000", "0 0 00 f06", "0 0 00 f7d"},
          {empty, "49 2 00 000", empty, empty, empty, empty},
          {"50 3 00 000", empty, empty, empty, empty, empty}}},
        {"drums from any channel in channel 4, the later one kept, with a note",
         drum,
         {{"0 1 00 000", "0 1 00 000", "0 1 00 000", "0 1 00 000", "0 0 00 f06", "0 0 00 f7d"},
          {empty, empty, empty, empty, "49 12 00 000", empty}}},
        {"a key off stays, without its instrument; a drum's key off or note past 96 sounds C-4",
         key_off,
         {{"0 2 00 000", "0 1 00 000", "0 1 00 000", "0 1 00 000", "0 0 00 f06", "0 0 00 f7d"},
          {"97 0 00 000", "97 0 00 000", empty, empty, "49 10 00 000", empty},
          {empty, empty, empty, empty, "49 11 00 000", empty}}},
        {"the initial volumes, in row 0 of the pattern at order position 0 only",
         volumes,
         {{"49 1 30 000", "0 1 00 000", "0 2 4c 000", "0 1 00 000", "0 0 00 f06", "0 0 00 f7d"}}},
        {"F in row 0 and in the row of the last F, with the block's tempo and BPM",
         late,
         {{"0 1 00 000", "0 1 00 000", "0 1 00 000", "0 1 00 000", "0 0 00 f03", "0 0 00 f8c"},
          empty_row,
          empty_row,
          {empty, empty, empty, empty, "0 0 00 f03", "0 0 00 f8c"}}},
        {"a header tempo of 40 is left to the header",
         slow,
         {{"0 1 00 000", "0 1 00 000", "0 1 00 000", "0 1 00 000", empty, "0 0 00 f64"}}},
        {"a header tempo of 32 and BPM of 300, which F cannot state, are left to the header",
         fast_header,
         {{"0 1 00 000", "0 1 00 000", "0 1 00 000", "0 1 00 000", empty, empty}}},
    };
}

// The kept cells of pattern n, row by row, channel by channel.
inline std::vector<std::vector<std::string>> kept_rows(const std::vector<std::uint8_t>& data,
                                                       std::size_t n) {
    module_image image{data.data(), data.size()};
    xm_header header;
    // EXPECT_EQ records a failure and goes on. The ASSERT forms return without a value and so
    // cannot be used in a function that returns one.
    EXPECT_EQ(check_module(image, header), module_check::ok);
    std::optional<xm_pattern> pattern = find_pattern(image, header, n);
    // A missing pattern gives no rows, which differs from any expected list that has rows.
    if (!pattern) return {};
    // The cursor carries the read position from cell to cell, so the loops must read each cell
    // once, row by row and channel by channel.
    cell_cursor cursor = pattern_cells(image, *pattern);
    std::vector<std::vector<std::string>> out;
    for (unsigned row = 0; row < pattern->row_count; ++row) {
        std::vector<std::string> cells;
        for (unsigned ch = 0; ch < header.channel_count; ++ch) {
            const xm_cell c = read_cell(image, cursor);
            char text[32];
            // Note and instrument are decimal, the rest hex: effect 0x0f with parameter 125 reads
            // "f7d". The expected strings in keep_cases rely on this exact form.
            std::snprintf(text, sizeof text, "%d %d %02x %x%02x", c.note, c.instrument, c.volume,
                          c.effect, c.parameter);
            cells.push_back(text);
        }
        out.push_back(cells);
    }
    return out;
}

}  // namespace kept_cases
