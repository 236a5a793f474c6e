// The modules that the browser tests give the web page, from the tests'
// module builder; the native tests convert some of them too, so that the
// page's results are compared with the program's own.
#pragma once

#include "tests/support/xm_builder.hpp"

namespace page_modules {

using namespace xm_builder;

// Each of the three warnings once: a restart position past the song, a
// pattern the order list names but the module does not store, and a speed
// out of range (tempo 0 from an F effect in row 2).
inline module warnings_module() {
    module m;
    m.orders = {0, 3};
    m.restart = 5;
    rows content(4);
    content[0] = {{49, 1, 0x30}};
    content[2] = {{}, {}, {}, {0, 0, 0, 0x0f, 0}};
    m.patterns = {make_pattern(4, content)};
    return m;
}

// 65535 stated patterns that all share one empty header (its stated length
// is 0, so the walk stays in place): every lookup walks from pattern 0, and
// the conversion takes many seconds in a few hundred bytes. With fewer
// patterns it takes less: 6,000 take a second or two.
inline module slow_module(std::uint16_t patterns = 65535) {
    module m;
    m.pattern_count = patterns;
    pattern empty;
    empty.rows = 0;
    empty.header_length = 0;
    m.patterns = {empty};
    return m;
}

// Something of every kind lost, over two patterns of six channels.
inline module losses_module() {
    module m;
    m.channels = 6;
    m.orders = {0, 1};
    m.restart = 1;
    rows first(4), second(3);
    first[0] = {{49, 1, 0x40}, {}, {}, {}, {50, 3}, {0, 0, 0x30}};
    first[1] = {{50, 2}, {0, 9}, {}, {}, {}, {0, 10}};
    first[2] = {{51, 1, 0, 0x0a, 4}, {}, {}, {}, {0, 200}};
    first[3] = {{97}, {}, {}, {}, {}, {0, 0, 0, 0x0f, 5}};
    second[0] = {{37, 12, 0x20}, {}, {}, {}, {0, 0, 0, 0x03, 0x20}};
    second[1] = {{}, {70, 1}};
    second[2] = {{}, {}, {}, {25, 4}};
    m.patterns = {make_pattern(6, first), make_pattern(6, second)};
    return m;
}

// Two instruments that sound: a square wave and a saw, one cycle each.
inline std::vector<instrument> two_instruments() {
    instrument square, saw;
    for (int i = 0; i < 32; ++i) {
        square.sample.push_back(static_cast<std::int8_t>(i < 16 ? 100 : -100));
        saw.sample.push_back(static_cast<std::int8_t>(i * 8 - 128));
    }
    return {square, saw};
}

// A song whose form changes: a jump in channel 6 of pattern 0's row 1 and
// a pattern delay in channel 1 of pattern 1; eight channels, four of them
// not played, so that the pattern view is wider than a phone; instruments
// that sound, so that a player has something to play.
inline module form_module() {
    module m;
    m.channels = 8;
    m.orders = {0, 1, 0};
    rows first(4), second(2);
    first[0] = {{49, 1}, {}, {}, {}, {}, {61, 2}};
    first[1] = {{}, {}, {}, {}, {}, {0, 0, 0, 0x0b, 0x02}};
    second[0] = {{0, 0, 0, 0x0e, 0xe2}, {}, {}, {}, {}, {}, {}, {37, 1, 0x20}};
    m.patterns = {make_pattern(8, first), make_pattern(8, second)};
    m.instruments = two_instruments();
    return m;
}

// Drums for the transport's Mute and Solo: nine instruments that sound,
// notes of the first two in channels 1 and 2, and drum 09 in channel 6 of
// every other row, in eight channels.
inline module drums_module() {
    module m;
    m.channels = 8;
    rows content(16);
    for (std::size_t row = 0; row < 16; row += 2) {
        content[row] = {{49, 1}, {}, {}, {}, {}, {37, 9}};
        content[row + 1] = {{}, {52, 2}};
    }
    m.patterns = {make_pattern(8, content)};
    for (int i = 0; i < 9; ++i) m.instruments.push_back(two_instruments()[i % 2]);
    return m;
}

// Eight channels whose patterns differ in which marks they carry: none in
// pattern 00; in 01 a note above C-5, a volume and an effect in every
// played channel, and notes past the fourth; in 02 a speed that differs, a
// drum replaced and an instrument other than the first.
inline module marks_module() {
    module m;
    m.channels = 8;
    m.orders = {0, 1, 2};
    rows plain(8), marked(8), other(8);
    for (std::size_t row = 0; row < 8; ++row) {
        plain[row] = {{49, 1}, {50, 1}, {51, 1}, {52, 1}};
        marked[row] = {{97, 1, 0x40, 0x0a, 0x0f},
                       {80, 1, 0x30, 0x04, 0x21},
                       {75, 1, 0x50, 0x01, 0x02},
                       {90, 1, 0x10, 0x0c, 0x20},
                       {49, 1},
                       {50, 2, 0x40, 0x0a, 0x01},
                       {51, 3},
                       {52, 4, 0x20, 0x04, 0x11}};
        other[row] = {{49, 1}, {50, row % 2 ? std::uint8_t{2} : std::uint8_t{1}}, {}, {}, {0, 9},
                      {0, 10}};
    }
    other[4][3] = {0, 0, 0, 0x0f, 0x03};
    m.patterns = {make_pattern(8, plain), make_pattern(8, marked), make_pattern(8, other)};
    return m;
}

// A short tune that sounds, for the player: two patterns of 16 rows, notes
// on two instruments, played 0, 1, 0, 1, with a pattern break at row 8 of
// pattern 1, so that the tracker plays it shorter than the player.
inline module tune_module() {
    module m;
    m.orders = {0, 1, 0, 1};
    rows first(16), second(16);
    for (std::uint8_t row = 0; row < 16; row += 2) {
        first[row] = {{static_cast<std::uint8_t>(37 + row), 1, 0x40}, {}, {}, {}};
        second[row] = {{}, {static_cast<std::uint8_t>(49 + row / 2), 2, 0x30}, {}, {}};
    }
    first[4][2] = {25, 2};
    second[8][3] = {0, 0, 0, 0x0d, 0};
    m.patterns = {make_pattern(4, first), make_pattern(4, second)};
    m.instruments = two_instruments();
    return m;
}

// The tune as a save of it changes it: in pattern 01, channel 3, a note
// above C-5 in row 1 and a note that the player keeps in row 3; the rest
// is the tune's.
inline module tune_saved_module() {
    module m = tune_module();
    m.patterns[1] = make_pattern(4, [] {
        rows second(16);
        for (std::uint8_t row = 0; row < 16; row += 2)
            second[row] = {{}, {static_cast<std::uint8_t>(49 + row / 2), 2, 0x30}, {}, {}};
        second[8][3] = {0, 0, 0, 0x0d, 0};
        second[1] = {{}, {}, {80, 1}, {}};
        second[3] = {{}, {}, {30, 1}, {}};
        return second;
    }());
    return m;
}

// The tune saved with its order list cut to its first position.
inline module tune_cut_module() {
    module m = tune_module();
    m.orders = {0};
    return m;
}

// A pattern of 64 rows, a note in every other row of channel 1, so that
// its grid scrolls; saved, with the note of row 40 changed.
inline module long_module(bool saved) {
    module m;
    rows content(64);
    for (std::uint8_t row = 0; row < 64; row += 2)
        content[row] = {{static_cast<std::uint8_t>(25 + row / 2), 1}, {}, {}, {}};
    if (saved) content[40] = {{60, 1}, {}, {}, {}};
    m.patterns = {make_pattern(4, content)};
    return m;
}

// Nothing lost: one pattern of notes with the first instrument of each
// channel, at the header's speed.
inline module clean_module() {
    module m;
    m.patterns = {make_pattern(4, {{{49, 1}, {37, 2}}, {}, {{52, 1}, {97}}, {}})};
    return m;
}

// Ways to save memory, with a loss of four kinds in each played pattern:
// in row 0 a note above C-5 in channel 1; in row 1 a volume, an effect and
// a note past the fourth channel. Pattern 01 is 00 again, and pattern 02 is
// never played.
inline module repeats_module() {
    module m;
    m.channels = 5;
    const rows content = {{{49, 1}, {74}}, {{}, {}, {0, 0, 0x40}, {0, 0, 0, 0x0a, 0x0f}, {50}}};
    m.patterns = {make_pattern(5, content), make_pattern(5, content), make_pattern(5, {{{1}}})};
    m.orders = {0, 1};
    return m;
}

// Too large to keep: pattern 0b's 10,921 rows, two of them with a key off,
// need more than the 65,535 bytes of a kept pattern's packed data.
inline module too_large_to_keep_module() {
    module m;
    m.patterns = {make_pattern(4, {{{49, 1}}})};
    for (int n = 1; n < 11; ++n) m.patterns.push_back(make_pattern(4, {{}}));
    rows content(10921);
    content[100] = {{97}};
    content[101] = {{97}};
    m.patterns.push_back(make_pattern(4, content));
    return m;
}

// As large as a real module of a game: sixteen channels, 48 patterns of
// 64 rows with a note in every other cell, and 24 instruments whose
// samples make it about 3.4 MB, as the largest real modules are.
inline module real_size_module() {
    module m;
    m.channels = 16;
    for (std::uint8_t p = 0; p < 48; ++p) {
        m.orders.push_back(p);
        rows content(64);
        for (std::uint8_t row = 0; row < 64; ++row)
            for (std::uint8_t ch = 0; ch < 16; ++ch) {
                cell c;
                if ((row + ch) % 2 == 0)
                    c = {static_cast<std::uint8_t>(1 + (p * 7 + row + ch * 5) % 84),
                         static_cast<std::uint8_t>(1 + (p + ch) % 24)};
                content[row].push_back(c);
            }
        m.patterns.push_back(make_pattern(16, content));
    }
    m.orders.erase(m.orders.begin());
    for (int i = 0; i < 24; ++i) {
        instrument sound;
        sound.sample.resize(140000);
        for (std::size_t n = 0; n < sound.sample.size(); ++n)
            sound.sample[n] = static_cast<std::int8_t>((n * (i + 3)) % 200 - 100);
        m.instruments.push_back(std::move(sound));
    }
    return m;
}

// Something for each fix for the player: a break in row 1 of pattern 0, an
// F03 in row 2 of pattern 1 (rows 0 and 1 play at tempo 6), instrument
// 2's notes D-6 and E-6 above C-5, and instrument 1's C-6 in row 2 of
// pattern 1, so that octaves can move either; instruments that sound.
inline module fixes_module(bool saved = false) {
    module m;
    m.orders = {0, 1};
    rows first(4), second(4);
    first[0] = {{49, 1}, {75, 2}};
    first[1] = {{}, {}, {}, {0, 0, 0, 0x0d, 0x00}};
    second[0] = {{52, 1}};
    second[2] = {{73, 1}, {77, 2}, {}, {0, 0, 0, 0x0f, saved ? std::uint8_t{4} : std::uint8_t{3}}};
    m.patterns = {make_pattern(4, first), make_pattern(4, second)};
    m.instruments = two_instruments();
    return m;
}

// One pattern of rows_count empty rows but for one effect, in channel 1 of row.
inline module one_effect_module(std::size_t rows_count, std::size_t row, std::uint8_t effect,
                                std::uint8_t parameter) {
    module m;
    rows content(rows_count);
    content[row] = {{0, 0, 0, effect, parameter}};
    m.patterns = {make_pattern(4, content)};
    return m;
}

// Three modules whose durations in a tracker and as the player keeps them
// differ by more than 5 %, by less, and not at all. late: the rows before
// the F03 at row 8 play at tempo 6 in a tracker (72 ticks against 48);
// close: only row 0 does (195 ticks against 192); same: a pattern break in
// the last row changes nothing.
inline module late_speed_module() { return one_effect_module(16, 8, 0x0f, 3); }
inline module close_speed_module() { return one_effect_module(64, 1, 0x0f, 3); }
inline module last_row_break_module() { return one_effect_module(64, 63, 0x0d, 0); }

}  // namespace page_modules
