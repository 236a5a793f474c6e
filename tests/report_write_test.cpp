// What the report program writes stays whole, and is written as the
// converter writes: two FILEs that would write one path are refused, the
// song text is replaced last, a read-only file or a link is treated as the
// converter treats it, a failure gives the system's reason and is counted
// as what it is, an interrupt leaves no temporary, and names outside ASCII
// work on Windows too. Each runs the built programs in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#endif

#include "tests/support/page_modules.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace test_support;
using xm_builder::make_pattern;
using xm_builder::module;
using xm_builder::rows;

// The names in a folder, sorted, as UTF-8.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every file's name under folder that holds ".tmp".
std::vector<std::string> temporaries_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) found.push_back(name);
    }
    return found;
}

std::string last_line(const std::string& text) {
    const std::size_t start = text.rfind('\n', text.size() - 2);
    return start == std::string::npos ? text : text.substr(start + 1);
}

TEST(report_write, two_files_that_would_write_one_path_are_refused) {
    temp_dir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "out");
    for (const char* name : {"a/x.xm", "b/x.xm", "a/y.xm"})
        write_file(dir / name, xm_builder::build(page_modules::clean_module()));
    struct shared_case {
        std::vector<std::string> args;
        std::string line;  // empty: the run goes ahead
    };
    const std::vector<shared_case> cases = {
        {{"--song-text", "--output-dir", "out", "a/x.xm", "b/x.xm"},
         "a/x.xm and b/x.xm would both write out/x.asm"},
        {{"--kept", "--output-dir", "out/", "a/y.xm", "a/x.xm", "b/x.xm"},
         "a/x.xm and b/x.xm would both write out/x.kept.xm"},
        {{"--fixed", "--output-dir", "out", "a/x.xm", "b/x.xm"},
         "a/x.xm and b/x.xm would both write out/x.fixed.xm"},
        {{"--compact", "a/x.xm", "./a//x.xm"},
         "a/x.xm and ./a//x.xm would both write ./a//x.compact.asm"},
        // Beside each module, or with nothing to write, they are apart.
        {{"--song-text", "a/x.xm", "b/x.xm"}, ""},
        {{"--output-dir", "out", "a/x.xm", "b/x.xm"}, ""},
    };
    for (const shared_case& c : cases) {
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result result = run_report(dir.path, args);
        if (c.line.empty()) {
            EXPECT_EQ(result.status, 0) << c.args.back() << result.errors;
            continue;
        }
        EXPECT_EQ(result.status, 2) << c.line;
        EXPECT_EQ(result.errors, "xm2ravlo-report: " + c.line + "\n");
        EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{}) << c.line;
        EXPECT_EQ(names_in(dir / "a"), (std::vector<std::string>{"x.xm", "y.xm"})) << c.line;
    }
}

// The song text, the file that a build's rule names, is replaced only once
// every other file is: a kept module that cannot be written leaves the old
// song text, so that make tries again.
TEST(report_write, the_song_text_is_replaced_last) {
    temp_dir dir;
    fs::create_directories(dir / "out/x.kept.xm");
    write_file(dir / "x.xm", xm_builder::build(page_modules::clean_module()));
    write_file(dir / "out/x.asm", std::string("the song as built"));
    write_file(dir / "out/x.compact.asm", std::string("the compact song as built"));
    const run_result result = run_report(
        dir.path, {"-q", "--song-text", "--compact", "--kept", "--output-dir", "out", "x.xm"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors, "x.xm: Error: Can't create file out/x.kept.xm: Is a directory\n");
    EXPECT_EQ(read_file(dir / "out/x.asm"), "the song as built");
    EXPECT_EQ(read_file(dir / "out/x.compact.asm"), "the compact song as built");
    EXPECT_EQ(names_in(dir / "out"),
              (std::vector<std::string>{"x.asm", "x.compact.asm", "x.kept.xm"}));

    // A folder where the song text goes: nothing written, nothing left.
    fs::create_directories(dir / "tune.asm");
    write_file(dir / "tune.xm", xm_builder::build(page_modules::clean_module()));
    const run_result folder = run_report(dir.path, {"-q", "--song-text", "--compact", "tune.xm"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.errors, "tune.xm: Error: Can't create file tune.asm: Is a directory\n");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"out", "tune.asm", "tune.xm", "x.xm"}));
}

