// The demo module that the repository carries, converted whole and compared
// with a song text checked line by line against the conversion rules; and
// the web page's module of warnings, whose checked song text the page's
// download is compared with.
#include <gtest/gtest.h>

#include "tests/support/page_modules.hpp"
#include "tests/support/song_model.hpp"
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

TEST(demo, the_pages_warnings_module_converts_to_its_checked_song_text) {
    temp_dir dir;
    write_file(dir / "warnings.xm", xm_builder::build(page_modules::warnings_module()));
    run_result result = run_converter(dir.path, {"warnings.xm"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              "Warning: Restart position is out of range (pos:05)\n"
              "Warning: Tempo or BPM is out of range (ptn:00 row:02)\n"
              "Warning: Pattern 03 is not stored; written as 64 empty rows\n"
              "Warning: Tempo or BPM is out of range (ptn:03 row:00)\n");
    const std::string golden = read_file(source_dir / "tests/golden/warnings.asm");
    EXPECT_EQ(read_file(dir / "warnings.asm"), native_lines(golden));
    EXPECT_EQ(golden,
              song_model::song_text_of(song_model::expected_song(page_modules::warnings_module())));
}

}  // namespace
