/*
 * Turns a finished loss report into text or bytes for a front end: report_json builds one JSON
 * object, while report_places and report_view pack the long lists as little-endian binary. The
 * JSON is appended piece by piece to a single string. Commas between array elements are decided
 * here, mostly from the last character written, whereas those between members are mostly left to
 * append_key. json_string stands apart and quotes arbitrary bytes as a JSON string.
 */
#include "song/report_json.hpp"

#include <array>
#include <charconv>
#include <string_view>

#include "song/json_writer.hpp"
#include "song/song_size.hpp"

namespace {

// A last character of '[' means that no element has been written yet; a number never ends in one,
// so the test holds for each later element.
template <typename Values>
void append_list(std::string& out, const Values& values) {
    out += '[';
    for (auto value : values) {
        if (out.back() != '[') out += ',';
        append_number(out, static_cast<std::int64_t>(value));
    }
    out += ']';
}

void append_savings(std::string& out, const song_savings& savings) {
    append_key(out, "savings");
    out += '{';
    append_key(out, "never_played");
    append_list(out, savings.never_played);
    append_key(out, "never_played_bytes");
    append_number(out, static_cast<std::int64_t>(savings.never_played_bytes));
    append_key(out, "repeated");
    out += '[';
    for (const repeated_block& repeat : savings.repeated) {
        // After the first object the text ends in '}', so the next one opens with a comma.
        out += out.back() == '[' ? "{" : ",{";
        append_key(out, "pattern");
        append_number(out, static_cast<std::int64_t>(repeat.number));
        append_key(out, "same_as");
        append_number(out, static_cast<std::int64_t>(repeat.same_as));
        append_key(out, "bytes");
        append_number(out, static_cast<std::int64_t>(repeat.bytes));
        out += '}';
    }
    out += "]}";
}

// { kind, pattern, row, channel }, channel null for a row's own loss. A
// report can list ninety thousand places: each one's text up to its first
// number is made once per kind.
void append_places(std::string& out, const loss_report& report, kind_bits listed) {
    append_key(out, "places");
    std::array<std::string, loss_kind_count> heads;
    // The kind names go in unescaped, so they must stay free of quotes, backslashes and control
    // characters.
    for (std::size_t k = 0; k < loss_kind_count; ++k)
        heads[k] = "{\"kind\":\"" + std::string(loss_kind_names[k]) + "\",\"pattern\":";
    out.reserve(out.size() + report.places.size() * 72);
    out += '[';
    // The filter can skip places, so the comma depends on the first one written, not the first in
    // the list.
    bool first = true;
    for (const loss_place& place : report.places) {
        // Bit k lets kind k through: a listed value of 0x80 keeps speed_differs alone.
        if (!((listed >> static_cast<unsigned>(place.kind)) & 1u)) continue;
        if (!first) out += ',';
        first = false;
        out += heads[static_cast<std::size_t>(place.kind)];
        append_number(out, place.pattern);
        // The length given must match the literal's characters, here 7; change both together.
        out.append(",\"row\":", 7);
        append_number(out, place.row);
        out.append(",\"channel\":", 11);
        if (place.channel == no_channel)
            out.append("null", 4);
        else
            append_number(out, place.channel);
        out += '}';
    }
    out += ']';
}

}  // namespace

