// The other module formats that a tracker may save in place of XM, told
// by their signatures, so that a file that is not XM can be named: Schism
// Tracker, for one, saves IT data whatever the file's name.
#pragma once

#include <array>
#include <string_view>

#include "xm/image_read.hpp"

enum class other_format { none, it, s3m, mod };

struct format_name {
    std::string_view short_name;  // "IT"
    std::string_view tracker;     // whose format it is: "Impulse Tracker"
};

inline constexpr std::array<format_name, 4> other_format_names = {{
    {"", ""},
    {"IT", "Impulse Tracker"},
    {"S3M", "Scream Tracker 3"},
    {"MOD", "ProTracker"},
}};

// The format whose signature the image holds, or none.
other_format other_format_of(const module_image& image);
