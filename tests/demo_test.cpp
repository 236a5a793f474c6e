// The demo module that the repository carries, converted whole and compared
// with a song text checked line by line against the conversion rules.
#include <gtest/gtest.h>

#include "tests/support/test_support.hpp"

namespace {

using namespace test_support;

const fs::path source_dir = SOURCE_DIR;

TEST(demo, converts_to_the_checked_song_text) {
    temp_dir dir;
    fs::copy_file(source_dir / "demo/demo.xm", dir / "demo.xm");
    run_result result = run_converter(dir.path, {"demo.xm"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    // On Windows the song text's lines end in CR LF, as text files there do.
    EXPECT_EQ(read_file(dir / "demo.asm"),
              native_lines(read_file(source_dir / "tests/golden/demo.asm")));
}

TEST(demo, checked_in_module_is_what_the_generator_writes) {
    temp_dir dir;
    run_result result = run_program(MAKE_DEMO_PATH, dir.path, {"demo.xm"});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir / "demo.xm"), read_file(source_dir / "demo/demo.xm"));
}

}  // namespace
