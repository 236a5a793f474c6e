// Modules made to break the fix for the player, the same for the same
// seed: short songs dense with what decides how a tracker plays them.
// Jumps forward, back, to themselves and past the song; breaks, decimal or
// not, past row 63 and onto the last row; both on one row; pattern loops in
// one channel and in two; pattern delays, F effects, F00, rows with no free
// effect cell. Tone portamento (3xx, 5xy, the volume column's Fx),
// instruments alone, notes without instruments, maps over two samples,
// relative notes far from 0, finetunes, note delays, retriggers, key-offs.
// Positions that name patterns not stored, and patterns of 1 to 256 rows.
#pragma once

#include <algorithm>
#include <random>

#include "tests/support/xm_builder.hpp"

namespace breaking_modules {

using namespace xm_builder;

struct chooser {
    std::mt19937 random;
    unsigned below(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(random() % n); }
    std::uint8_t byte_below(unsigned n) { return static_cast<std::uint8_t>(below(n)); }
    bool one_in(unsigned n) { return below(n) == 0; }
};

// A short looped wave whose shape tells the instruments apart.
inline std::vector<std::int8_t> wave(chooser& c) {
    std::vector<std::int8_t> data(8 + c.below(56));
    const unsigned shape = c.below(3);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const int phase = static_cast<int>(i * 256 / data.size());
        const int value = shape == 0   ? (phase < 128 ? 90 : -90)
                          : shape == 1 ? phase - 128
                                       : (phase < 128 ? phase * 2 - 128 : 383 - phase * 2);
        data[i] = static_cast<std::int8_t>(std::clamp(value, -127, 127));
    }
    return data;
}

inline instrument make_instrument(chooser& c) {
    instrument i;
    i.sample = wave(c);
    i.volume = static_cast<std::uint8_t>(24 + c.below(41));
    if (c.one_in(2)) i.relative_note = static_cast<std::int8_t>(static_cast<int>(c.below(49)) - 24);
    if (c.one_in(3)) i.finetune = static_cast<std::int8_t>(static_cast<int>(c.below(256)) - 128);
    if (c.one_in(3)) {
        extra_sample second{wave(c), static_cast<std::int8_t>(static_cast<int>(c.below(37)) - 18),
                            static_cast<std::int8_t>(c.one_in(2) ? 0 : c.below(100))};
        i.more.push_back(second);
        const unsigned from = c.below(96);
        for (unsigned n = from; n < 96; ++n) i.map[n] = 1;
    }
    return i;
}

// An effect that decides the song's order or length.
inline void flow_effect(chooser& c, cell& x, unsigned positions, unsigned rows) {
    switch (c.below(7)) {
        case 0:  // a jump anywhere, now and then past the song
            x.effect = 0x0b;
            x.parameter = c.byte_below(positions + (c.one_in(4) ? 3 : 0));
            break;
        case 1:
        case 2: {  // a break, decimal mostly, to a row that may be past 63 or the last
            x.effect = 0x0d;
            const unsigned to = c.one_in(3)   ? rows - 1
                                : c.one_in(4) ? 64 + c.below(36)
                                              : c.below(8);
            x.parameter = c.one_in(5) ? c.byte_below(256)
                                      : static_cast<std::uint8_t>((to / 10 % 10) << 4 | to % 10);
            break;
        }
        case 3:
        case 4:  // a pattern loop's start or its end
            x.effect = 0x0e;
            x.parameter = static_cast<std::uint8_t>(0x60 | (c.one_in(2) ? 0 : 1 + c.below(3)));
            break;
        case 5:  // a pattern delay
            x.effect = 0x0e;
            x.parameter = static_cast<std::uint8_t>(0xe0 | c.below(4));
            break;
        default:  // a tempo, a BPM, or F00
            x.effect = 0x0f;
            x.parameter = c.one_in(4)   ? 0
                          : c.one_in(2) ? 1 + c.byte_below(8)
                                        : 32 + c.byte_below(224);
            break;
    }
}

