// Writes the fuzzer's seed corpus: small modules from the tests' builder,
// covering packed and unpacked cells, drums, F effects, empty patterns and
// odd header lengths, and modules made to break the fix for the player.
#include <cstdio>
#include <string>

#include "tests/support/breaking_modules.hpp"
#include "tests/support/xm_builder.hpp"

int main(int argc, char** argv) {
    using namespace xm_builder;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds folder\n");
        return 1;
    }
    const std::string folder = argv[1];
    std::vector<module> seeds;

    module plain;
    plain.patterns = {make_pattern(4, {{{49, 1, 0x40}, {25, 2}}, {{97}, {}, {}, {0, 9}}})};
    seeds.push_back(plain);

    module wide;
    wide.channels = 8;
    wide.orders = {0, 1, 2, 1};
    wide.restart = 1;
    wide.patterns = {
        make_pattern(8, {{{61, 3}, {}, {}, {}, {0, 12}, {}, {}, {0, 0, 0, 0x0f, 3}}, {{62, 8}}},
                     packing::unpacked),
        make_pattern(8, {}),
        make_pattern(8, {{{0, 0, 0x50, 0x0f, 0x40}}, {{1, 10}, {2, 11}}}),
    };
    wide.patterns[1].rows = 64;  // packed size 0
    wide.patterns[2].header_length = 12;
    seeds.push_back(wide);

    module odd;
    odd.restart = 9;
    odd.orders = {2, 0, 7};
    odd.tempo = 31;
    odd.bpm = 32;
    odd.patterns = {make_pattern(4, {{{0x60, 0, 0x05}}}), make_pattern(4, {{{0, 0, 0, 0x0f, 0}}})};
    seeds.push_back(odd);

    // Modules made to break the fix for the player, with instruments that
    // sound, for the fixed module's fuzzer.
    for (std::uint32_t seed = 1; seed <= 24; ++seed)
        seeds.push_back(breaking_modules::breaking_module(seed));

    for (std::size_t i = 0; i < seeds.size(); ++i)
        if (!write_file((folder + "/seed" + std::to_string(i) + ".xm").c_str(), build(seeds[i]))) {
            std::fprintf(stderr, "make_seeds: can't write into %s\n", folder.c_str());
            return 1;
        }
    return 0;
}
