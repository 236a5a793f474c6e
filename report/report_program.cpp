#include "report/report_program.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/driver.hpp"
#include "app/file_paths.hpp"
#include "app/interrupts.hpp"
#include "fix/fixed_module.hpp"
#include "report/report_files.hpp"
#include "report/report_fixes.hpp"
#include "report/report_limits.hpp"
#include "report/report_options.hpp"
#include "report/report_text.hpp"
#include "report/report_words.hpp"
#include "song/kept_module.hpp"
#include "song/loss_report.hpp"
#include "song/report_json.hpp"
#include "song/song_size.hpp"
#include "song/song_text.hpp"
#include "xm/other_formats.hpp"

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
    "  -q, --quiet             no report on standard output; failures and the\n"
    "                          converter's warnings still come\n"
    "\n"
    "Files, each written whole or not at all:\n"
    "  --song-text             write each module's song text (NAME.asm), as\n"
    "                          xm2ravlo does\n"
    "  --compact               write each module's compact song text\n"
    "                          (NAME.compact.asm)\n"
    "  --kept                  write each module's kept module (NAME.kept.xm)\n"
    "  --fixed                 write each module's fixed module (NAME.fixed.xm);\n"
    "                          implies --fix\n"
    "  --label NAME            the song texts' labels begin with NAME (NAME,\n"
    "                          NAME.loop, NAME.p00) in place of module, .loop and\n"
    "                          .p00, and NAME.end follows the song; takes exactly\n"
    "                          one FILE\n"
    "  --output-dir DIR        write the files into DIR, which must exist, in\n"
    "                          place of beside each module\n"
    "\n"
    "Fix for the player, before anything else is reported or written:\n"
    "  --fix[=FIX[,FIX]]       rewrite each module so that the player keeps more\n"
    "                          while a tracker plays it the same: 'order' plays\n"
    "                          jumps, breaks and pattern loops as a plain order\n"
    "                          list, 'speed' cuts patterns where the speed\n"
    "                          changes, 'octaves' moves instruments with notes\n"
    "                          above C-5 down by octaves (the tracker plays\n"
    "                          them the same, the player plays them lower);\n"
    "                          plain --fix makes order and speed\n"
    "  --octaves N[,N]         the instruments that the octaves fix moves, in\n"
    "                          place of all; implies --fix=octaves\n"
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

constexpr std::string_view red = "\x1b[31m", yellow = "\x1b[33m", plain = "\x1b[0m";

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

// What became of a file, as the last line counts it and the JSON names it.
enum class file_outcome {
    pass,
    fails_a_limit,
    cannot_be_converted,
    too_large_to_keep,
    cannot_be_written
};
constexpr std::size_t outcome_count = 5;
constexpr std::array<std::string_view, outcome_count> outcome_names = {
    "pass", "fails_a_limit", "cannot_be_converted", "too_large_to_keep", "cannot_be_written"};

struct run_state {
    report_options options;
    bool colour_out = false;
    bool colour_errors = false;
    std::size_t entries = 0;  // of the JSON document, so far
    std::array<std::size_t, outcome_count> counts{};
};

