// Writes the demo module (see demo_song.hpp) to the given path.
#include <cstdio>

#include "demo/demo_song.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo out.xm\n");
        return 1;
    }
    if (!xm_builder::write_file(argv[1], xm_builder::build(demo_module()))) {
        std::fprintf(stderr, "make_demo: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
