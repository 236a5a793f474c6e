// `cmake --install` into a temporary prefix: the installed programs run,
// their manual pages land compressed where man looks for it, and the
// copyright and changelog beside the other documentation.
#include <gtest/gtest.h>

#include "tests/support/test_support.hpp"

namespace {

using namespace test_support;

TEST(install, puts_the_program_and_its_manual_page_under_the_prefix) {
    SKIP_ON_WINDOWS("cmake --install runs on the build machine");
    temp_dir dir;
    // --install copies what is already built in BINARY_DIR and builds nothing, so the build must
    // be complete first; --prefix overrides the configured prefix for this run.
    run_result installed = run_program(
        CMAKE_COMMAND, dir.path, {"--install", BINARY_DIR, "--prefix", (dir / "prefix").string()});
    // Every later check reads from the prefix, so a failed install ends the test here and shows
    // what cmake printed.
    ASSERT_EQ(installed.status, 0) << installed.output;
    for (const char* page : {"xm2ravlo", "xm2ravlo-report"}) {
        // -dc unpacks to standard output and keeps the installed page; gzip fails if the page is
        // missing or not compressed.
        run_result manual = run_program(
            "gzip", dir.path,
            {"-dc", (dir / "prefix/share/man/man1" / (std::string(page) + ".1.gz")).string()});
        EXPECT_EQ(manual.status, 0) << page;
        EXPECT_EQ(manual.output,
                  read_file(fs::path(SOURCE_DIR) / "doc" / (std::string(page) + ".1")));
    }
    EXPECT_TRUE(fs::exists(dir / "prefix/share/doc/xm2ravlo/copyright"));
    EXPECT_TRUE(fs::exists(dir / "prefix/share/doc/xm2ravlo/changelog.gz"));
    EXPECT_EQ(read_file(dir / "prefix/share/xm2ravlo/report.schema.json"),
              read_file(fs::path(SOURCE_DIR) / "doc/report.schema.json"));

    write_file(dir / "demo.xm", read_file(fs::path(SOURCE_DIR) / "demo/demo.xm"));
    run_result result = run_program((dir / "prefix/bin/xm2ravlo").string(), dir.path, {"demo.xm"});
    EXPECT_EQ(result.status, 0);
    // The golden text needs no native_lines here, since Windows, where lines end in CR LF, is
    // skipped above.
    EXPECT_EQ(read_file(dir / "demo.asm"),
              read_file(fs::path(SOURCE_DIR) / "tests/golden/demo.asm"));
    result = run_program((dir / "prefix/bin/xm2ravlo-report").string(), dir.path, {"--version"});
    EXPECT_EQ(result.status, 0);
    // The version is spelled out, so this line must change with the program's.
    EXPECT_EQ(result.output, "xm2ravlo-report 2.9\n");
}

}  // namespace
