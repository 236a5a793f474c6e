// Writes the modules that the browser tests give the web page, from the
// tests' module builder: make_web_fixtures FOLDER.
#include <cstdio>
#include <string>

#include "demo/demo_song.hpp"
#include "tests/support/page_modules.hpp"
#include "tests/support/song_model.hpp"

using namespace page_modules;

// Builds the modules one after another in memory and writes each into the folder given as the only
// argument. The exit status is 0 when every file was written, 1 when a write failed and 2 when the
// argument count is wrong. The folder has to exist already, since opening a file for writing does
// not create it.
int main(int argc, char** argv) {
    // argc counts the program's own name too, so 2 means exactly one argument.
    if (argc != 2) {
        std::fputs("usage: make_web_fixtures FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    // The && chain runs from top to bottom and stops at the first false: if slow.xm fails,
    // warnings.xm stays on disk and nothing from steady.xm on is built or written. Each joined
    // path is a temporary that lives until the whole expression ends, so its c_str() stays valid
    // during the call.
    bool written =
        write_file((folder + "/warnings.xm").c_str(), build(warnings_module())) &&
        write_file((folder + "/slow.xm").c_str(), build(slow_module())) &&
        write_file((folder + "/steady.xm").c_str(), build(slow_module(6000))) &&
        write_file((folder + "/losses.xm").c_str(), build(losses_module())) &&
        write_file((folder + "/clean.xm").c_str(), build(clean_module())) &&
        write_file((folder + "/form.xm").c_str(), build(form_module())) &&
        write_file((folder + "/tune.xm").c_str(), build(tune_module())) &&
        write_file((folder + "/drums.xm").c_str(), build(drums_module())) &&
        write_file((folder + "/marks.xm").c_str(), build(marks_module())) &&
        write_file((folder + "/tune_saved.xm").c_str(), build(tune_saved_module())) &&
        write_file((folder + "/tune_cut.xm").c_str(), build(tune_cut_module())) &&
        write_file((folder + "/long.xm").c_str(), build(long_module(false))) &&
        write_file((folder + "/long_saved.xm").c_str(), build(long_module(true))) &&
        write_file((folder + "/repeats.xm").c_str(), build(repeats_module())) &&
        write_file((folder + "/late.xm").c_str(), build(late_speed_module())) &&
        write_file((folder + "/close.xm").c_str(), build(close_speed_module())) &&
        write_file((folder + "/same.xm").c_str(), build(last_row_break_module())) &&
        write_file((folder + "/too_large.xm").c_str(), build(too_large_to_keep_module())) &&
        write_file((folder + "/real_size.xm").c_str(), build(real_size_module())) &&
        write_file((folder + "/fix.xm").c_str(), build(fixes_module())) &&
        write_file((folder + "/fix_saved.xm").c_str(), build(fixes_module(true))) &&
        // The demo's kept module as the tests' model has it, which
        // the native tests hold against the converter's.
        write_file((folder + "/demo.kept.xm").c_str(),
                   build(song_model::kept_module_of(demo_module())));
    // One bool stands for the whole chain, so the message can name only the folder, not the file
    // that failed.
    if (!written) std::fprintf(stderr, "make_web_fixtures: cannot write into %s\n", folder.c_str());
    return written ? 0 : 1;
}
