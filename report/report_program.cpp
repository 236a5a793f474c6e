#include "report/report_program.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/driver.hpp"
#include "report/report_files.hpp"
#include "report/report_options.hpp"
#include "report/report_text.hpp"
#include "song/kept_module.hpp"
#include "song/loss_report.hpp"
#include "song/report_json.hpp"
#include "song/song_size.hpp"
#include "song/song_text.hpp"

#ifndef XM2RAVLO_VERSION
#define XM2RAVLO_VERSION "unknown"
#endif

namespace {

constexpr char program[] = "xm2ravlo-report";
constexpr int json_version = 1;

constexpr char help_text[] =
    "Usage: xm2ravlo-report [OPTION]... FILE...\n"
    "Report what converting each XM module with xm2ravlo changes, and how many\n"
    "bytes its song text takes once assembled. Writes no file unless asked to.\n"
    "\n"
    "  --json                  one JSON document on standard output\n"
    "  --places                every listed place, one per line\n"
    "  --kept                  also write each module's kept module (NAME.kept.xm)\n"
    "  --compact               also write each module's compact song text\n"
    "                          (NAME.compact.asm)\n"
    "  --fail-on KIND[,KIND]   exit with status 1 when a file has a place of a kind;\n"
    "                          'any' is every kind, 'warnings' any warning\n"
    "  --max-bytes N           exit with status 1 when a song text takes more than\n"
    "                          N bytes\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Channels are numbered from 1 and patterns and rows in hexadecimal in the\n"
    "text; the JSON numbers channels from 0.\n"
    "\n"
    "Exit status: 0 when every file converts and no limit fails; 1 when a limit\n"
    "fails; 2 on a usage error, or when a file cannot be converted or written.\n";

#ifndef _WIN32
bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }
#endif

// Colour only on a terminal, and never with NO_COLOR set to anything. A
// Windows console shows the escapes as text unless told otherwise, so the
// Windows program writes none.
bool colour_on(std::FILE* stream) {
#ifdef _WIN32
    static_cast<void>(stream);
    return false;
#else
    const char* no_colour = std::getenv("NO_COLOR");
    return is_terminal(stream) && (no_colour == nullptr || *no_colour == '\0');
#endif
}

// Each line of lines on standard error after the file's name.
void to_errors(const std::string& name, const std::string& lines, bool colour) {
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(start, end - start);
        if (colour && line.rfind("Error: ", 0) == 0)
            std::fprintf(stderr, "%s: \x1b[31m%s\x1b[0m\n", name.c_str(), line.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
        start = end + 1;
    }
}

struct run_state {
    report_options options;
    bool trouble = false;
    bool limit_failed = false;
    bool colour_out = false;
    bool colour_errors = false;
    std::size_t entries = 0;  // of the JSON document, so far
};

void write_beside(run_state& state, const std::string& name, const std::string& path,
                  std::string_view data, bool text) {
    const file_write written = write_whole_file(path, data, text);
    if (written == file_write::ok) return;
    std::string line;
    report_failure(written == file_write::cannot_create ? run_failure::cannot_create
                                                        : run_failure::cannot_write,
                   path.c_str(), &line);
    to_errors(name, line, state.colour_errors);
    state.trouble = true;
}

void check_limits(run_state& state, const std::string& name, const std::string& messages,
                  const loss_report& report) {
    const report_options& options = state.options;
    for (std::size_t k = 0; k < loss_kind_count; ++k) {
        if (!(options.fail_on & (1u << k)) || report.losses[k] == 0) continue;
        std::fprintf(stderr, "%s: fails --fail-on: %s places of %s\n", name.c_str(),
                     with_commas(report.losses[k]).c_str(), loss_kind_names[k].data());
        state.limit_failed = true;
    }
    if (options.fail_on_warnings && messages.find("Warning: ") != std::string::npos) {
        std::fprintf(stderr, "%s: fails --fail-on: the converter warns\n", name.c_str());
        state.limit_failed = true;
    }
    if (options.max_bytes && report.bytes > *options.max_bytes) {
        std::fprintf(stderr, "%s: fails --max-bytes: the song text takes %s bytes, more than %s\n",
                     name.c_str(), with_commas(report.bytes).c_str(),
                     with_commas(*options.max_bytes).c_str());
        state.limit_failed = true;
    }
}

