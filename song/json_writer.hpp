// The pieces of JSON that every document of the programs is written with,
// appended to a string: the report, the report program's entries and its
// limits. Objects are written key by key, a comma before each key but the
// first.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// text as a JSON string, quotes included. Bytes that are not UTF-8 (a file
// name can hold any) become U+FFFD, so that the document stays JSON.
std::string json_string(std::string_view text);

inline void append_number(std::string& out, std::int64_t value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

inline void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// "key": after the object's opening brace, or after a comma.
inline void append_key(std::string& out, std::string_view key) {
    if (out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += "\":";
}

inline void append_text(std::string& out, std::string_view text) { out += json_string(text); }

template <typename Number>
void append_optional(std::string& out, const std::optional<Number>& value) {
    if (value)
        append_number(out, static_cast<std::int64_t>(*value));
    else
        out += "null";
}
