// The demo module: 6 channels, 3 patterns, melody and bass in the first
// channels, drums in the later ones, key offs and F effects.
#pragma once

#include "tests/support/xm_builder.hpp"

inline xm_builder::module demo_module() {
    using namespace xm_builder;
    module m;
    m.channels = 6;
    m.tempo = 6;
    m.bpm = 125;
    m.orders = {0, 1, 0, 2};
    m.restart = 1;
    const cell kick{37, 9}, snare{39, 10}, hat{42, 11};

    rows intro(16);
    intro[0] = {{49, 1, 0x40}, {25, 2, 0x30}, {}, {}, kick};
    intro[2] = {{}, {}, {}, {}, {}, hat};
    intro[4] = {{52, 1}, {}, {}, {}, snare};
    intro[6] = {{}, {}, {}, {}, {}, hat};
    intro[8] = {{56, 1}, {32, 2}, {}, {}, kick};
    intro[10] = {{}, {}, {}, {}, {}, hat};
    intro[12] = {{97}, {}, {}, {}, snare};
    intro[15] = {{}, {}, {}, {}, {}, {0, 0, 0, 0x0f, 0x82}};  // BPM 130 for the whole pattern

    rows verse(16);
    verse[0] = {{61, 3}, {13, 2}, {73, 4}, {}, kick, {0, 0, 0, 0x0f, 4}};  // tempo 4
    verse[4] = {{54, 3}, {}, {97}, {}, snare};
    verse[8] = {{57, 3}, {20, 2}, {68, 4}, {}, kick, hat};
    verse[12] = {{97}, {97}, {}, {}, snare};
    verse[14] = {{}, {}, {}, {40, 5}, {}, hat};

    rows ending(8);
    ending[0] = {{49, 1}, {25, 2}, {}, {}, kick, {0, 0, 0, 0x0f, 6}};
    ending[4] = {{97}, {97}, {}, {}, {}, snare};

    m.patterns = {make_pattern(6, intro), make_pattern(6, verse, packing::unpacked),
                  make_pattern(6, ending)};
    return m;
}