// A line on standard error, after what is already on standard output, so
// that a log that takes both reads in order.
void error_line(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Each line of lines on standard error after the file's name.
void to_errors(const std::string& name, std::string_view lines, bool colour) {
    for (std::string_view line : lines_of(lines)) {
        if (colour && line.rfind("Error: ", 0) == 0)
            error_line(name + ": " + std::string(red) + std::string(line) + std::string(plain));
        else
            error_line(name + ": " + std::string(line));
    }
}

// Each file's entry goes out as soon as it is made, so that the document
// is never held whole.
void put_json_entry(run_state& state, const std::string& name, int status, file_outcome outcome,
                    const std::string& messages, const std::vector<failed_limit>& limits,
                    const std::string* report, const std::string* fixes = nullptr) {
    std::string head = state.entries++ > 0 ? ",{" : "{";
    append_key(head, "name");
    append_text(head, name);
    append_key(head, "status");
    append_number(head, status);
    append_key(head, "outcome");
    append_text(head, outcome_names[static_cast<std::size_t>(outcome)]);
    append_key(head, "messages");
    append_text(head, messages);
    append_key(head, "limits");
    append_limits(head, limits);
    if (fixes) {
        append_key(head, "fixes");
        head += *fixes;
    }
    append_key(head, "report");
    std::fputs(head.c_str(), stdout);
    if (report)
        std::fwrite(report->data(), 1, report->size(), stdout);
    else
        std::fputs("null", stdout);
    std::fputs("}", stdout);
}

// The paths of the files asked for of a module, empty where not asked;
// nothing for a name too short to have a song text's.
struct output_paths {
    std::string song, compact, kept, fixed;
};

std::optional<output_paths> outputs_of(const report_options& options, const std::string& name) {
    const std::optional<std::string> song = output_name(name);
    if (!song) return std::nullopt;
    auto placed = [&options](const std::string& path) {
        return options.output_dir ? in_folder(*options.output_dir, path) : path;
    };
    output_paths paths;
    if (options.song_text) paths.song = placed(*song);
    if (options.compact) paths.compact = placed(compact_song_name(*song));
    if (options.kept) paths.kept = placed(kept_module_name(name));
    if (options.fixed) paths.fixed = placed(fixed_module_name(name));
    return paths;
}

// What a file that is not XM holds, and what to do: "it holds an IT module
// (Impulse Tracker), not XM: save the song as XM in the tracker".
std::string what_it_holds(const module_image& image) {
    const other_format format = other_format_of(image);
    if (format == other_format::none)
        return std::string(holds_no_module) + ": " + std::string(save_as_xm);
    const format_name& names = other_format_names[static_cast<std::size_t>(format)];
    return "it holds " + std::string(format == other_format::mod ? "a " : "an ") +
           std::string(names.short_name) + " module (" + std::string(names.tracker) +
           "), not XM: " + std::string(save_as_xm);
}

// The line of a file that could not be written, with the system's reason.
std::string write_failure_line(const write_failure& failure) {
    std::string line;
    report_failure(failure.what == file_write::cannot_create ? run_failure::cannot_create
                                                             : run_failure::cannot_write,
                   failure.path.c_str(), &line);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (failure.error != 0) line += ": " + error_text(failure.error);
    return line;
}

// The files asked for, written all or none: the kept module from memory,
// the compact song text streamed into its file, and the song text, the file
// that a build's rule names, renamed into place last. A failure's line goes
// into failure_line.
file_outcome write_files(const run_state& state, const std::string& name, const std::string& song,
                         const module_image& image, const xm_header& header,
                         const loss_report& report, const pattern_scans& scans,
                         std::string& failure_line) {
    const report_options& options = state.options;
    const std::optional<output_paths> paths = outputs_of(options, name);
    if (!paths) return file_outcome::pass;  // no song text's name: checked before
    std::vector<file_to_write> files;
    if (options.compact) {
        // Streamed into its file, from the song text's first pass.
        auto write = [&](std::FILE* file) {
            song_sink sink;
            sink.file = file;
            sink.label = options.label;
            write_compact_song_text(sink, image, header, report, &scans);
            return !sink.failed;
        };
        files.push_back({paths->compact, {}, true, write});
    }
    xm_bytes kept;
    if (options.kept) {
        if (!keep_module(image, header, kept, &failure_line))
            return file_outcome::too_large_to_keep;
        files.push_back({paths->kept,
                         std::string_view(reinterpret_cast<const char*>(kept.data()), kept.size()),
                         false,
                         {}});
    }
    if (options.fixed)
        files.push_back({paths->fixed,
                         std::string_view(reinterpret_cast<const char*>(image.bytes), image.size),
                         false,
                         {}});
    if (options.song_text) files.push_back({paths->song, song, true, {}});
    const write_failure failure = write_all_or_none(files);
    if (failure.what == file_write::ok) return file_outcome::pass;
    failure_line = write_failure_line(failure);
    return file_outcome::cannot_be_written;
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
    module_check check = module_check::ok;
    if (load == load_status::ok)
        song_name = checked_song_name(loaded.image, name.c_str(), header, &messages, &check);
    if (!song_name) {
        if (options.json)
            put_json_entry(state, name, exit_failure, file_outcome::cannot_be_converted, messages,
                           {}, nullptr);
        to_errors(name, messages, state.colour_errors);
        if (check == module_check::not_xm) error_line(name + ": " + what_it_holds(loaded.image));
        ++state.counts[static_cast<std::size_t>(file_outcome::cannot_be_converted)];
        return;
    }

    // With --fix, everything from here on is of the fixed module; the
    // losses before are the original's.
    module_image image = loaded.image;
    xm_bytes fixed_bytes;
    fix_account account;
    loss_counts before{};
    if (options.fixes != 0) {
        before = report_losses(image, header).losses;
        fix_module(image, header, options.fixes, fixed_bytes, account, options.octaves);
        image = {fixed_bytes.data(), fixed_bytes.size()};
        // The fixed module passes the checks as the original did.
        if (check_module(image, header) != module_check::ok) {
            image = loaded.image;
            check_module(image, header);
        }
    }

    // The song text is made as the converter makes it, for its messages and
    // its first pass; it is kept only when it is to be written.
    std::string song;
    song_sink sink;
    if (options.song_text) sink.memory = &song;
    sink.label = options.label;
    pattern_scans scans;
    write_song_text(sink, image, header, &messages, &scans);
    const loss_report report = report_losses(image, header, no_view, &scans);
    const std::vector<failed_limit> limits = failed_limits(options, messages, report);

    std::string failure_line;
    const file_outcome outcome =
        limits.empty() ? write_files(state, name, song, image, header, report, scans, failure_line)
                       : file_outcome::fails_a_limit;
    ++state.counts[static_cast<std::size_t>(outcome)];

    if (options.json) {
        const std::string json =
            report_json(report, options.places != 0 ? json_places::as_objects : json_places::apart,
                        options.places);
        const std::string fixes = fixes_json(account, before, report.losses);
        put_json_entry(state, name, exit_success, outcome, messages, limits, &json,
                       options.fixes != 0 ? &fixes : nullptr);
    } else if (!options.quiet) {
        std::string text = report_text(name, messages, report, {state.colour_out});
        if (options.fixes != 0) text += fixes_text(account, before, report.losses);
        if (options.places != 0) text += place_lines(name, report, image, header, options.places);
        std::fputs(text.c_str(), stdout);
    } else {
        // No report: the converter's warnings still come, as the
        // converter would print them.
        const std::string warning =
            state.colour_errors ? std::string(yellow) + "warning" + std::string(plain) : "warning";
        for (std::string_view line : warnings_of(messages))
            error_line(name + ": " + warning + ": " +
                       std::string(line.substr(warning_start.size())));
    }

    const std::string error =
        state.colour_errors ? std::string(red) + "error" + std::string(plain) : "error";
    for (const failed_limit& limit : limits)
        error_line(limit_line(name, limit, report, image, header, error));
    if (!failure_line.empty()) to_errors(name, failure_line, state.colour_errors);
}

// "65 files: 26 pass, 38 fail a limit, 1 cannot be converted", then those
// too large to keep and those not written, when there are any.
std::string run_summary(const std::array<std::size_t, outcome_count>& counts, std::size_t files) {
    auto count = [&counts](file_outcome outcome) {
        return counts[static_cast<std::size_t>(outcome)];
    };
    auto verb = [](std::size_t number, const char* one, const char* many) {
        return with_commas(number) + " " + (number == 1 ? one : many);
    };
    std::string out =
        with_commas(files) + " files: " + verb(count(file_outcome::pass), "passes", "pass") + ", " +
        verb(count(file_outcome::fails_a_limit), "fails a limit", "fail a limit") + ", " +
        with_commas(count(file_outcome::cannot_be_converted)) + " cannot be converted";
    if (count(file_outcome::too_large_to_keep) > 0)
        out += ", " + with_commas(count(file_outcome::too_large_to_keep)) + " too large to keep";
    if (count(file_outcome::cannot_be_written) > 0)
        out += ", " + with_commas(count(file_outcome::cannot_be_written)) + " cannot be written";
    return out;
}

// The first two FILEs of the run that would write one path, as a line;
// empty when none do. Found before anything is written, so that neither
// file's output is lost to the other's.
std::string shared_output(const report_options& options) {
    std::map<std::string, std::size_t> writers;  // a path's key, and its first FILE
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const std::optional<output_paths> paths = outputs_of(options, options.files[i]);
        if (!paths) continue;
        for (const std::string* path :
             {&paths->song, &paths->compact, &paths->kept, &paths->fixed}) {
            if (path->empty()) continue;
            const auto [at, added] = writers.emplace(path_key(*path), i);
            if (added || at->second == i) continue;
            return options.files[at->second] + " and " + options.files[i] + " would both write " +
                   *path;
        }
    }
    return {};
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
    if (state.options.output_dir) {
        const path_kind kind = kind_through_links(*state.options.output_dir);
        if (kind != path_kind::folder) {
            std::fprintf(stderr, "%s: --output-dir %s: %s\n", program,
                         state.options.output_dir->c_str(),
                         kind == path_kind::missing ? "no such folder" : "not a folder");
            return report_trouble;
        }
    }
    const std::string shared = shared_output(state.options);
    if (!shared.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, shared.c_str());
        return report_trouble;
    }
    catch_interrupts();
    state.colour_out = !state.options.json && colour_on(stdout);
    state.colour_errors = colour_on(stderr);

    const bool json = state.options.json;
    if (json) std::printf("{\"version\":%d,\"files\":[", json_version);
    for (const std::string& name : state.options.files) {
        stop_if_interrupted();
        report_file(state, name);
    }
    if (json) std::fputs("]}\n", stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write the report to standard output\n", program);
        return report_trouble;
    }
    if (state.options.files.size() > 1)
        error_line(run_summary(state.counts, state.options.files.size()));
    auto any = [&state](file_outcome outcome) {
        return state.counts[static_cast<std::size_t>(outcome)] > 0;
    };
    if (any(file_outcome::cannot_be_converted) || any(file_outcome::too_large_to_keep) ||
        any(file_outcome::cannot_be_written))
        return report_trouble;
    return any(file_outcome::fails_a_limit) ? report_limit_failed : report_ok;
}
