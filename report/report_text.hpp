// The report of one file as text, for a person at a terminal or a build's
// log: the converter's messages, what changes, the advice and the size; and
// every listed place on a line of its own, in a form that grep and editors
// read ("NAME: pattern 0c, row 1f, channel 3: KIND: what").
//
// Channels are numbered from 1, patterns and rows in hexadecimal, as
// trackers number them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "song/loss_report.hpp"
#include "xm/xm_module.hpp"

// Terminal colours, or none.
struct text_style {
    bool colour = false;
};

std::string report_text(std::string_view name, std::string_view messages, const loss_report& report,
                        const text_style& style);

// The listed places of the given kinds, one line each.
std::string place_lines(std::string_view name, const loss_report& report, const module_image& image,
                        const xm_header& header, kind_bits kinds);

// A place as its line words it: where ("pattern 0c, row 1f, channel 3"),
// and what is lost there ("C#6 is above C-5").
struct place_words {
    std::string where;
    std::string detail;
};

// The first listed place of a kind, or null.
const loss_place* first_of_kind(const loss_report& report, loss_kind kind);

// The first listed place of a kind, if it has one, in words.
std::optional<place_words> first_place(const loss_report& report, const module_image& image,
                                       const xm_header& header, loss_kind kind);

// The lines of text, without their ends.
std::vector<std::string_view> lines_of(std::string_view text);

// 1234567 as "1,234,567".
std::string with_commas(std::uint64_t value);

// A count with its noun: "1 place", "0 places", "1,000 places".
std::string counted(std::uint64_t count, std::string_view one, std::string_view many);
