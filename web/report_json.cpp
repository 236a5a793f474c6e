#include "web/report_json.hpp"

namespace {

void append_number(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void append_counts(std::string& out, const loss_counts& counts) {
    out += '{';
    for (std::size_t k = 0; k < loss_kind_count; ++k) {
        if (k > 0) out += ',';
        out += '"';
        out += loss_kind_names[k];
        out += "\":";
        append_number(out, counts[k]);
    }
    out += '}';
}

template <typename Values>
void append_list(std::string& out, const Values& values) {
    out += '[';
    bool first = true;
    for (auto value : values) {
        if (!first) out += ',';
        first = false;
        append_number(out, value);
    }
    out += ']';
}

}  // namespace

std::string report_json(const loss_report& report) {
    std::string out = "{\"order\":";
    append_list(out, report.order);
    out += ",\"loop_position\":";
    append_number(out, report.loop_position);
    out += ",\"losses\":";
    append_counts(out, report.losses);
    out += ",\"patterns\":[";
    std::uint64_t view_row = 0;
    for (std::size_t i = 0; i < report.blocks.size(); ++i) {
        const block_report& block = report.blocks[i];
        if (i > 0) out += ',';
        out += "{\"number\":";
        append_number(out, block.number);
        out += ",\"rows\":";
        append_number(out, block.rows);
        out += block.stored ? ",\"stored\":true" : ",\"stored\":false";
        out += ",\"played_at\":";
        append_list(out, block.played_at);
        out += ",\"speed\":";
        out += std::to_string(block.speed);
        out += block.speed_in_range ? ",\"speed_in_range\":true" : ",\"speed_in_range\":false";
        out += ",\"masks\":";
        append_list(out, block.masks);
        out += ",\"losses\":";
        append_counts(out, block.losses);
        out += ",\"view_row\":";
        out += report.has_views ? std::to_string(view_row) : "-1";
        out += '}';
        view_row += block.view.size();
    }
    out += "],\"places\":[";
    for (std::size_t i = 0; i < report.places.size(); ++i) {
        const loss_place& place = report.places[i];
        if (i > 0) out += ',';
        out += "{\"kind\":\"";
        out += loss_kind_names[static_cast<std::size_t>(place.kind)];
        out += "\",\"pattern\":";
        append_number(out, place.pattern);
        out += ",\"row\":";
        append_number(out, place.row);
        out += ",\"channel\":";
        append_number(out, place.channel);
        out += '}';
    }
    out += "],\"places_total\":";
    append_number(out, report.places_total);
    out += '}';
    return out;
}

std::string report_views(const loss_report& report) {
    std::string out;
    for (const block_report& block : report.blocks) {
        for (const row_view& row : block.view) {
            for (std::uint8_t note : row.notes) out += static_cast<char>(note);
            for (std::uint8_t instrument : row.instruments) out += static_cast<char>(instrument);
            for (std::uint8_t lost : row.losses) out += static_cast<char>(lost);
            out += static_cast<char>(row.drum);
            out += static_cast<char>(row.later_losses);
        }
    }
    return out;
}
