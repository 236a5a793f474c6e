// Writes the demo module (see demo_song.hpp) to the given path.
#include <cstdio>

#include "demo/demo_song.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo out.xm\n");
        return 1;
    }
    xm_builder::bytes data = xm_builder::build(demo_module());
    std::FILE* out = std::fopen(argv[1], "wb");
    bool written = out != nullptr && std::fwrite(data.data(), 1, data.size(), out) == data.size();
    if (out != nullptr && std::fclose(out) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "make_demo: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