// A rename that fails, after every file is written: in a folder where
// anyone may write but only a file's owner may replace it (the sticky
// bit), the fixed module is another user's. The song text, renamed last,
// stays as it was, and no temporary is left, the failed one's included.
#ifndef _WIN32
TEST(report_write, a_rename_that_fails_leaves_the_song_text_and_no_temporary) {
    if (!running_as_root()) GTEST_SKIP() << "needs a file of another user";
    temp_dir dir;
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    write_file(shared / "x.xm", xm_builder::build(page_modules::clean_module()));
    write_file(shared / "x.asm", std::string("the song as built"));
    give_to_unprivileged_user(shared);
    ASSERT_EQ(::chown(shared.c_str(), 0, 0), 0);                       // the folder is root's
    write_file(shared / "x.fixed.xm", std::string("another user's"));  // and so is this
    fs::permissions(shared / "x.fixed.xm", fs::perms::all & ~fs::perms::owner_exec &
                                               ~fs::perms::group_exec & ~fs::perms::others_exec);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const run_result result =
        run_report(shared, {"-q", "--song-text", "--fixed", "x.xm"}, unprivileged_prefix());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors, "x.xm: Error: Can't write file x.fixed.xm: Operation not permitted\n");
    EXPECT_EQ(read_file(shared / "x.asm"), "the song as built");
    EXPECT_EQ(read_file(shared / "x.fixed.xm"), "another user's");
    EXPECT_EQ(names_in(shared), (std::vector<std::string>{"x.asm", "x.fixed.xm", "x.xm"}));
}
#endif

// A later file that fails to write leaves no temporary of the earlier
// ones: the file size limit is 2 blocks of 512 bytes, which the compact
// song text fits and the kept module, with its instrument's 4,000 bytes
// of sample, does not.
TEST(report_write, a_later_file_that_fails_leaves_no_earlier_temporary) {
    SKIP_ON_WINDOWS("ulimit is the shell's");
    temp_dir dir;
    module large = page_modules::clean_module();
    xm_builder::instrument big;
    big.sample.assign(4000, 10);
    large.instruments = {big};
    write_file(dir / "tune.xm", xm_builder::build(large));
    write_file(dir / "other.xm", xm_builder::build(page_modules::clean_module()));
    const run_result result =
        run_report(dir.path, {"-q", "--compact", "--kept", "tune.xm", "other.xm"},
                   "trap '' XFSZ; ulimit -f 2; ");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors,
              "tune.xm: Error: Can't write file tune.kept.xm: File too large\n"
              "2 files: 1 passes, 0 fail a limit, 0 cannot be converted, 1 cannot be written\n");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"other.compact.asm", "other.kept.xm",
                                                            "other.xm", "tune.xm"}));
}

// Each file counts as what became of it, in the last line and in the JSON.
TEST(report_write, what_became_of_each_file_is_counted_apart) {
    temp_dir dir;
    write_file(dir / "big.xm", xm_builder::build(page_modules::too_large_to_keep_module()));
    fs::copy_file(dir / "big.xm", dir / "big2.xm");
    write_file(dir / "clean.xm", xm_builder::build(page_modules::clean_module()));
    write_file(dir / "bad.xm", std::string("not a module"));
    fs::create_directories(dir / "out/clean.kept.xm");
    const run_result result = run_report(
        dir.path, {"-q", "--kept", "--output-dir", "out", "big.xm", "clean.xm", "bad.xm"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(
        result.errors,
        "big.xm: Error: Pattern 0b is too large to keep\n"
        "clean.xm: Error: Can't create file out/clean.kept.xm: Is a directory\n"
        "bad.xm: Error: Not XM module\n"
        "bad.xm: it holds no module that the program knows: save the song as XM in the tracker\n"
        "3 files: 0 pass, 0 fail a limit, 1 cannot be converted, 1 too large to keep, 1 "
        "cannot be written\n");

    const run_result json = run_report(dir.path, {"--json", "--kept", "--output-dir", "out",
                                                  "big.xm", "clean.xm", "bad.xm", "big2.xm"});
    EXPECT_EQ(json.status, 2);
    std::vector<std::string> outcomes;
    const std::string key = "\"outcome\":\"";
    for (std::size_t at = json.output.find(key); at != std::string::npos;
         at = json.output.find(key, at + 1)) {
        const std::size_t start = at + key.size();
        outcomes.push_back(json.output.substr(start, json.output.find('"', start) - start));
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"too_large_to_keep", "cannot_be_written",
                                                  "cannot_be_converted", "too_large_to_keep"}));
    EXPECT_EQ(last_line(json.errors),
              "4 files: 0 pass, 0 fail a limit, 1 cannot be converted, 2 too large to keep, 1 "
              "cannot be written\n");
}

