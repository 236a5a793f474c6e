// The limits that a build sets on each module (--fail-on, --max-bytes,
// --max-compact-bytes), what a module that fails them measured, and how
// the failures are worded: one line each for a build's log, and objects
// for the JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_options.hpp"
#include "song/loss_report.hpp"
#include "xm/xm_module.hpp"

enum class limit_kind { fail_on, fail_on_warnings, max_bytes, max_compact_bytes };

struct failed_limit {
    limit_kind limit = limit_kind::fail_on;
    loss_kind kind = loss_kind::note_past_fourth_channel;  // of fail_on
    std::uint64_t count = 0;                               // places of the kind, or warnings
    std::optional<loss_place> first;                       // of fail_on, when one is listed
    std::string warning;                                   // the first, of fail_on_warnings
    std::uint64_t measured = 0, maximum = 0;               // bytes, of the two maxima
};

// Every limit of options that the module fails, in the order of the
// options' table: the kinds in their order, the warnings, the two sizes.
std::vector<failed_limit> failed_limits(const report_options& options, std::string_view messages,
                                        const loss_report& report);

// "map.xm: pattern 00, row 2f, channel 1: error: flow_effect_dropped (7
// places): effect D00 is dropped", without the line end. error is the
// word for the weight, coloured or not by the caller.
std::string limit_line(std::string_view name, const failed_limit& limit, const loss_report& report,
                       const module_image& image, const xm_header& header, std::string_view error);

// The limits as a JSON array, empty when all hold.
void append_limits(std::string& out, const std::vector<failed_limit>& limits);

// How each of the converter's warnings begins.
inline constexpr std::string_view warning_start = "Warning: ";

// The converter's warnings among its messages, each a line without its end.
std::vector<std::string_view> warnings_of(std::string_view messages);
