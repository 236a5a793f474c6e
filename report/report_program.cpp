#include "report/report_program.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/driver.hpp"
#include "report/report_files.hpp"
#include "report/report_limits.hpp"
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
constexpr int json_version = 2;

// Every line within 80 columns.
constexpr char help_text[] =
    "Usage: xm2ravlo-report [OPTION]... FILE...\n"
    "Report what converting each XM module with xm2ravlo changes, and how many\n"
    "bytes its song text takes once assembled. Writes no file unless asked to,\n"
    "and none for a file that fails to convert or fails a limit.\n"
    "\n"
    "  --json                  one JSON document on standard output\n"
    "  --places[=KIND[,KIND]]  every listed place (of those kinds), one per line\n"
    "  -q, --quiet             no report on standard output; failures still come\n"
    "\n"
    "Files, each written whole or not at all:\n"
    "  --song-text             write each module's song text (NAME.asm), as\n"
    "                          xm2ravlo does\n"
    "  --compact               write each module's compact song text\n"
    "                          (NAME.compact.asm)\n"
    "  --kept                  write each module's kept module (NAME.kept.xm)\n"
    "  --label NAME            the song texts' labels begin with NAME (NAME,\n"
    "                          NAME.loop, NAME.p00) in place of module, .loop and\n"
    "                          .p00; takes exactly one FILE\n"
    "  --output-dir DIR        write the files into DIR, which must exist, in\n"
    "                          place of beside each module\n"
    "\n"
    "Limits, each failing with status 1:\n"
    "  --fail-on KIND[,KIND]   a place of a kind; 'any' is every kind, 'warnings'\n"
    "                          any warning of the converter\n"
    "  --max-bytes N           a song text of more than N bytes\n"
    "  --max-compact-bytes N   a compact song text of more than N bytes\n"
    "\n"
    "  -h, --help              show this help and exit\n"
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

// Colour only on a terminal that shows it, and never with NO_COLOR set to
// anything. A Windows console shows the escapes as text unless told
// otherwise, so the Windows program writes none.
bool colour_on(std::FILE* stream) {
#ifdef _WIN32
    static_cast<void>(stream);
    return false;
#else
    const char* no_colour = std::getenv("NO_COLOR");
    const char* terminal = std::getenv("TERM");
    if (terminal != nullptr && std::string_view(terminal) == "dumb") return false;
    return is_terminal(stream) && (no_colour == nullptr || *no_colour == '\0');
#endif
}

constexpr std::string_view red = "\x1b[31m", plain = "\x1b[0m";

// head and the words of list, broken into lines of at most 79 columns,
// each after the first indented by two.
std::string wrapped(std::string_view head, const std::string& list) {
    constexpr std::size_t columns = 79;
    std::string out, line(head);
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(' ', start);
        if (end == std::string::npos) end = list.size();
        const std::string word = list.substr(start, end - start);
        if (line.size() + 1 + word.size() > columns) {
            out += line + "\n";
            line = "  " + word;
        } else {
            line += (line.empty() ? "" : " ") + word;
        }
        start = end + 1;
    }
    return out + line + "\n";
}

struct run_counts {
    std::size_t pass = 0, fail = 0, cannot_convert = 0, cannot_write = 0;
};

struct run_state {
    report_options options;
    bool trouble = false;
    bool limit_failed = false;
    bool colour_out = false;
    bool colour_errors = false;
    std::size_t entries = 0;  // of the JSON document, so far
    run_counts counts;
};

// A line on standard error, after what is already on standard output, so
// that a log that takes both reads in order.
void error_line(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Each line of lines on standard error after the file's name.
void to_errors(const std::string& name, const std::string& lines, bool colour) {
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(start, end - start);
        if (colour && line.rfind("Error: ", 0) == 0)
            error_line(name + ": " + std::string(red) + line + std::string(plain));
        else
            error_line(name + ": " + line);
        start = end + 1;
    }
}

// Each file's entry goes out as soon as it is made, so that the document
// is never held whole.
void put_json_entry(run_state& state, const std::string& name, int status,
                    const std::string& messages, const std::vector<failed_limit>& limits,
                    const std::string* report) {
    if (state.options.quiet) return;
    const std::string head =
        std::string(state.entries++ > 0 ? "," : "") + "{\"name\":" + json_string(name) +
        ",\"status\":" + std::to_string(status) + ",\"messages\":" + json_string(messages) +
        ",\"limits\":" + limits_json(limits) + ",\"report\":";
    std::fputs(head.c_str(), stdout);
    if (report)
        std::fwrite(report->data(), 1, report->size(), stdout);
    else
        std::fputs("null", stdout);
    std::fputs("}", stdout);
}

std::string output_path(const run_state& state, const std::string& path) {
    return state.options.output_dir ? in_folder(*state.options.output_dir, path) : path;
}

