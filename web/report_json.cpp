/*
 * Turns a loss report into JSON text and into two byte strings of fixed-size records. The JSON is
 * built by appending to one string, where the last character written decides whether a comma is
 * due, so the helpers need no state of their own. The blocks' view rows travel apart from the
 * JSON, which gives only the row where each block's view starts; both must therefore walk the
 * blocks in the same order.
 */
#include "web/report_json.hpp"

#include <charconv>
#include <string_view>

namespace {

// Numbers go straight into the text.
void append_number(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room. It writes no terminator, hence the append by length.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// "key": after the object's opening brace, or after a comma.
void append_key(std::string& out, std::string_view key) {
    // Needs a nonempty out. The key is not escaped, so it must hold no quotes, backslashes or
    // control characters.
    if (out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void append_counts(std::string& out, const loss_counts& counts) {
    out += '{';
    for (std::size_t k = 0; k < loss_kind_count; ++k) {
        append_key(out, loss_kind_names[k]);
        append_number(out, static_cast<std::int64_t>(counts[k]));
    }
    out += '}';
}

template <typename Values>
void append_list(std::string& out, const Values& values) {
    out += '[';
    // The cast makes byte-sized values print as numbers, not characters: 0 and 2 give [0,2], and
    // an empty list gives [].
    for (auto value : values) {
        if (out.back() != '[') out += ',';
        append_number(out, static_cast<std::int64_t>(value));
    }
    out += ']';
}

}  // namespace

std::string report_json(const loss_report& report) {
    std::string out = "{";
    // Room for the usual size: a block takes about 400 characters.
    out.reserve(512 * report.blocks.size() + 8 * report.order.size() + 256);
    append_key(out, "order");
    append_list(out, report.order);
    append_key(out, "loop_position");
    append_number(out, report.loop_position);
    append_key(out, "losses");
    append_counts(out, report.losses);
    append_key(out, "patterns");
    out += '[';
    // Sums the view rows of the blocks already written: views of 64, 32 and 64 rows start at 0, 64
    // and 96.
    std::int64_t view_row = 0;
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
        append_key(out, "speed_in_range");
        append_bool(out, block.speed_in_range);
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
        append_key(out, "losses");
        append_counts(out, block.losses);
        append_key(out, "view_row");
        // -1 marks a report without views, as 0 is a real start.
        append_number(out, report.has_views ? view_row : -1);
        out += '}';
        view_row += static_cast<std::int64_t>(block.view.size());
    }
    out += ']';
    append_key(out, "places_total");
    append_number(out, static_cast<std::int64_t>(report.places_total));
    out += '}';
    return out;
}

std::string report_places(const loss_report& report) {
    // Sized in full first, as the writes through at check no bounds: each place must fill exactly
    // place_size bytes, 1 + 3 * 2 = 7.
    std::string out(report.places.size() * place_size, '\0');
    char* at = out.data();
    auto put16 = [&at](unsigned value) {
        *at++ = static_cast<char>(value & 0xff);
        *at++ = static_cast<char>((value >> 8) & 0xff);
    };
    for (const loss_place& place : report.places) {
        *at++ = static_cast<char>(place.kind);
        // Low byte first: 300 (0x012c) goes out as 2c 01.
        put16(place.pattern);
        put16(place.row);
        put16(place.channel);
    }
    return out;
}

std::string report_views(const loss_report& report) {
    std::size_t rows = 0;
    // This first pass only counts rows, so that the string never moves under at.
    for (const block_report& block : report.blocks) rows += block.view.size();
    std::string out(rows * view_row_size, '\0');
    char* at = out.data();
    auto put = [&at](unsigned byte) { *at++ = static_cast<char>(byte & 0xff); };
    for (const block_report& block : report.blocks) {
        for (const row_view& row : block.view) {
            for (std::uint8_t note : row.notes) put(note);
            for (std::uint8_t instrument : row.instruments) put(instrument);
            for (std::uint8_t lost : row.losses) put(lost);
            put(row.drum);
            put(row.later_losses);
            put(row.row_losses);
            // Unsigned before the shifts, then four bytes, lowest first: 1000 gives e8 03 00 00,
            // and -1 gives ff four times.
            const auto speed = static_cast<std::uint32_t>(row.tracker_speed);
            for (unsigned shift = 0; shift < 32; shift += 8) put(speed >> shift);
        }
    }
    return out;
}