// Each file's entry goes out as soon as it is made, so that the document
// is never held whole.
void put_json_entry(run_state& state, const std::string& name, int status,
                    const std::string& messages, const std::string* report) {
    const std::string head = std::string(state.entries++ > 0 ? "," : "") +
                             "{\"name\":" + json_string(name) +
                             ",\"status\":" + std::to_string(status) +
                             ",\"messages\":" + json_string(messages) + ",\"report\":";
    std::fputs(head.c_str(), stdout);
    if (report)
        std::fwrite(report->data(), 1, report->size(), stdout);
    else
        std::fputs("null", stdout);
    std::fputs("}", stdout);
}

void report_file(run_state& state, const std::string& name) {
    std::string messages;
    loaded_module loaded;
    const load_status load = load_module(name.c_str(), loaded);
    xm_header header;
    std::optional<std::string> song_name;
    if (load == load_status::cannot_open)
        report_failure(run_failure::cannot_open, name.c_str(), &messages);
    else if (load == load_status::cannot_read)
        report_failure(run_failure::cannot_read, name.c_str(), &messages);
    else
        song_name = checked_song_name(loaded.image, name.c_str(), header, &messages);
    if (!song_name) {
        to_errors(name, messages, state.colour_errors);
        state.trouble = true;
        if (state.options.json) put_json_entry(state, name, exit_failure, messages, nullptr);
        return;
    }

    // The song text is made as the converter makes it, for its messages and
    // its first pass, and dropped.
    song_sink discarded;
    pattern_scans scans;
    write_song_text(discarded, loaded.image, header, &messages, &scans);
    const loss_report report = report_losses(loaded.image, header, no_view, &scans);

    if (state.options.json) {
        const std::string json = report_json(report, json_places::as_objects);
        put_json_entry(state, name, exit_success, messages, &json);
    } else {
        std::string text = report_text(name, messages, report, {state.colour_out});
        if (state.options.places) text += place_lines(name, report, loaded.image, header);
        std::fputs(text.c_str(), stdout);
    }

    if (state.options.kept) {
        xm_bytes kept;
        std::string line;
        if (keep_module(loaded.image, header, kept, &line)) {
            write_beside(state, name, kept_module_name(name),
                         std::string_view(reinterpret_cast<const char*>(kept.data()), kept.size()),
                         false);
        } else {
            to_errors(name, line, state.colour_errors);
            state.trouble = true;
        }
    }
    if (state.options.compact) {
        std::string compact;
        song_sink sink;
        sink.memory = &compact;
        write_compact_song_text(sink, loaded.image, header, report);
        write_beside(state, name, compact_song_name(*song_name), compact, true);
    }
    check_limits(state, name, messages, report);
}

}  // namespace

int run_report(int argc, char** argv) {
    run_state state;
    std::string error;
    if (!parse_report_options(argc, argv, state.options, error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program,
                     error.c_str(), program);
        return report_trouble;
    }
    if (state.options.help) {
        std::fputs(help_text, stdout);
        std::printf("\nKinds: %s.\n", fail_on_names().c_str());
        return std::fflush(stdout) == 0 ? report_ok : report_trouble;
    }
    if (state.options.version) {
        std::printf("%s %s\n", program, XM2RAVLO_VERSION);
        return std::fflush(stdout) == 0 ? report_ok : report_trouble;
    }
    state.colour_out = !state.options.json && colour_on(stdout);
    state.colour_errors = colour_on(stderr);

    if (state.options.json) std::printf("{\"version\":%d,\"files\":[", json_version);
    for (const std::string& name : state.options.files) report_file(state, name);
    if (state.options.json) std::fputs("]}\n", stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write the report to standard output\n", program);
        return report_trouble;
    }
    if (state.trouble) return report_trouble;
    return state.limit_failed ? report_limit_failed : report_ok;
}
