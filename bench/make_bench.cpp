// Writes the benchmark modules into a folder: the largest module the XM
// format allows (256 patterns of 256 rows of 32 unpacked cells), the same
// with 64 and 128 rows for the growth measurement, a typical module, and a
// large one as real folders hold them (32 channels, 128-row patterns,
// packed, about a megabyte), and one of real size with its samples.
#include <cstdio>
#include <string>

#include "bench/bench_song.hpp"
#include "tests/support/page_modules.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bench folder\n");
        return 1;
    }
    const std::string folder = argv[1];
    const struct {
        const char* name;
        bench_shape shape;
    } modules[] = {
        {"largest.xm", {256, 256, 32, false}}, {"rows128.xm", {256, 128, 32, false}},
        {"rows64.xm", {256, 64, 32, false}},   {"typical.xm", {30, 64, 8, true}},
        {"large.xm", {64, 128, 32, true}},
    };
    for (const auto& m : modules)
        if (!xm_builder::write_file((folder + "/" + m.name).c_str(),
                                    xm_builder::build(bench_module(m.shape)))) {
            std::fprintf(stderr, "make_bench: can't write %s/%s\n", folder.c_str(), m.name);
            return 1;
        }
    // As large as the largest real modules: 16 channels, 48 patterns and
    // 3.4 MB of samples.
    if (!xm_builder::write_file((folder + "/real_size.xm").c_str(),
                                xm_builder::build(page_modules::real_size_module()))) {
        std::fprintf(stderr, "make_bench: can't write %s/real_size.xm\n", folder.c_str());
        return 1;
    }
    return 0;
}
