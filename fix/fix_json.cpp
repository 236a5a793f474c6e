#include "fix/fix_json.hpp"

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