std::string report_json(const loss_report& report, json_places places, kind_bits listed) {
    std::string out = "{";
    // Room for the usual size: a block takes about 400 characters.
    out.reserve(512 * report.blocks.size() + 8 * report.order.size() + 256);
    append_key(out, "order");
    append_list(out, report.order);
    append_key(out, "loop_position");
    append_number(out, report.loop_position);
    append_key(out, "restart_position");
    append_number(out, report.restart_position);
    append_key(out, "losses");
    append_loss_counts(out, report.losses);
    append_key(out, "patterns");
    out += '[';
    for (const block_report& block : report.blocks) {
        out += out.back() == '[' ? "{" : ",{";
        append_key(out, "number");
        append_number(out, static_cast<std::int64_t>(block.number));
        append_key(out, "rows");
        append_number(out, block.rows);
        append_key(out, "stored");
        append_bool(out, block.stored);
        append_key(out, "played_at");
        append_list(out, block.played_at);
        append_key(out, "speed");
        append_number(out, block.speed);
        append_key(out, "tempo");
        append_number(out, block.tempo);
        append_key(out, "bpm");
        append_number(out, block.bpm);
        append_key(out, "row_ms");
        // Tempo 6 at BPM 125 gives (30000 + 125) / 250, so 120 ms.
        append_number(out, row_milliseconds(block.tempo, block.bpm));
        append_key(out, "speed_in_range");
        append_bool(out, block.speed_in_range);
        append_key(out, "speed_row");
        append_number(out, block.speed_row);
        append_key(out, "masks");
        append_list(out, block.masks);
        append_key(out, "tracker_speeds");
        append_list(out, block.tracker_speeds);
        append_key(out, "tracker_tempo_bpm");
        out += '[';
        for (const auto& pair : block.tracker_tempo_bpm) {
            if (out.back() != '[') out += ',';
            append_list(out, pair);
        }
        out += ']';
        append_key(out, "tracker_row_ms");
        out += '[';
        // Walks the same pairs again, so entry i here is the row time of entry i in
        // tracker_tempo_bpm. Times may repeat: tempo 5 at BPM 125 and tempo 6 at BPM 150 both give
        // 100 ms.
        for (const auto& pair : block.tracker_tempo_bpm) {
            if (out.back() != '[') out += ',';
            append_number(out, row_milliseconds(pair[0], pair[1]));
        }
        out += ']';
        append_key(out, "losses");
        append_loss_counts(out, block.losses);
        append_key(out, "bytes");
        append_number(out, static_cast<std::int64_t>(block.bytes));
        append_key(out, "same_as");
        append_optional(out, block.same_as);
        out += '}';
    }
    out += ']';
    append_key(out, "octave_advice");
    out += '[';
    for (const auto& advice : report.advice) {
        if (out.back() != '[') out += ',';
        // A channel without advice still takes its place as null, so that the index in the array
        // remains the channel number.
        if (!advice) {
            out += "null";
            continue;
        }
        out += '{';
        append_key(out, "octaves_down");
        append_number(out, advice->octaves_down);
        append_key(out, "kept");
        append_number(out, static_cast<std::int64_t>(advice->kept));
        append_key(out, "kept_now");
        append_number(out, static_cast<std::int64_t>(advice->kept_now));
        append_key(out, "notes");
        append_number(out, static_cast<std::int64_t>(advice->notes));
        out += '}';
    }
    out += ']';
    append_key(out, "head_bytes");
    append_number(out, static_cast<std::int64_t>(report.head_bytes));
    append_key(out, "bytes");
    append_number(out, static_cast<std::int64_t>(report.bytes));
    append_key(out, "compact_bytes");
    append_number(out, static_cast<std::int64_t>(report.compact_bytes));
    append_savings(out, savings_of(report));
    // The list can be left out or filtered, but places_total is written in either case and ignores
    // the filter.
    if (places == json_places::as_objects) append_places(out, report, listed);
    append_key(out, "places_total");
    append_number(out, static_cast<std::int64_t>(report.places_total));
    append_key(out, "instruments");
    out += "{\"stated\":";
    append_number(out, report.instruments.stated);
    out += ",\"whole\":";
    append_number(out, report.instruments.whole);
    out += '}';
    out += '}';
    return out;
}

