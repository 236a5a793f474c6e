// The report program's command line, as GNU programs take one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "song/loss_report.hpp"

struct report_options {
    bool json = false;
    bool places = false;
    bool kept = false;
    bool compact = false;
    kind_bits fail_on = 0;          // a place of these kinds fails
    bool fail_on_warnings = false;  // so does any warning of the converter
    std::optional<std::uint64_t> max_bytes;
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
};

// Reads the command line into options. False on a usage error, with its
// line (without the program's name) in error.
bool parse_report_options(int argc, char** argv, report_options& options, std::string& error);

// The names that --fail-on takes, as the usage error lists them.
std::string fail_on_names();
