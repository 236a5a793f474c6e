#include "report/report_fixes.hpp"

#include "report/report_text.hpp"
#include "song/json_writer.hpp"

namespace {

void append_places(std::string& out, const std::vector<fix_place>& places) {
    out += '[';
    for (std::size_t i = 0; i < places.size(); ++i) {
        const fix_place& p = places[i];
        out += i > 0 ? ",{" : "{";
        append_key(out, "pattern");
        append_number(out, p.pattern);
        append_key(out, "row");
        append_number(out, p.row);
        append_key(out, "channel");
        if (p.channel == fix_no_channel)
            out += "null";
        else
            append_number(out, p.channel);
        append_key(out, "reason");
        append_text(out, fix_reason_names[static_cast<std::size_t>(p.reason)]);
        out += '}';
    }
    out += ']';
}

void append_counts(std::string& out, const loss_counts& counts) {
    out += '{';
    for (std::size_t kind = 0; kind < loss_kind_count; ++kind) {
        append_key(out, loss_kind_names[kind]);
        append_number(out, static_cast<std::int64_t>(counts[kind]));
    }
    out += '}';
}

template <typename Account>
void begin_fix(std::string& out, const Account& fix, bool asked) {
    append_key(out, "asked");
    append_bool(out, asked);
    append_key(out, "made");
    append_bool(out, fix.made);
}

std::string hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

std::string left_lines(std::string_view fix, const std::vector<fix_place>& left) {
    std::string out;
    for (const fix_place& p : left) {
        out += "  " + std::string(fix) + " left pattern " + hex2(p.pattern) + " row " + hex2(p.row);
        if (p.channel != fix_no_channel) out += " channel " + std::to_string(p.channel + 1);
        out += ": " + std::string(fix_reason_names[static_cast<std::size_t>(p.reason)]) + "\n";
    }
    return out;
}

}  // namespace

std::string fixes_json(const fix_account& account, const loss_counts& before,
                       const loss_counts& after) {
    std::string out = "{";
    append_key(out, "order");
    out += '{';
    begin_fix(out, account.order, (account.asked & fix_order) != 0);
    append_key(out, "positions");
    append_number(out, account.order.positions);
    append_key(out, "patterns");
    append_number(out, account.order.patterns);
    append_key(out, "copies");
    append_number(out, account.order.copies);
    append_key(out, "restart");
    append_number(out, account.order.restart);
    append_key(out, "effects_removed");
    append_number(out, account.order.effects_removed);
    append_key(out, "left");
    append_places(out, account.order.left);
    out += '}';
    append_key(out, "speed");
    out += '{';
    begin_fix(out, account.speed, (account.asked & fix_speed) != 0);
    append_key(out, "cuts");
    append_number(out, account.speed.cuts);
    append_key(out, "copies");
    append_number(out, account.speed.copies);
    append_key(out, "effects_added");
    append_number(out, account.speed.effects_added);
    append_key(out, "f00_removed");
    append_number(out, account.speed.f00_removed);
    append_key(out, "left");
    append_places(out, account.speed.left);
    out += '}';
    append_key(out, "octaves");
    out += '{';
    begin_fix(out, account.octaves, (account.asked & fix_octaves) != 0);
    append_key(out, "instruments");
    out += '[';
    for (const octave_move& move : account.octaves.moved) {
        out += out.back() == '[' ? "{" : ",{";
        append_key(out, "instrument");
        append_number(out, move.instrument);
        append_key(out, "octaves");
        append_number(out, move.octaves);
        append_key(out, "notes");
        append_number(out, static_cast<std::int64_t>(move.notes));
        append_key(out, "kept_before");
        append_number(out, static_cast<std::int64_t>(move.kept_before));
        append_key(out, "kept_after");
        append_number(out, static_cast<std::int64_t>(move.kept_after));
        out += '}';
    }
    out += ']';
    append_key(out, "left");
    out += '[';
    for (const octave_left& left : account.octaves.left) {
        out += out.back() == '[' ? "{" : ",{";
        append_key(out, "instrument");
        append_number(out, left.instrument);
        append_key(out, "reason");
        append_text(out, fix_reason_names[static_cast<std::size_t>(left.reason)]);
        out += '}';
    }
    out += "]}";
    append_key(out, "losses_before");
    append_counts(out, before);
    append_key(out, "losses_after");
    append_counts(out, after);
    return out + "}";
}

std::string fixes_text(const fix_account& account, const loss_counts& before,
                       const loss_counts& after) {
    std::string parts;
    auto part = [&parts](const std::string& text) { parts += (parts.empty() ? "" : ", ") + text; };
    if (account.asked & fix_order)
        part(account.order.made ? "order (" + with_commas(account.order.positions) +
                                      " positions, " + with_commas(account.order.copies) +
                                      " copies, restart " + hex2(account.order.restart) + ")"
                                : "order not made");
    if (account.asked & fix_speed)
        part(account.speed.made ? "speed (" + with_commas(account.speed.cuts) + " cuts, " +
                                      with_commas(account.speed.effects_added) + " F effects added)"
                                : "speed not made");
    if (account.asked & fix_octaves) {
        std::string moved;
        for (const octave_move& move : account.octaves.moved)
            moved += (moved.empty() ? "" : "; ") + std::string("instrument ") +
                     std::to_string(move.instrument) + " down " + std::to_string(move.octaves) +
                     (move.octaves == 1 ? " octave, " : " octaves, ") +
                     with_commas(move.kept_after) + " of its " + with_commas(move.notes) +
                     " notes kept";
        part(account.octaves.made ? "octaves (" + moved + ")" : "octaves not made");
    }
    std::string out = "Fixed: " + parts + "\n";
    for (const octave_left& left : account.octaves.left)
        out += "  octaves left instrument " + std::to_string(left.instrument) + ": " +
               std::string(fix_reason_names[static_cast<std::size_t>(left.reason)]) + "\n";
    out += left_lines("order", account.order.left);
    out += left_lines("speed", account.speed.left);
    for (std::size_t kind = 0; kind < loss_kind_count; ++kind)
        if (before[kind] != after[kind])
            out += "  " + std::string(loss_kind_names[kind]) + " " + with_commas(before[kind]) +
                   " -> " + with_commas(after[kind]) + "\n";
    return out;
}
