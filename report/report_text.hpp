// The report of one file as text, for a person at a terminal or a build's
// log: the converter's messages, what changes, the advice and the size; and
// every listed place on a line of its own, in a form that grep and editors
// read ("NAME: pattern 0c, row 1f, channel 3: KIND: what").
//
// Channels are numbered from 1, patterns and rows in hexadecimal, as
// trackers number them.
#pragma once

#include <string>
#include <string_view>

#include "song/loss_report.hpp"
#include "xm/xm_module.hpp"

// Terminal colours, or none.
struct text_style {
    bool colour = false;
};

std::string report_text(std::string_view name, std::string_view messages, const loss_report& report,
                        const text_style& style);

std::string place_lines(std::string_view name, const loss_report& report, const module_image& image,
                        const xm_header& header);

// 1234567 as "1,234,567".
std::string with_commas(std::uint64_t value);