// An effect that decides which sample sounds, or at what pitch.
inline void note_effect(chooser& c, cell& x) {
    switch (c.below(6)) {
        case 0:
            x.effect = 0x03;  // tone portamento
            x.parameter = c.byte_below(256);
            break;
        case 1:
            x.effect = 0x05;  // tone portamento and volume slide
            x.parameter = c.byte_below(256);
            break;
        case 2:
            x.effect = 0x0e;  // note delay
            x.parameter = static_cast<std::uint8_t>(0xd0 | c.below(8));
            break;
        case 3:
            x.effect = 0x1b;  // Rxy, retrigger with volume slide
            x.parameter = static_cast<std::uint8_t>(c.below(16) << 4 | (1 + c.below(4)));
            break;
        case 4:
            x.effect = 0x0e;  // E9x, retrigger
            x.parameter = static_cast<std::uint8_t>(0x90 | (1 + c.below(4)));
            break;
        default:
            x.effect = 0x00;  // arpeggio
            x.parameter = c.byte_below(256);
            break;
    }
}

inline cell random_cell(chooser& c, unsigned instruments, unsigned positions, unsigned rows,
                        bool flow) {
    cell x;
    const unsigned what = c.below(10);
    if (what < 5) {  // a note, often above C-5, with or without its instrument
        x.note = c.one_in(8)
                     ? 97
                     : static_cast<std::uint8_t>(c.one_in(2) ? 62 + c.below(35) : 1 + c.below(96));
        if (!c.one_in(3)) x.instrument = static_cast<std::uint8_t>(1 + c.below(instruments));
    } else if (what == 5) {  // an instrument alone
        x.instrument = static_cast<std::uint8_t>(1 + c.below(instruments));
    }
    if (c.one_in(4)) {
        x.volume = c.one_in(3) ? static_cast<std::uint8_t>(0xf0 | c.below(16))  // tone portamento
                               : static_cast<std::uint8_t>(0x10 + c.below(65));
    }
    const unsigned effect = c.below(8);
    if (effect < 2 && flow)
        flow_effect(c, x, positions, rows);
    else if (effect < 4)
        note_effect(c, x);
    return x;
}

inline module breaking_module(std::uint32_t seed) {
    chooser c{std::mt19937(seed)};
    module m;
    m.channels = static_cast<std::uint16_t>(4 + c.below(3));
    m.tempo = static_cast<std::uint16_t>(1 + c.below(6));
    m.bpm = static_cast<std::uint16_t>(c.one_in(8) ? 32 + c.below(224) : 200 + c.below(56));
    const unsigned instruments = 1 + c.below(4);
    for (unsigned i = 0; i < instruments; ++i) m.instruments.push_back(make_instrument(c));
    const unsigned patterns = 1 + c.below(4);
    // A third of the songs play straight through, for the speed fix alone.
    const bool flow = !c.one_in(3);
    m.orders.clear();
    const unsigned positions = 1 + c.below(7);
    for (unsigned i = 0; i < positions; ++i)
        m.orders.push_back(c.one_in(10) ? static_cast<std::uint8_t>(patterns + c.below(3))
                                        : c.byte_below(patterns));
    m.restart = static_cast<std::uint16_t>(c.one_in(5) ? c.below(positions + 2) : 0);
    for (unsigned p = 0; p < patterns; ++p) {
        const unsigned count = c.one_in(12) ? 1 + c.below(256) : 1 + c.below(20);
        rows content(count);
        const unsigned density = 2 + c.below(4);
        for (auto& row : content) {
            row.resize(m.channels);
            for (cell& x : row)
                if (c.one_in(density)) x = random_cell(c, instruments, positions, count, flow);
            if (!flow && c.one_in(12)) {  // a tempo or a BPM alone
                cell& x = row[c.below(m.channels)];
                x.effect = 0x0f;
                x.parameter = c.one_in(2) ? 1 + c.byte_below(8) : 32 + c.byte_below(224);
            }
            if (c.one_in(16))  // a full row: no effect cell is free
                for (cell& x : row)
                    if (x.effect == 0 && x.parameter == 0) {
                        x.effect = 0x0c;
                        x.parameter = c.byte_below(65);
                    }
        }
        m.patterns.push_back(make_pattern(m.channels, content));
    }
    return m;
}

}  // namespace breaking_modules
