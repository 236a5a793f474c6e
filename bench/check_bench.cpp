// Checks a benchmark song text against a second computation of some of its
// blocks, done here with printf from the module's formula and the rules of
// the song text, not with the converter's code.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "bench/bench_song.hpp"

namespace {

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "#%2.2x", value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: check_bench song.asm patterns rows channels\n");
        return 1;
    }
    // A file that can't be opened leaves text empty, so the blocks looked up in it count as
    // differing.
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bench_shape shape{static_cast<unsigned>(std::atoi(argv[2])),
                            static_cast<unsigned>(std::atoi(argv[3])),
                            static_cast<unsigned>(std::atoi(argv[4])), false};
    // A set, so that positions which coincide in a small module are checked once; 256 patterns
    // give 0, 1, 2, 128 and 255.
    const std::set<unsigned> checked = {0, 1, 2, shape.patterns / 2, shape.patterns - 1};

    // Tempo and BPM carry over from one pattern to the next, so the loop must compute every
    // pattern, even those it doesn't compare.
    unsigned tempo = 6, bpm = 125, failures = 0;
    for (unsigned p = 0; p < shape.patterns; ++p) {
        unsigned masks[4] = {0, 0, 0, 0};
        std::string rows;
        for (unsigned r = 0; r < shape.rows; ++r) {
            unsigned notes[4] = {0, 0, 0, 0}, drum = 0;
            for (unsigned ch = 0; ch < shape.channels; ++ch) {
                xm_builder::cell c = bench_cell(p, r, ch);
                // A parameter below 32 sets the tempo, a larger one the BPM. The block's first
                // line is built after the rows, so it uses the values in force at the pattern's
                // end.
                if (c.effect == 0x0f) (c.parameter < 32 ? tempo : bpm) = c.parameter;
                // The channel's first instrument from 1 to 8 fixes its mask, with that many low
                // bits set: instrument 3 gives 7. Later ones don't change it.
                if (ch < 4 && masks[ch] == 0 && c.instrument >= 1 && c.instrument <= 8)
                    masks[ch] = (1u << c.instrument) - 1;
                // Key off is tested first and ignores the instrument. Otherwise a note up to 61
                // with an instrument below 9 is doubled, so note 10 gives #14, and the rest give
                // 0.
                if (ch < 4)
                    notes[ch] = c.note == 97                                        ? 0x7a
                                : (c.instrument < 9 && c.note >= 1 && c.note <= 61) ? c.note * 2u
                                                                                    : 0;
                // All channels count here, not just the first four, and the last one in the row
                // wins. Instruments 9 to 16 give #81 to #88, clear of the #80 that ends a block.
                if (c.instrument >= 9) drum = c.instrument + 120u;
            }
            rows += "\tdb ";
            for (unsigned ch = 0; ch < 4; ++ch) {
                if (ch > 0) rows += ',';
                rows += hex(notes[ch]);
            }
            if (drum != 0) {
                rows += ',';
                rows += hex(drum);
            }
            rows += '\n';
        }
        // Skips only the comparison; the rows above have already updated tempo and bpm.
        if (!checked.count(p)) continue;
        char label[16];
        std::snprintf(label, sizeof label, ".p%2.2x\n", p);
        std::string block = label;
        block += "\tdb ";
        // Integer division at each step, so the order matters: tempo 6 and BPM 125 give 15000,
        // 120, then 17, written #11.
        block += hex(bpm ? tempo * 2500 / bpm / 7 : 0);
        for (unsigned mask : masks) {
            block += ',';
            block += hex(mask ? mask : 1);
        }
        block += '\n';
        block += rows;
        block += "\tdb #80\n";
        // The newline in front ties the label to the start of a line; at + 1 then steps over it to
        // the block itself.
        std::size_t at = text.find(std::string("\n") + label);
        if (at == std::string::npos || text.compare(at + 1, block.size(), block) != 0) {
            std::fprintf(stderr, "check_bench: block %s differs\n", label);
            ++failures;
        }
    }
    if (failures == 0) std::printf("check_bench: %zu blocks match\n", checked.size());
    return failures == 0 ? 0 : 1;
}
