// The report program's command line, as GNU programs take one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fix/fixed_module.hpp"
#include "song/loss_report.hpp"

struct report_options {
    bool json = false;
    bool quiet = false;      // no report on standard output
    kind_bits places = 0;    // the kinds whose places are listed
    bool song_text = false;  // write NAME.asm, as the converter does
    bool kept = false;
    bool compact = false;
    unsigned fixes = 0;             // the fixes made before anything else (fix_bits)
    bool fixed = false;             // write NAME.fixed.xm
    std::vector<unsigned> octaves;  // the instruments that octaves moves; all when empty
    kind_bits fail_on = 0;          // a place of these kinds fails
    bool fail_on_warnings = false;  // so does any warning of the converter
    std::optional<std::uint64_t> max_bytes;
    std::optional<std::uint64_t> max_compact_bytes;
    std::string label;                      // of the song texts written; empty for the converter's
    std::optional<std::string> output_dir;  // where the files go; beside each module without it
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
};

// Reads the command line into options. False on a usage error, with its
// line (without the program's name) in error.
bool parse_report_options(int argc, char** argv, report_options& options, std::string& error);

// The names that --fail-on and --places take, as the usage error lists them.
std::string fail_on_names();
std::string places_names();