// The files asked for, written all or none: the song text and the kept
// module from memory, the compact song text streamed into its file.
void write_files(run_state& state, const std::string& name, const std::string& song_name,
                 const std::string& song, const loaded_module& loaded, const xm_header& header,
                 const loss_report& report, const pattern_scans& scans) {
    const report_options& options = state.options;
    std::vector<file_to_write> files;
    if (options.song_text) files.push_back({output_path(state, song_name), song, true, {}});
    if (options.compact) {
        // Streamed into its file, from the song text's first pass.
        auto write = [&](std::FILE* file) {
            song_sink sink;
            sink.file = file;
            sink.label = options.label;
            write_compact_song_text(sink, loaded.image, header, report, &scans);
            return !sink.failed;
        };
        files.push_back({output_path(state, compact_song_name(song_name)), {}, true, write});
    }
    xm_bytes kept;
    if (options.kept) {
        std::string line;
        if (!keep_module(loaded.image, header, kept, &line)) {
            to_errors(name, line, state.colour_errors);
            state.trouble = true;
            ++state.counts.cannot_convert;
            return;
        }
        files.push_back({output_path(state, kept_module_name(name)),
                         std::string_view(reinterpret_cast<const char*>(kept.data()), kept.size()),
                         false,
                         {}});
    }
    std::string failed_path;
    const file_write written = write_all_or_none(files, failed_path);
    if (written == file_write::ok) {
        ++state.counts.pass;
        return;
    }
    std::string line;
    report_failure(written == file_write::cannot_create ? run_failure::cannot_create
                                                        : run_failure::cannot_write,
                   failed_path.c_str(), &line);
    to_errors(name, line, state.colour_errors);
    state.trouble = true;
    ++state.counts.cannot_write;
}

void report_file(run_state& state, const std::string& name) {
    const report_options& options = state.options;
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
        if (options.json) put_json_entry(state, name, exit_failure, messages, {}, nullptr);
        to_errors(name, messages, state.colour_errors);
        state.trouble = true;
        ++state.counts.cannot_convert;
        return;
    }

    // The song text is made as the converter makes it, for its messages and
    // its first pass; it is kept only when it is to be written.
    std::string song;
    song_sink sink;
    if (options.song_text) sink.memory = &song;
    sink.label = options.label;
    pattern_scans scans;
    write_song_text(sink, loaded.image, header, &messages, &scans);
    const loss_report report = report_losses(loaded.image, header, no_view, &scans);
    const std::vector<failed_limit> limits = failed_limits(options, messages, report);

    if (options.json && !options.quiet) {
        const std::string json =
            report_json(report, options.places != 0 ? json_places::as_objects : json_places::apart,
                        options.places);
        put_json_entry(state, name, exit_success, messages, limits, &json);
    } else if (!options.json && !options.quiet) {
        std::string text = report_text(name, messages, report, {state.colour_out});
        if (options.places != 0)
            text += place_lines(name, report, loaded.image, header, options.places);
        std::fputs(text.c_str(), stdout);
    }

    const std::string error =
        state.colour_errors ? std::string(red) + "error" + std::string(plain) : "error";
    for (const failed_limit& limit : limits)
        error_line(limit_line(name, limit, report, loaded.image, header, error));
    if (!limits.empty()) {
        state.limit_failed = true;
        ++state.counts.fail;
        return;
    }
    write_files(state, name, *song_name, song, loaded, header, report, scans);
}

// "65 files: 26 pass, 38 fail a limit, 1 cannot be converted".
std::string run_summary(const run_counts& counts, std::size_t files) {
    auto verb = [](std::size_t count, const char* one, const char* many) {
        return with_commas(count) + " " + (count == 1 ? one : many);
    };
    std::string out = with_commas(files) + " files: " + verb(counts.pass, "passes", "pass") + ", " +
                      verb(counts.fail, "fails a limit", "fail a limit") + ", " +
                      with_commas(counts.cannot_convert) + " cannot be converted";
    if (counts.cannot_write > 0)
        out += ", " + with_commas(counts.cannot_write) + " cannot be written";
    return out;
}

bool is_folder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(path), error) && !error;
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
        std::fputs(("\n" + wrapped("Kinds:", fail_on_names() + ".")).c_str(), stdout);
        return std::fflush(stdout) == 0 ? report_ok : report_trouble;
    }
    if (state.options.version) {
        std::printf("%s %s\n", program, XM2RAVLO_VERSION);
        return std::fflush(stdout) == 0 ? report_ok : report_trouble;
    }
    if (state.options.output_dir && !is_folder(*state.options.output_dir)) {
        std::fprintf(stderr, "%s: --output-dir %s: no such folder\n", program,
                     state.options.output_dir->c_str());
        return report_trouble;
    }
    state.colour_out = !state.options.json && colour_on(stdout);
    state.colour_errors = colour_on(stderr);

    const bool json = state.options.json && !state.options.quiet;
    if (json) std::printf("{\"version\":%d,\"files\":[", json_version);
    for (const std::string& name : state.options.files) report_file(state, name);
    if (json) std::fputs("]}\n", stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write the report to standard output\n", program);
        return report_trouble;
    }
    if (state.options.files.size() > 1)
        error_line(run_summary(state.counts, state.options.files.size()));
    if (state.trouble) return report_trouble;
    return state.limit_failed ? report_limit_failed : report_ok;
}
