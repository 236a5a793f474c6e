// The report program as a build's one step: the song text that it writes
// is the converter's, a file that fails gets nothing written, the files go
// where they are asked to, and the README's rule for make holds over two
// runs. Each runs the built programs in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/page_modules.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace test_support;
using xm_builder::make_pattern;
using xm_builder::module;

// Nothing lost: 20 bytes.
module passing_module() {
    module m;
    m.patterns = {make_pattern(4, {{{49, 1}}})};
    return m;
}

// A jump in channel 2 of row 1, and nothing else lost.
module jumping_module() {
    module m;
    m.patterns = {make_pattern(4, {{}, {{}, {0, 0, 0, 0x0d, 0}}})};
    return m;
}

// The converter's song text of a module, converted in a folder of its own.
std::string converters_song_text(const module& m) {
    temp_dir dir;
    write_file(dir / "song.xm", xm_builder::build(m));
    const run_result converted = run_converter(dir.path, {"song.xm"});
    EXPECT_EQ(converted.status, 0) << converted.output;
    return read_file(dir / "song.asm");
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(report_build, the_song_text_is_the_converters_byte_for_byte) {
    temp_dir dir;
    const std::vector<module> modules = {passing_module(), page_modules::losses_module(),
                                         page_modules::warnings_module(),
                                         page_modules::repeats_module()};
    for (std::size_t i = 0; i < modules.size(); ++i) {
        // Built in two steps: mingw-w64's g++ 12 warns, wrongly, of an
        // overlapping copy in "m" + std::to_string(i).
        std::string name = "m";
        name += std::to_string(i);
        write_file(dir / (name + ".xm"), xm_builder::build(modules[i]));
        const run_result result = run_report(dir.path, {"--quiet", "--song-text", name + ".xm"});
        EXPECT_EQ(result.status, 0) << name << result.errors;
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(read_file(dir / (name + ".asm")), converters_song_text(modules[i])) << name;
    }
}

// A file that fails a limit, or cannot be converted, gets nothing written:
// an older file keeps its bytes and its time, so that make tries again.
TEST(report_build, a_file_that_fails_gets_nothing_written) {
    temp_dir dir;
    write_file(dir / "jump.xm", xm_builder::build(jumping_module()));
    write_file(dir / "pass.xm", xm_builder::build(passing_module()));
    write_file(dir / "bad.xm", std::string("not a module"));
    write_file(dir / "jump.asm", std::string("an older song text"));
    const auto older = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(dir / "jump.asm", older);

    const run_result result =
        run_report(dir.path, {"-q", "--song-text", "--compact", "--kept", "--fail-on",
                              "flow_effect_dropped", "jump.xm", "bad.xm", "pass.xm"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(
        result.errors,
        "jump.xm: pattern 00, row 01, channel 2: error: flow_effect_dropped (1 place): "
        "effect D00 is dropped: the player plays every pattern through, in order\n"
        "bad.xm: Error: Not XM module\n"
        "bad.xm: it holds no module that the program knows: save the song as XM in the tracker\n"
        "3 files: 1 passes, 1 fails a limit, 1 cannot be converted\n");
    EXPECT_EQ(read_file(dir / "jump.asm"), "an older song text");
    // Not touched since: a day older than now (wine keeps a time set by the
    // program less exactly than Linux does).
    EXPECT_LT(fs::last_write_time(dir / "jump.asm"), older + std::chrono::hours(1));
    EXPECT_EQ(names_in(dir.path),
              (std::vector<std::string>{"bad.xm", "jump.asm", "jump.xm", "pass.asm",
                                        "pass.compact.asm", "pass.kept.xm", "pass.xm"}));
    EXPECT_EQ(read_file(dir / "pass.asm"), converters_song_text(passing_module()));

    // Once the song passes, its files are written.
    write_file(dir / "jump.xm", xm_builder::build(passing_module()));
    EXPECT_EQ(run_report(dir.path, {"--song-text", "--fail-on", "any", "jump.xm"}).status, 0);
    EXPECT_EQ(read_file(dir / "jump.asm"), converters_song_text(passing_module()));
}

// A module too large to keep gets none of its files either.
TEST(report_build, a_module_too_large_to_keep_gets_no_song_text) {
    temp_dir dir;
    write_file(dir / "big.xm", xm_builder::build(page_modules::too_large_to_keep_module()));
    const run_result result = run_report(dir.path, {"-q", "--song-text", "--kept", "big.xm"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors, "big.xm: Error: Pattern 0b is too large to keep\n");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"big.xm"}));
}

// --output-dir: every file into the folder under its own name, the
// module's folder untouched, even where it cannot be written (but on
// Windows, where a folder has no such right).
TEST(report_build, files_go_into_the_output_folder) {
    temp_dir dir;
    fs::create_directories(dir / "music");
    fs::create_directories(dir / "build" / "out");
    write_file(dir / "music/tune.xm", xm_builder::build(page_modules::repeats_module()));
    give_to_unprivileged_user(dir.path);
#ifndef _WIN32
    fs::permissions(dir / "music",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
#endif
    const run_result result = run_report(dir.path,
                                         {"-q", "--song-text", "--compact", "--kept", "--fixed",
                                          "--output-dir", "build/out/", "music/tune.xm"},
                                         unprivileged_prefix());
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(names_in(dir / "build/out"),
              (std::vector<std::string>{"tune.asm", "tune.compact.asm", "tune.fixed.xm",
                                        "tune.kept.xm"}));
    EXPECT_EQ(names_in(dir / "music"), (std::vector<std::string>{"tune.xm"}));
    EXPECT_EQ(read_file(dir / "build/out/tune.asm"),
              converters_song_text(page_modules::repeats_module()));
}

// Without it, a read-only folder of the module is where the files would go.
TEST(report_build, without_an_output_folder_the_files_go_beside_the_module) {
    SKIP_ON_WINDOWS("file permissions are Linux's");
    temp_dir dir;
    fs::create_directories(dir / "music");
    write_file(dir / "music/tune.xm", xm_builder::build(page_modules::repeats_module()));
    give_to_unprivileged_user(dir.path);
    fs::permissions(dir / "music",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const run_result beside =
        run_report(dir.path, {"-q", "--song-text", "music/tune.xm"}, unprivileged_prefix());
    EXPECT_EQ(beside.status, 2);
    EXPECT_EQ(beside.errors,
              "music/tune.xm: Error: Can't create file music/tune.asm: Permission denied\n");
}

// The converter's song text with its labels begun by label, line by line:
// module, .loop and .p00 as label, label.loop and label.p00, where they
// stand and where the order list names them.
std::string labelled(const std::string& song_text, const std::string& label) {
    std::string out;
    std::size_t start = 0;
    while (start < song_text.size()) {
        const std::size_t end = song_text.find('\n', start);
        std::string line = song_text.substr(start, end - start);
        if (line == "module")
            line = label;
        else if (line.rfind(".", 0) == 0)
            line = label + line;
        else if (line.rfind("\tdw .", 0) == 0)
            line = "\tdw " + label + line.substr(4);
        out += line + "\n";
        start = end + 1;
    }
    return out;
}

// --label: the song's labels begin with the name, and one more marks the
// song's end; nothing else changes.
TEST(report_build, a_label_begins_every_label_of_the_song_text) {
    temp_dir dir;
    const module m = page_modules::repeats_module();
    write_file(dir / "tune.xm", xm_builder::build(m));
    const run_result result =
        run_report(dir.path, {"-q", "--song-text", "--compact", "--label", "title_2", "tune.xm"});
    EXPECT_EQ(result.status, 0) << result.errors;
    const std::string song = read_text(dir / "tune.asm");
    EXPECT_EQ(song,
              labelled(from_native_lines(converters_song_text(m)), "title_2") + "title_2.end\n");
    EXPECT_EQ(song.rfind("title_2\n\tdb #", 0), 0u) << song;
    for (const char* line :
         {"\ntitle_2.loop\n", "\n\tdw title_2.p01\n", "\ntitle_2.p02\n", "\n\tdw title_2.loop\n"})
        EXPECT_NE(song.find(line), std::string::npos) << line;
    const std::string compact = read_text(dir / "tune.compact.asm");
    EXPECT_EQ(compact.rfind("title_2\n", 0), 0u) << compact;
    EXPECT_NE(compact.find("\n\tdw title_2.p00\n\tdw title_2.p00\n"), std::string::npos) << compact;
    EXPECT_EQ(compact.find("\n."), std::string::npos) << compact;
    EXPECT_EQ(compact.substr(compact.size() - 13), "\ntitle_2.end\n") << compact;

    // Without --label, the converter's labels.
    EXPECT_EQ(run_report(dir.path, {"-q", "--song-text", "tune.xm"}).status, 0);
    EXPECT_EQ(read_file(dir / "tune.asm"), converters_song_text(m));
}

// The README's rule, exactly as the README gives it, run by make twice over
// a module that fails and one that passes: both runs fail, and the passing
// module is converted once.
TEST(report_build, the_readmes_rule_for_make) {
    SKIP_ON_WINDOWS("make runs the Linux program");
    const std::string readme = read_file(fs::path(SOURCE_DIR) / "README.md");
    const std::size_t start = readme.find("```make\n%.asm: %.xm\n");
    ASSERT_NE(start, std::string::npos) << "the README has no rule for %.asm";
    const std::size_t end = readme.find("```", start + 7);
    const std::string rule = readme.substr(start + 8, end - start - 8);
    ASSERT_NE(rule.find("xm2ravlo-report"), std::string::npos) << rule;

    temp_dir dir;
    write_file(dir / "Makefile", "all: pass.asm jump.asm\n\n" + rule);
    write_file(dir / "pass.xm", xm_builder::build(passing_module()));
    write_file(dir / "jump.xm", xm_builder::build(jumping_module()));
    const std::string path = fs::path(XM2RAVLO_REPORT_PATH).parent_path().string();
    const std::string make = "PATH=" + shell_quote(path) + ":\"$PATH\" make -k -j2 2>&1";

    const run_result first = run_program("sh", dir.path, {"-c", make});
    EXPECT_NE(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("xm2ravlo-report --quiet --song-text --fail-on flow_effect_dropped "
                                "--max-bytes 12288 pass.xm"),
              std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("jump.xm: pattern 00, row 01, channel 2: error: "
                                "flow_effect_dropped (1 place)"),
              std::string::npos)
        << first.output;
    EXPECT_EQ(read_file(dir / "pass.asm"), converters_song_text(passing_module()));
    EXPECT_FALSE(fs::exists(dir / "jump.asm"));
    const auto built = fs::last_write_time(dir / "pass.asm");

    const run_result second = run_program("sh", dir.path, {"-c", make});
    EXPECT_NE(second.status, 0) << second.output;
    EXPECT_EQ(second.output.find("pass.xm"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("jump.xm: pattern 00, row 01, channel 2: error:"),
              std::string::npos)
        << second.output;
    EXPECT_EQ(fs::last_write_time(dir / "pass.asm"), built);
    EXPECT_FALSE(fs::exists(dir / "jump.asm"));
}

// In a log that takes both standard output and standard error, each
// file's lines come after its report and before the next file's.
TEST(report_build, a_shared_log_reads_in_order) {
    SKIP_ON_WINDOWS("the shell's redirection is POSIX");
    temp_dir dir;
    write_file(dir / "jump.xm", xm_builder::build(jumping_module()));
    write_file(dir / "pass.xm", xm_builder::build(passing_module()));
    const run_result result =
        run_program("sh", dir.path,
                    {"-c", shell_quote(XM2RAVLO_REPORT_PATH) +
                               " --fail-on any jump.xm missing.xm pass.xm >log 2>&1"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_file(dir / "log"),
              "jump.xm\n"
              "  What changes in the song: 1 change\n"
              "    Jumps, breaks, loops and delays: 1; first at pattern 00, row 01, channel 2. "
              "The player plays the song in another order or length.\n"
              "  Song text: 24 bytes once assembled\n"
              "jump.xm: pattern 00, row 01, channel 2: error: flow_effect_dropped (1 place): "
              "effect D00 is dropped: the player plays every pattern through, in order\n"
              "missing.xm: Error: Can't open file missing.xm\n"
              "pass.xm\n"
              "  Nothing: every note, drum, instrument, effect and volume of this module reaches "
              "the song text.\n"
              "  Song text: 20 bytes once assembled\n"
              "3 files: 1 passes, 1 fails a limit, 1 cannot be converted\n");
}

}  // namespace
