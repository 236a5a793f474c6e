#include "report/report_limits.hpp"

#include <algorithm>

#include "report/report_text.hpp"
#include "song/report_json.hpp"

namespace {

constexpr std::string_view warning_start = "Warning: ";

// The converter's warnings, each a line of messages without its end.
std::vector<std::string_view> warnings_of(std::string_view messages) {
    std::vector<std::string_view> warnings;
    while (!messages.empty()) {
        const std::size_t end = messages.find('\n');
        const std::string_view line = messages.substr(0, end);
        if (line.substr(0, warning_start.size()) == warning_start) warnings.push_back(line);
        if (end == std::string_view::npos) break;
        messages.remove_prefix(end + 1);
    }
    return warnings;
}

}  // namespace

std::vector<failed_limit> failed_limits(const report_options& options, std::string_view messages,
                                        const loss_report& report) {
    std::vector<failed_limit> failed;
    for (std::size_t k = 0; k < loss_kind_count; ++k) {
        if (!((options.fail_on >> k) & 1u) || report.losses[k] == 0) continue;
        failed_limit limit;
        limit.limit = limit_kind::fail_on;
        limit.kind = static_cast<loss_kind>(k);
        limit.count = report.losses[k];
        const auto first =
            std::find_if(report.places.begin(), report.places.end(),
                         [&limit](const loss_place& p) { return p.kind == limit.kind; });
        if (first != report.places.end()) limit.first = *first;
        failed.push_back(limit);
    }
    const std::vector<std::string_view> warnings = warnings_of(messages);
    if (options.fail_on_warnings && !warnings.empty()) {
        failed_limit limit;
        limit.limit = limit_kind::fail_on_warnings;
        limit.count = warnings.size();
        limit.warning = warnings.front();
        failed.push_back(limit);
    }
    auto size_limit = [&failed](limit_kind kind, const std::optional<std::uint64_t>& maximum,
                                std::uint64_t measured) {
        if (!maximum || measured <= *maximum) return;
        failed_limit limit;
        limit.limit = kind;
        limit.measured = measured;
        limit.maximum = *maximum;
        failed.push_back(limit);
    };
    size_limit(limit_kind::max_bytes, options.max_bytes, report.bytes);
    size_limit(limit_kind::max_compact_bytes, options.max_compact_bytes, report.compact_bytes);
    return failed;
}

std::string limit_line(std::string_view name, const failed_limit& limit, const loss_report& report,
                       const module_image& image, const xm_header& header, std::string_view error) {
    std::string out(name);
    switch (limit.limit) {
        case limit_kind::fail_on: {
            const std::optional<place_words> place =
                limit.first ? first_place(report, image, header, limit.kind) : std::nullopt;
            if (place) out += ": " + place->where;
            out += ": " + std::string(error) + ": " +
                   std::string(loss_kind_names[static_cast<std::size_t>(limit.kind)]) + " (" +
                   counted(limit.count, "place", "places") + ")";
            if (place) out += ": " + place->detail;
            return out;
        }
        case limit_kind::fail_on_warnings:
            out += ": " + std::string(error) + ": --fail-on warnings";
            if (limit.count > 1) out += " (" + counted(limit.count, "warning", "warnings") + ")";
            return out + ": " + limit.warning;
        case limit_kind::max_bytes:
        case limit_kind::max_compact_bytes: {
            const bool compact = limit.limit == limit_kind::max_compact_bytes;
            return out + ": " + std::string(error) + ": the " + (compact ? "compact " : "") +
                   "song text takes " + counted(limit.measured, "byte", "bytes") + ", more than " +
                   (compact ? "--max-compact-bytes " : "--max-bytes ") + with_commas(limit.maximum);
        }
    }
    return out;
}

std::string limits_json(const std::vector<failed_limit>& limits) {
    std::string out = "[";
    for (const failed_limit& limit : limits) {
        if (out.size() > 1) out += ',';
        switch (limit.limit) {
            case limit_kind::fail_on:
                out += "{\"limit\":\"fail_on\",\"kind\":\"" +
                       std::string(loss_kind_names[static_cast<std::size_t>(limit.kind)]) +
                       "\",\"places\":" + std::to_string(limit.count) + ",\"first\":";
                if (!limit.first) {
                    out += "null}";
                    break;
                }
                out += "{\"pattern\":" + std::to_string(limit.first->pattern) +
                       ",\"row\":" + std::to_string(limit.first->row) + ",\"channel\":" +
                       (limit.first->channel == no_channel ? std::string("null")
                                                           : std::to_string(limit.first->channel)) +
                       "}}";
                break;
            case limit_kind::fail_on_warnings:
                out +=
                    "{\"limit\":\"fail_on_warnings\",\"warnings\":" + std::to_string(limit.count) +
                    ",\"warning\":" + json_string(limit.warning) + "}";
                break;
            case limit_kind::max_bytes:
            case limit_kind::max_compact_bytes:
                out += std::string("{\"limit\":\"") +
                       (limit.limit == limit_kind::max_bytes ? "max_bytes" : "max_compact_bytes") +
                       "\",\"bytes\":" + std::to_string(limit.measured) +
                       ",\"max\":" + std::to_string(limit.maximum) + "}";
                break;
        }
    }
    return out + "]";
}