// Copies ASCII with its escapes and well-formed UTF-8 sequences whole, and puts a replacement
// character for each byte that fits neither, so bad input still yields a complete string.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte == '"' || byte == '\\') {
                out += '\\';
                out += static_cast<char>(byte);
            } else if (byte == '\n') {
                out += "\\n";
            } else if (byte == '\t') {
                out += "\\t";
            } else if (byte == '\r') {
                out += "\\r";
            } else if (byte < 0x20) {
                static constexpr char digits[] = "0123456789abcdef";
                out += "\\u00";
                out += digits[byte >> 4];
                out += digits[byte & 15];
            } else {
                out += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        // A well-formed sequence: its lead byte, then 1 to 3 continuation
        // bytes, neither overlong nor a surrogate nor past U+10FFFF.
        const std::size_t length = byte >= 0xc2 && byte <= 0xdf   ? 2
                                   : byte >= 0xe0 && byte <= 0xef ? 3
                                   : byte >= 0xf0 && byte <= 0xf4 ? 4
                                                                  : 0;
        // The length test comes first and stops the loop below, so a sequence cut off by the end
        // of the text is not read past it.
        bool valid = length != 0 && at + length <= text.size();
        for (std::size_t i = 1; valid && i < length; ++i)
            valid = (static_cast<unsigned char>(text[at + i]) & 0xc0) == 0x80;
        // For these four lead bytes the second byte has a narrower range: ED A0 80 would be the
        // surrogate U+D800, and F4 90 80 80 would be U+110000.
        if (valid && length >= 3) {
            const auto second = static_cast<unsigned char>(text[at + 1]);
            if (byte == 0xe0) valid = second >= 0xa0;
            if (byte == 0xed) valid = second < 0xa0;
            if (byte == 0xf0) valid = second >= 0x90;
            if (byte == 0xf4) valid = second < 0x90;
        }
        if (valid) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            out += "\uFFFD";
            // Only one byte is passed over, so reading resumes at the next: E2 82 followed by A
            // gives two replacement characters, then the A.
            ++at;
        }
    }
    return out + '"';
}

// Writes 7 bytes a place: the kind, then pattern, row and channel with the low byte first. Kind 7,
// pattern 0x12, row 3 without a channel becomes 07 12 00 03 00 FF FF. The writes go through a bare
// pointer, so place_size must agree with them.
std::string report_places(const loss_report& report) {
    std::string out(report.places.size() * place_size, '\0');
    char* at = out.data();
    auto put16 = [&at](unsigned value) {
        *at++ = static_cast<char>(value & 0xff);
        *at++ = static_cast<char>((value >> 8) & 0xff);
    };
    for (const loss_place& place : report.places) {
        *at++ = static_cast<char>(place.kind);
        put16(place.pattern);
        put16(place.row);
        put16(place.channel);
    }
    return out;
}

// The layout is a 16-bit channel count, then for each row 19 bytes of its own and 7 for each cell.
// The row count is not stored but follows from the length: 4 rows of 2 channels take 2 + 4 * (19 +
// 14) = 134 bytes. Without a view the result is empty.
std::string report_view(const loss_report& report) {
    if (!report.view) return {};
    const pattern_view& view = *report.view;
    std::string out;
    out.reserve(2 + view.rows.size() * (view_row_size + view.channels * view_cell_size));
    auto put = [&out](unsigned byte) { out += static_cast<char>(byte & 0xff); };
    auto put16 = [&put](unsigned value) {
        put(value);
        put(value >> 8);
    };
    auto put32 = [&put16](std::int64_t value) {
        // The unsigned conversion keeps the low 32 bits, so a negative value goes out in two's
        // complement.
        const auto bits = static_cast<std::uint32_t>(value);
        put16(bits & 0xffff);
        put16(bits >> 16);
    };
    put16(view.channels);
    for (std::size_t row = 0; row < view.rows.size(); ++row) {
        const row_view& line = view.rows[row];
        put(line.drum);
        put16(line.row_losses);
        put32(line.tracker_speed);
        put32(line.tracker.tempo);
        put32(line.tracker.bpm);
        // A row with no loss of its own gets 0 here.
        put32(line.row_losses ? row_milliseconds(line.tracker.tempo, line.tracker.bpm) : 0);
        for (std::size_t ch = 0; ch < view.channels; ++ch) {
            // Cells and losses share this index: with 4 channels, row 2 and channel 1 are at 9.
            const std::size_t at = row * view.channels + ch;
            const xm_cell& cell = view.cells[at];
            for (unsigned field :
                 {cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter})
                put(field);
            put16(view.losses[at]);
        }
    }
    return out;
}

// Names and counts are paired by index, so both must follow the order of loss_kind. Kinds with a
// count of 0 are written too.
void append_loss_counts(std::string& out, const loss_counts& counts) {
    out += '{';
    for (std::size_t k = 0; k < loss_kind_count; ++k) {
        append_key(out, loss_kind_names[k]);
        append_number(out, static_cast<std::int64_t>(counts[k]));
    }
    out += '}';
}
