// The command-line driver: loading, checking, naming and writing, with
// every message and exit status of a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "song/messages.hpp"
#include "song/pattern_pass.hpp"
#include "xm/xm_module.hpp"

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = -1;

// The whole input file, owned for the rest of the run.
struct loaded_module {
    std::unique_ptr<std::uint8_t[]> storage;
    module_image image;
};

enum class load_status { ok, cannot_open, cannot_read };

load_status load_module(const char* path, loaded_module& loaded);

// Everything that can be wrong with a module, in the order it is checked.
enum class module_check {
    ok,
    not_xm,
    truncated_header,
    no_order_positions,
    too_few_channels,
    too_many_order_positions,
    truncated_patterns,
};

// Runs every check of the module; on success header holds its fields.
module_check check_module(const module_image& image, xm_header& header);

// The line printed for a failed check.
std::string_view check_message(module_check check);

// The input path with its last two characters replaced by "asm", so that
// the song text lands beside the input (tune.xm gives tune.asm). Empty for
// a path too short to have two last characters.
std::optional<std::string> output_name(std::string_view input_path);

// The name of the kept module of a file: its name with a final ".xm", in
// any case, taken off, then ".kept.xm" (tune.xm gives tune.kept.xm).
std::string kept_module_name(std::string_view input_name);

// The name of the fixed module of a file, in the same way (tune.xm gives
// tune.fixed.xm).
std::string fixed_module_name(std::string_view input_name);

// The name of the compact song text: the song text's name with "compact."
// before its final "asm" (tune.asm gives tune.compact.asm, tune.masm
// tune.m.compact.asm).
std::string compact_song_name(std::string_view song_name);

// Failures of a run that are not about the module's contents; each has its
// line, which names a path.
enum class run_failure { cannot_open, cannot_read, name_too_short, cannot_create, cannot_write };

// Prints the line of a failure with its path; returns the exit status.
int report_failure(run_failure failure, const char* path, message_out messages);

// The steps between loading and creating the song text: every check of the
// module, then the song text's name. On a failure its line goes to messages
// and the result is empty, and check, when given, tells the failed check
// (ok for a name too short); on success header holds the module's fields.
std::optional<std::string> checked_song_name(const module_image& image, const char* input_path,
                                             xm_header& header, message_out messages,
                                             module_check* check = nullptr);

// Writes the whole song text to file and closes it. False when any write,
// the flush or the close failed. scans, when given, receives the first pass
// over each stored pattern (see write_patterns).
bool write_song_file(std::FILE* file, const module_image& image, const xm_header& header,
                     message_out messages, pattern_scans* scans = nullptr);

// One run of the program; returns the exit status.
int run(int argc, char** argv);
