// The report in plain words, as the web page words it (web/words.js and
// web/summary.js hold the same words, and a test holds the two together).
#pragma once

#include <array>
#include <string_view>

#include "song/loss_report.hpp"

struct kind_words {
    std::string_view summary;      // a line of the summary
    std::string_view consequence;  // what it means for the song, or empty
};

inline constexpr std::array<kind_words, loss_kind_count> loss_kind_words = {{
    {"Notes in channels past the fourth", ""},
    {"Notes above C-5", ""},
    {"Drums replaced by a later channel\u2019s drum in the same row", ""},
    {"Instruments other than the first of their channel in the pattern", ""},
    {"Effects other than F", ""},
    {"Volume column entries", ""},
    {"Instrument bytes above 128", ""},
    {"Rows played at another speed than in the tracker", ""},
    {"Jumps, breaks, loops and delays", "The player plays the song in another order or length."},
}};

inline constexpr std::string_view nothing_lost =
    "Nothing: every note, drum, instrument, effect and volume of this module reaches the song "
    "text.";

// A file cut short after its patterns: these words, with "3 of its 12
// instruments are whole." between them.
inline constexpr std::string_view cut_short_start = "The file ends inside its instruments: ";
inline constexpr std::string_view cut_short_end =
    "The song text is whole; the kept module and what a player plays lack the rest.";

// A file that is not XM: what it holds, as "it holds an IT module (Impulse
// Tracker), not XM", then these words.
inline constexpr std::string_view save_as_xm = "save the song as XM in the tracker";
inline constexpr std::string_view holds_no_module = "it holds no module that the program knows";

inline constexpr std::array<std::string_view, largest_octave_shift + 1> octave_words = {
    "",
    "one octave",
    "two octaves",
    "three octaves",
    "four octaves",
    "five octaves",
    "six octaves",
    "seven octaves",
};
