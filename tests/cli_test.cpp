// The built program, run in a temporary folder: status, standard output and
// song text compared exactly.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.hpp"

namespace {

using namespace test_support;
using xm_builder::make_pattern;
using xm_builder::module;

constexpr int failed = 255;  // exit status -1 as the shell sees it

// One row in which a single cell is set, so the expected song text stays short enough to check by
// hand. Tests that need a fault or another order list change their own copy, as it is returned by
// value.
module small_module() {
    module m;
    m.patterns = {make_pattern(4, {{{49, 1, 0x30}}})};
    return m;
}

// Whole expected text for small_module(). It holds nothing taken from the file's name, so the same
// string serves for every path below; a change to small_module() or to the output format must be
// mirrored here.
const std::string small_song =
    "module\n\tdb #08,#0f,#0f,#0f\n.loop\n\tdw .p00\n\tdw 0\n\tdw .loop\n"
    ".p00\n\tdb #11,#01,#01,#01,#01\n\tdb #62,#00,#00,#00\n\tdb #80\n";

TEST(command_line, without_a_path_prints_banner_and_usage) {
    temp_dir dir;
    run_result result = run_converter(dir.path, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              "xm2ravlo v2 converter, by the xm2ravlo developers, December 2026\n"
              "Usage: xm2ravlo filename.xm\n");
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(command_line, converts_beside_the_input_and_ignores_further_arguments) {
    temp_dir dir;
    write_file(dir / "tune.xm", xm_builder::build(small_module()));
    // The old text is longer than the new one, so writing over it without truncating would leave a
    // tail of x's and fail the exact comparison.
    write_file(dir / "tune.asm", std::string("an older song text, longer than the new one\n") +
                                     std::string(500, 'x'));
    // No other.xm exists in the folder, so a program that tried to convert it as well could not
    // end with status 0.
    run_result result = run_converter(dir.path, {"tune.xm", "other.xm", "-v"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_text(dir / "tune.asm"), small_song);
    EXPECT_FALSE(fs::exists(dir / "other.asm"));
}

TEST(command_line, output_name_replaces_the_last_two_characters) {
    struct name_case {
        const char* input;
        const char* output;
    };
    // The last two characters are cut, whatever they are, and "asm" is added. Thus "tune.mod"
    // becomes "tune.m" and then "tune.masm", while "ab" leaves nothing before "asm". In
    // "dir.xm/x.xm" the same letters in the folder's name must survive.
    const name_case cases[] = {
        {"songs/tune.xm", "songs/tune.asm"},
        {"TUNE.XM", "TUNE.asm"},
        {"tune.mod", "tune.masm"},
        {"tune", "tuasm"},
        {"ab", "asm"},
        {"dir.xm/x.xm", "dir.xm/x.asm"},
    };
    for (const name_case& c : cases) {
        // A new folder for each case keeps one case's song text from satisfying the next.
        temp_dir dir;
        fs::create_directories((dir / c.input).parent_path());
        write_file(dir / c.input, xm_builder::build(small_module()));
        run_result result = run_converter(dir.path, {c.input});
        EXPECT_EQ(result.status, 0) << c.input;
        EXPECT_EQ(read_text(dir / c.output), small_song) << c.input;
    }
    EXPECT_EQ(output_name("/a/b/tune.xm"), "/a/b/tune.asm");
    // One character is too short to cut two from, so there is no name to give.
    EXPECT_EQ(output_name("x"), std::nullopt);
}

TEST(command_line, compact_song_text_names) {
    // The inputs are results from the test above. The final "asm" goes, with a dot directly before
    // it if there is one, and ".compact.asm" is added: "tune.asm" leaves "tune", but "tune.masm"
    // leaves "tune.m".
    const std::pair<const char*, const char*> cases[] = {
        {"songs/tune.asm", "songs/tune.compact.asm"},
        {"TUNE.asm", "TUNE.compact.asm"},
        {"tune.masm", "tune.m.compact.asm"},
        {"tuasm", "tu.compact.asm"},
        {"asm", ".compact.asm"},
    };
    for (const auto& [song, compact] : cases) EXPECT_EQ(compact_song_name(song), compact) << song;
}

TEST(command_line, rejected_modules_leave_no_song_text) {
    // Each change is applied to a fresh small_module(), so a case differs from a convertible
    // module only in what its lambda sets.
    auto with = [](auto change) {
        module m = small_module();
        change(m);
        return xm_builder::build(m);
    };
    xm_builder::bytes not_xm = xm_builder::build(small_module());
    // Byte 9 is the M of "Module" in the XM signature "Extended Module: ", so the comparison must
    // be case-sensitive.
    not_xm[9] = 'm';
    xm_builder::bytes short_header = xm_builder::build(small_module());
    // 200 bytes keep the signature whole but end inside the order table, so the error is
    // truncation and not a foreign format.
    short_header.resize(200);
    xm_builder::bytes cut_pattern = xm_builder::build(small_module());
    // One missing byte at the end must be enough to reject the file.
    cut_pattern.pop_back();
    const xm_builder::bytes long_song = with([](module& m) { m.song_length = 257; });

    struct reject_case {
        const char* name;
        xm_builder::bytes data;
        const char* output;
    };
    const reject_case cases[] = {
        {"not xm", not_xm, "Error: Not XM module\n"},
        {"empty file", {}, "Error: Not XM module\n"},
        {"header cut", short_header, "Error: Module is truncated\n"},
        {"no order positions", with([](module& m) { m.song_length = 0; }),
         "Error: Module should have at least one order position\n"},
        {"no positions, two channels", with([](module& m) {
             // Two faults at once show which check comes first: the missing order positions are
             // reported before the channel count.
             m.song_length = 0;
             m.channels = 2;
         }),
         "Error: Module should have at least one order position\n"},
        {"three channels", with([](module& m) { m.channels = 3; }),
         "Error: Module should have at least four channels\n"},
        {"257 order positions", long_song,
         "Error: Module should have at most 256 order positions\n"},
        {"257 positions, three channels", with([](module& m) {
             // Here the channel count wins over the excess positions, so the upper limit on
             // positions is checked after it.
             m.song_length = 257;
             m.channels = 3;
         }),
         "Error: Module should have at least four channels\n"},
        {"pattern data cut", cut_pattern, "Error: Module is truncated\n"},
        {"pattern header missing", with([](module& m) { m.pattern_count = 2; }),
         "Error: Module is truncated\n"},
    };
    for (const reject_case& c : cases) {
        temp_dir dir;
        write_file(dir / "bad.xm", c.data);
        // A song text from an earlier run must survive a rejected module, so the output may not be
        // opened for writing before the checks have passed.
        write_file(dir / "bad.asm", std::string("keep me\n"));
        run_result result = run_converter(dir.path, {"bad.xm"});
        EXPECT_EQ(result.status, failed) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_EQ(read_file(dir / "bad.asm"), "keep me\n") << c.name;
        // The first run cannot show whether a rejected module creates a file, since one was
        // already there. The second run starts without it.
        fs::remove(dir / "bad.asm");
        run_converter(dir.path, {"bad.xm"});
        EXPECT_FALSE(fs::exists(dir / "bad.asm")) << c.name;
    }
}

TEST(command_line, exactly_256_order_positions_are_accepted) {
    module m = small_module();
    // 256 is the largest accepted count; the table above rejects 257. Every position plays pattern
    // 0, so each must give one identical line.
    m.orders.assign(256, 0);
    temp_dir dir;
    write_file(dir / "long.xm", xm_builder::build(m));
    run_result result = run_converter(dir.path, {"long.xm"});
    EXPECT_EQ(result.status, 0);
    std::string text = read_text(dir / "long.asm");
    std::size_t count = 0;
    // The leading tab and "dw" keep the label line ".p00" out of the count. Adding 1 to the
    // match's position moves the next search past it; npos ends the loop before that step.
    for (std::size_t at = 0; (at = text.find("\tdw .p00\n", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 256u);
}

TEST(command_line, input_that_cannot_be_opened_or_read) {
    temp_dir dir;
    fs::create_directory(dir / "folder.xm");
    // The content is a valid module, so only the one-character name can be the reason for the
    // error.
    write_file(dir / "x", xm_builder::build(small_module()));
    struct input_case {
        const char* path;
        const char* output;
    };
    const input_case cases[] = {
        {"missing.xm", "Error: Can't open file missing.xm\n"},
#ifdef _WIN32
        {"folder.xm", "Error: Can't open file folder.xm\n"},  // Windows opens no folder as a file
#else
        {"folder.xm", "Error: Can't read file folder.xm\n"},
#endif
        {"x", "Error: File name x is too short\n"},
        {"", "Error: Can't open file \n"},
    };
    for (const input_case& c : cases) {
        run_result result = run_converter(dir.path, {c.path});
        EXPECT_EQ(result.status, failed) << c.path;
        EXPECT_EQ(result.output, c.output) << c.path;
    }
    EXPECT_FALSE(fs::exists(dir / "missing.asm"));
    EXPECT_FALSE(fs::exists(dir / "folder.asm"));
    // This is the name that "x" would get if a short name were cut down to nothing instead of
    // being refused.
    EXPECT_FALSE(fs::exists(dir / "asm"));
}

TEST(command_line, song_text_that_cannot_be_created) {
    temp_dir dir;
    write_file(dir / "tune.xm", xm_builder::build(small_module()));
    fs::create_directory(dir / "tune.asm");  // a folder in the song text's place
    run_result result = run_converter(dir.path, {"tune.xm"});
    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.output, "Error: Can't create file tune.asm\n");
    // The folder is empty, so a clean-up that removed the output path after a failure could delete
    // it.
    EXPECT_TRUE(fs::is_directory(dir / "tune.asm"));
}

TEST(command_line, song_text_that_cannot_be_written) {
    SKIP_ON_WINDOWS("/dev/full is Linux's");
    temp_dir dir;
    write_file(dir / "song.xm", xm_builder::build(small_module()));
    // Opening /dev/full succeeds and writing to it fails for lack of space. A text this small may
    // sit in a buffer until it is flushed or closed, so errors at that point must be noticed too.
    fs::create_symlink("/dev/full", dir / "song.asm");
    run_result result = run_converter(dir.path, {"song.xm"});
    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.output, "Error: Can't write file song.asm\n");
    EXPECT_TRUE(fs::is_symlink(dir / "song.asm"));  // the link is the user's, not removed
}

TEST(command_line, paths_with_spaces_and_letters_outside_ascii) {
    // UTF-8, spelt out so that the source's own encoding does not matter:
    // "Lieder \u2014 2026/Gr\u00fc\u00dfe \u266a 1.xm"
    const std::string folder = "Lieder \xe2\x80\x94 2026";
    // The literal is split before the "e" because a hex escape takes every hex digit that follows:
    // "\x9fe" would be read as one escape.
    const std::string name = folder +
                             "/Gr\xc3\xbc\xc3\x9f"
                             "e \xe2\x99\xaa 1";
    temp_dir dir;
    // std::filesystem reads a plain char string in the system's narrow encoding, which on Windows
    // need not be UTF-8, so the names go through utf8_path.
    fs::create_directory(dir.path / utf8_path(folder));
    write_file(dir.path / utf8_path(name + ".xm"), xm_builder::build(small_module()));
    run_result result = run_converter(dir.path, {name + ".xm"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_text(dir.path / utf8_path(name + ".asm")), small_song);

    // A path that cannot be opened is shown as typed.
    const std::string missing = folder + "/\xc3\x84rger.xm";
    // The folder exists and only the file is absent. The message is compared byte for byte, so a
    // letter lost or replaced on the way through the program would show.
    result = run_converter(dir.path, {missing});
    EXPECT_EQ(result.status, failed);
    EXPECT_EQ(result.output, "Error: Can't open file " + missing + "\n");
}

}  // namespace
