// The content of the benchmark modules, as a formula of pattern, row and
// channel, so that the generator and the checker agree on every cell
// without sharing the converter's code.
#pragma once

#include "tests/support/xm_builder.hpp"

struct bench_shape {
    unsigned patterns;
    unsigned rows;
    unsigned channels;
    bool packed;
};

// Every cell carries something: a note (now and then a key off), one of
// instruments 1 to 16, a set-volume byte and an effect. A few cells set
// the tempo or the BPM with the F effect.
inline xm_builder::cell bench_cell(unsigned p, unsigned r, unsigned ch) {
    xm_builder::cell c;
    unsigned mix = p * 131 + r * 17 + ch * 7;
    c.note = static_cast<std::uint8_t>(mix % 23 == 0 ? 97 : mix % 96 + 1);
    c.instrument = static_cast<std::uint8_t>((p + r * 3 + ch) % 16 + 1);
    c.volume = static_cast<std::uint8_t>(0x10 + (r + ch * 5) % 65);
    c.effect = static_cast<std::uint8_t>((r + ch) % 12);  // includes 0x0a, 0x0b: not F
    c.parameter = static_cast<std::uint8_t>(mix % 256);
    if (r % 32 == 31 && ch == p % 32) {
        c.effect = 0x0f;
        c.parameter = static_cast<std::uint8_t>(p % 2 ? 2 + (r / 32) % 8 : 100 + r % 100);
    }
    return c;
}

inline xm_builder::module bench_module(const bench_shape& shape) {
    xm_builder::module m;
    m.channels = static_cast<std::uint16_t>(shape.channels);
    m.orders.clear();
    for (unsigned i = 0; i < shape.patterns && i < 256; ++i)
        m.orders.push_back(static_cast<std::uint8_t>(i));
    m.restart = 1;
    for (unsigned p = 0; p < shape.patterns; ++p) {
        xm_builder::pattern pattern;
        pattern.rows = static_cast<std::uint16_t>(shape.rows);
        for (unsigned r = 0; r < shape.rows; ++r)
            for (unsigned ch = 0; ch < shape.channels; ++ch) {
                xm_builder::cell c = bench_cell(p, r, ch);
                if (shape.packed && (r + ch) % 3 != 0) c = {c.note, c.instrument, 0, 0, 0};
                if (shape.packed)
                    xm_builder::put_packed(pattern.data, c);
                else
                    xm_builder::put_unpacked(pattern.data, c);
            }
        m.patterns.push_back(std::move(pattern));
    }
    return m;
}
