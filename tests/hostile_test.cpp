// Damaged and adversarial input, and a song text that cannot be written:
// every run ends with the full conversion or a documented message, and an
// error never leaves a song text behind.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/song_model.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace test_support;
using xm_builder::make_pattern;
using xm_builder::module;
using xm_builder::packing;

constexpr int failed = 255;

module several_patterns() {
    module m;
    m.channels = 6;
    m.orders = {0, 1, 2, 1};
    m.restart = 1;
    m.patterns = {
        make_pattern(6, {{{49, 1, 0x40}, {}, {}, {}, {0, 9}}, {{97}, {50, 2}}, {}}),
        make_pattern(6, {{{61, 3}, {}, {}, {}, {}, {0, 0, 0, 0x0f, 3}}, {{}, {}, {}, {1, 12}}},
                     packing::unpacked),
        make_pattern(6, {{{0, 0, 0, 0x0f, 0x40}}, {{2, 10}, {}, {}, {}, {}, {0, 11}}}),
    };
    m.patterns[2].header_length = 11;
    return m;
}

TEST(truncation, every_prefix_converts_whole_or_fails_with_the_documented_error) {
    const xm_builder::bytes whole = xm_builder::build(several_patterns());
    const std::string full_text =
        song_model::song_text_of(song_model::expected_song(several_patterns()));
    temp_dir dir;
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        write_file(
            dir / "cut.xm",
            xm_builder::bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        run_result result = run_converter(dir.path, {"cut.xm"});
        if (size == whole.size()) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.output, "");
            EXPECT_EQ(read_text(dir / "cut.asm"), full_text);
        } else {
            const char* expected =
                size < 17 ? "Error: Not XM module\n" : "Error: Module is truncated\n";
            EXPECT_EQ(result.status, failed) << size;
            EXPECT_EQ(result.output, expected) << size;
            EXPECT_FALSE(fs::exists(dir / "cut.asm")) << size;
        }
    }
}

TEST(adversarial, many_rows_and_channels_with_no_data_convert_as_empty_rows) {
    // 2.7 kB that state 65535 rows of 32 channels in each of 4 patterns.
    module m;
    m.channels = 32;
    m.orders = {0, 3};
    m.patterns.assign(4, make_pattern(32, {}));
    for (auto& p : m.patterns) p.rows = 65535;
    m.patterns[3].data = {0x83, 49, 9};  // one cell, then nothing
    temp_dir dir;
    write_file(dir / "big.xm", xm_builder::build(m));
    run_result result = run_converter(dir.path, {"big.xm"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");

    const std::string empty_row = "\tdb #00,#00,#00,#00\n";
    std::string expected =
        "module\n\tdb #0f,#0f,#0f,#0f\n.loop\n\tdw .p00\n\tdw .p03\n\tdw 0\n\tdw .loop\n";
    for (int p = 0; p < 4; ++p) {
        expected += ".p0" + std::to_string(p) + "\n\tdb #11,#01,#01,#01,#01\n";
        for (int row = 0; row < 65535; ++row)
            expected += p == 3 && row == 0 ? "\tdb #00,#00,#00,#00,#81\n" : empty_row;
        expected += "\tdb #80\n";
    }
    EXPECT_TRUE(read_text(dir / "big.asm") == expected);
}

TEST(faults, song_text_that_cannot_be_created) {
    temp_dir dir;
    const auto module_bytes = xm_builder::build(several_patterns());
    // A name of 255 bytes is allowed; its song text's name of 256 is not,
    // which stops root as well as anyone.
    const std::string long_name = std::string(252, 'n') + ".xm";
    write_file(dir / long_name, module_bytes);
    run_result result = run_converter(dir.path, {long_name});
    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.output, "Error: Can't create file " + std::string(252, 'n') + ".asm\n");
}

// Permissions do not stop root, so run as root the program runs as an
// unprivileged user, who owns the files.
TEST(faults, permissions_that_stop_the_user) {
    SKIP_ON_WINDOWS("file permissions of this kind are POSIX's");
    temp_dir dir;
    const auto module_bytes = xm_builder::build(several_patterns());
    fs::create_directory(dir / "locked");
    write_file(dir / "locked/tune.xm", module_bytes);
    write_file(dir / "secret.xm", module_bytes);
    give_to_unprivileged_user(dir.path);
    const std::string user = unprivileged_prefix();
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    run_result result = run_converter(dir.path, {"locked/tune.xm"}, user);
    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.output, "Error: Can't create file locked/tune.asm\n");
    fs::permissions(dir / "locked", fs::perms::owner_all);

    fs::permissions(dir / "secret.xm", fs::perms::none);
    result = run_converter(dir.path, {"secret.xm"}, user);
    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.output, "Error: Can't open file secret.xm\n");
}

TEST(faults, song_text_on_a_full_disk_is_an_error_and_not_left_behind) {
    SKIP_ON_WINDOWS("/dev/full and ulimit are Linux's");
    // /dev/full takes the open and fails every write. Large enough that the
    // failure shows on a write, not only on the final flush.
    module m = several_patterns();
    m.patterns[0].rows = 60000;
    temp_dir dir;
    write_file(dir / "song.xm", xm_builder::build(m));
    fs::create_symlink("/dev/full", dir / "song.asm");
    run_result result = run_converter(dir.path, {"song.xm"});
    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.output, "Error: Can't write file song.asm\n");
    EXPECT_TRUE(fs::is_symlink(dir / "song.asm"));  // the user's link, not ours to remove

    // A file size limit cuts the song text short as a full disk would; the
    // partial file is removed.
    fs::remove(dir / "song.asm");
    result = run_converter(dir.path, {"song.xm"}, "trap '' XFSZ; ulimit -f 64; ");
    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.output, "Error: Can't write file song.asm\n");
    EXPECT_FALSE(fs::exists(dir / "song.asm"));
}

}  // namespace
