/*
 * Holds a converted module against the limits in the options and words each failure for a log and
 * for JSON. failed_limits gathers the failures from the loss report and the converter's messages,
 * filling in only the fields that a limit uses. limit_line and append_limits then choose by the
 * same limit field which of them to read, so a new limit needs a record in the first and a case in
 * both of the others.
 */
#include "report/report_limits.hpp"

#include "report/report_text.hpp"
#include "song/report_json.hpp"

// The result holds views, not copies, so the text of the messages must outlive it.
std::vector<std::string_view> warnings_of(std::string_view messages) {
    std::vector<std::string_view> warnings;
    for (std::string_view line : lines_of(messages))
        if (line.substr(0, warning_start.size()) == warning_start) warnings.push_back(line);
    return warnings;
}

std::vector<failed_limit> failed_limits(const report_options& options, std::string_view messages,
                                        const loss_report& report) {
    // Collects every failure rather than stopping at the first, so that one run shows all that
    // must change.
    std::vector<failed_limit> failed;
    for (std::size_t k = 0; k < loss_kind_count; ++k) {
        // Bit k of fail_on stands for kind k: a value of 5 tests kinds 0 and 2. A chosen kind
        // without losses passes.
        if (!((options.fail_on >> k) & 1u) || report.losses[k] == 0) continue;
        failed_limit limit;
        limit.limit = limit_kind::fail_on;
        limit.kind = static_cast<loss_kind>(k);
        limit.count = report.losses[k];
        // The count comes from the totals and the place from the report's list, so first stays
        // empty when no place of the kind is found there.
        if (const loss_place* first = first_of_kind(report, limit.kind)) limit.first = *first;
        failed.push_back(limit);
    }
    const std::vector<std::string_view> warnings = warnings_of(messages);
    if (options.fail_on_warnings && !warnings.empty()) {
        failed_limit limit;
        limit.limit = limit_kind::fail_on_warnings;
        limit.count = warnings.size();
        // Copied into the record's own string, still with its "Warning: " prefix, so the record
        // does not depend on the messages.
        limit.warning = warnings.front();
        failed.push_back(limit);
    }
    auto size_limit = [&failed](limit_kind kind, const std::optional<std::uint64_t>& maximum,
                                std::uint64_t measured) {
        // A limit that was not given is an empty optional, so 0 is a real limit. Reaching the
        // maximum is allowed: with 1000, a size of 1000 passes and 1001 fails.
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
            // The place is looked up again for its words. Without one, the line leaves out both
            // the position and the detail: "map.xm: error: flow_effect_dropped (7 places)".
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
            // The number is given only above one, as the first warning follows in full.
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
    // Each limit_kind returns above; this is reached only with a value outside the enumeration.
    return out;
}

void append_limits(std::string& out, const std::vector<failed_limit>& limits) {
    out += '[';
    for (const failed_limit& limit : limits) {
        // The bracket was appended just above and a finished object ends in a brace, so the last
        // character tells whether this entry is the first and needs no comma.
        out += out.back() == '[' ? "{" : ",{";
        append_key(out, "limit");
        switch (limit.limit) {
            case limit_kind::fail_on:
                append_text(out, "fail_on");
                append_key(out, "kind");
                append_text(out, loss_kind_names[static_cast<std::size_t>(limit.kind)]);
                append_key(out, "places");
                append_number(out, static_cast<std::int64_t>(limit.count));
                append_key(out, "first");
                if (!limit.first) {
                    out += "null";
                    // Leaves the switch and not the loop, so the object's closing brace still
                    // follows.
                    break;
                }
                out += '{';
                append_key(out, "pattern");
                append_number(out, limit.first->pattern);
                append_key(out, "row");
                append_number(out, limit.first->row);
                append_key(out, "channel");
                // The marker for no channel becomes null, so that a reader does not take it for a
                // number. Other channels go out as stored, from 0, without the 1 that the text
                // adds.
                if (limit.first->channel == no_channel)
                    out += "null";
                else
                    append_number(out, limit.first->channel);
                out += '}';
                break;
            case limit_kind::fail_on_warnings:
                append_text(out, "fail_on_warnings");
                append_key(out, "warnings");
                append_number(out, static_cast<std::int64_t>(limit.count));
                append_key(out, "warning");
                append_text(out, limit.warning);
                break;
            case limit_kind::max_bytes:
            case limit_kind::max_compact_bytes:
                append_text(
                    out, limit.limit == limit_kind::max_bytes ? "max_bytes" : "max_compact_bytes");
                append_key(out, "bytes");
                append_number(out, static_cast<std::int64_t>(limit.measured));
                append_key(out, "max");
                append_number(out, static_cast<std::int64_t>(limit.maximum));
                break;
        }
        out += '}';
    }
    out += ']';
}