// A read-only song text, for a user who may not write it, and a link where
// the song text goes: both programs do the same.
TEST(report_write, a_read_only_file_and_a_link_as_the_converter_treats_them) {
    SKIP_ON_WINDOWS("file permissions and links are Linux's");
    temp_dir dir;
    fs::create_directories(dir / "w");
    write_file(dir / "w/c.xm", xm_builder::build(page_modules::clean_module()));
    write_file(dir / "w/c.asm", std::string("kept as it is"));
    give_to_unprivileged_user(dir.path);
    fs::permissions(dir / "w/c.asm",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const run_result converted = run_converter(dir.path, {"w/c.xm"}, unprivileged_prefix());
    EXPECT_EQ(converted.status, 255);
    EXPECT_EQ(converted.output, "Error: Can't create file w/c.asm\n");
    const run_result reported =
        run_report(dir.path, {"-q", "--song-text", "w/c.xm"}, unprivileged_prefix());
    EXPECT_EQ(reported.status, 2);
    EXPECT_EQ(reported.errors, "w/c.xm: Error: Can't create file w/c.asm: Permission denied\n");
    EXPECT_EQ(read_file(dir / "w/c.asm"), "kept as it is");
    EXPECT_EQ(fs::status(dir / "w/c.asm").permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(names_in(dir / "w"), (std::vector<std::string>{"c.asm", "c.xm"}));

    // Through a link, to the file it names, which keeps its permissions.
    for (const std::string program : {"converter", "report"}) {
        temp_dir linked;
        fs::create_directories(linked / "songs");
        fs::create_directories(linked / "elsewhere");
        write_file(linked / "songs/t.xm", xm_builder::build(page_modules::clean_module()));
        write_file(linked / "elsewhere/t.asm", std::string("old"));
        fs::permissions(linked / "elsewhere/t.asm",
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        fs::create_symlink("../elsewhere/t.asm", linked / "songs/t.asm");
        const run_result result =
            program == "converter" ? run_converter(linked.path, {"songs/t.xm"})
                                   : run_report(linked.path, {"-q", "--song-text", "songs/t.xm"});
        EXPECT_EQ(result.status, 0) << program << result.output << result.errors;
        EXPECT_TRUE(fs::is_symlink(linked / "songs/t.asm")) << program;
        EXPECT_EQ(read_file(linked / "elsewhere/t.asm"), convert(page_modules::clean_module()).text)
            << program;
        EXPECT_EQ(fs::status(linked / "elsewhere/t.asm").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << program;
        EXPECT_EQ(names_in(linked / "elsewhere"), std::vector<std::string>{"t.asm"}) << program;
    }
}

// A module, a folder and the files written, all named with letters outside
// ASCII: on Windows too, where the paths are UTF-8.
TEST(report_write, names_outside_ascii) {
    temp_dir dir;
    fs::create_directories(dir / "My Songs");
    fs::create_directories(utf8_path((dir.path / "M").string() + "\xc3\xbcsik"));
    const std::string module_name =
        "My Songs/Gr\xc3\xbc\xc3\x9f"
        "e\xe2\x99\xaa.xm";
    write_file(utf8_path(dir.path.string() + "/" + module_name),
               xm_builder::build(page_modules::repeats_module()));
    const std::string folder = "M\xc3\xbcsik";
    const run_result result = run_report(dir.path, {"-q", "--song-text", "--compact", "--kept",
                                                    "--output-dir", folder, module_name});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    const std::string stem =
        "Gr\xc3\xbc\xc3\x9f"
        "e\xe2\x99\xaa";
    EXPECT_EQ(names_in(utf8_path(dir.path.string() + "/" + folder)),
              (std::vector<std::string>{stem + ".asm", stem + ".compact.asm", stem + ".kept.xm"}));
    EXPECT_EQ(read_text(utf8_path(dir.path.string() + "/" + folder + "/" + stem + ".asm")),
              convert(page_modules::repeats_module()).text);
    EXPECT_EQ(temporaries_in(dir.path), std::vector<std::string>{});

    // A file that is there is replaced, and a folder that is not there is
    // said to be missing, by its name.
    EXPECT_EQ(
        run_report(dir.path, {"-q", "--song-text", "--output-dir", folder, module_name}).status, 0);
    const run_result missing =
        run_report(dir.path, {"-q", "--song-text", "--output-dir", folder + "2", module_name});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.errors, "xm2ravlo-report: --output-dir " + folder + "2: no such folder\n");
    EXPECT_EQ(temporaries_in(dir.path), std::vector<std::string>{});
}

#ifndef _WIN32
// Runs a program with its output to /dev/null, not waited for.
pid_t start(const std::string& program, const fs::path& cwd, const std::vector<std::string>& args) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

// Waits until seen() holds, or the child ends by itself: true in the first
// case.
template <typename Seen>
bool wait_until(pid_t child, Seen seen) {
    for (;;) {
        if (seen()) return true;
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            ADD_FAILURE() << "the program ended before it was seen writing, with status " << status;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// A module whose song text takes a few megabytes to write.
module long_module() {
    module m;
    m.channels = 8;
    m.orders.clear();
    for (int n = 0; n < 64; ++n) {
        rows content;
        for (int row = 0; row < 256; ++row)
            content.push_back({{static_cast<std::uint8_t>(1 + (row + n) % 60), 1, 0x30, 0x0a, 3},
                               {static_cast<std::uint8_t>(1 + row % 60), 2},
                               {},
                               {49, 3},
                               {50, 9}});
        m.patterns.push_back(make_pattern(8, content));
        m.orders.push_back(static_cast<std::uint8_t>(n));
    }
    return m;
}

// A real signal while files are being written: the program ends as that
// signal ends it, and leaves no temporary, no part of a file, and no song
// text without the files that are renamed before it.
TEST(report_write, an_interrupt_leaves_no_temporary) {
    temp_dir reference;
    const std::vector<std::uint8_t> data = xm_builder::build(long_module());
    write_file(reference / "s.xm", data);
    ASSERT_EQ(
        run_report(reference.path, {"-q", "--song-text", "--compact", "--kept", "--fixed", "s.xm"})
            .status,
        0);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        temp_dir dir;
        std::vector<std::string> args = {"-q", "--song-text", "--compact", "--kept", "--fixed"};
        for (int n = 0; n < 20; ++n) {
            const std::string name = "s" + std::to_string(n);
            write_file(dir / (name + ".xm"), data);
            args.push_back(name + ".xm");
        }
        const pid_t child = start(XM2RAVLO_REPORT_PATH, dir.path, args);
        if (!wait_until(child, [&] { return !temporaries_in(dir.path).empty(); })) continue;
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << signal << " " << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
        }
        EXPECT_EQ(temporaries_in(dir.path), std::vector<std::string>{}) << signal;
        for (int n = 0; n < 20; ++n) {
            const std::string name = "s" + std::to_string(n);
            for (const char* end : {".asm", ".compact.asm", ".kept.xm", ".fixed.xm"})
                if (fs::exists(dir / (name + end))) {
                    EXPECT_EQ(read_file(dir / (name + end)),
                              read_file(reference / ("s" + std::string(end))))
                        << name << end;
                }
            if (fs::exists(dir / (name + ".asm"))) {
                EXPECT_TRUE(fs::exists(dir / (name + ".kept.xm"))) << name;
                EXPECT_TRUE(fs::exists(dir / (name + ".compact.asm"))) << name;
                EXPECT_TRUE(fs::exists(dir / (name + ".fixed.xm"))) << name;
            }
        }
    }

    // A hang-up that the caller ignores, as nohup does, stays ignored: the
    // run ends as it would have, every file written.
    {
        temp_dir dir;
        std::vector<std::string> args = {"-q", "--song-text", "--kept"};
        for (int n = 0; n < 20; ++n) {
            write_file(dir / ("s" + std::to_string(n) + ".xm"), data);
            args.push_back("s" + std::to_string(n) + ".xm");
        }
        struct sigaction ignore {
        }, before{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGHUP, &ignore, &before);
        const pid_t child = start(XM2RAVLO_REPORT_PATH, dir.path, args);
        ::sigaction(SIGHUP, &before, nullptr);
        if (wait_until(child, [&] { return !temporaries_in(dir.path).empty(); })) {
            ::kill(child, SIGHUP);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(temporaries_in(dir.path), std::vector<std::string>{});
            for (int n = 0; n < 20; ++n)
                EXPECT_EQ(read_file(dir / ("s" + std::to_string(n) + ".asm")),
                          read_file(reference / "s.asm"));
        }
    }

    // The converter removes the song text that it is writing.
    for (int signal : {SIGINT, SIGTERM}) {
        temp_dir dir;
        write_file(dir / "s.xm", data);
        const pid_t child = start(XM2RAVLO_PATH, dir.path, {"s.xm"});
        if (!wait_until(child, [&] {
                std::error_code error;
                return fs::file_size(dir / "s.asm", error) > 0 && !error;
            }))
            continue;
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // It may have finished its song text just before the signal came.
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(read_file(dir / "s.asm"), read_file(reference / "s.asm"));
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"s.xm"}) << signal;
    }
}
#endif

}  // namespace
