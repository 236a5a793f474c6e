/*
 * Turns the account that fix_module fills in, with the loss counts from before and after, into one
 * JSON object built by appending to a single string. The fixes come in the order order, speed,
 * octaves, each opened by begin_fix and followed by its numbers and what it left; the losses close
 * the object. Array code writes its own commas, while between the keys of an object none is
 * written here, which leaves that to append_key.
 */
#include "fix/fix_json.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "song/json_writer.hpp"
#include "song/report_json.hpp"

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
        // The channel is null where a reason concerns a row or the whole song; too_many_positions,
        // for instance, is stored as pattern 0, row 0 with fix_no_channel.
        if (p.channel == fix_no_channel)
            out += "null";
        else
            append_number(out, p.channel);
        append_key(out, "reason");
        // The enum value is the index into the names, so both lists must keep the same order; the
        // static_assert beside them compares only their length.
        append_text(out, fix_reason_names[static_cast<std::size_t>(p.reason)]);
        out += '}';
    }
    out += ']';
}

// Each key with its number, in order.
void append_numbers(std::string& out,
                    std::initializer_list<std::pair<std::string_view, std::int64_t>> fields) {
    for (const auto& [key, value] : fields) {
        append_key(out, key);
        append_number(out, value);
    }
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
    // With account.asked at 3, order and speed give true here and octaves, bit 4, gives false.
    begin_fix(out, account.order, (account.asked & fix_order) != 0);
    append_numbers(out, {{"positions", account.order.positions},
                         {"patterns", account.order.patterns},
                         {"copies", account.order.copies},
                         {"restart", account.order.restart},
                         {"effects_removed", account.order.effects_removed}});
    append_key(out, "left");
    append_places(out, account.order.left);
    out += '}';
    append_key(out, "speed");
    out += '{';
    begin_fix(out, account.speed, (account.asked & fix_speed) != 0);
    // Written even when made is false: falling back to the original bytes clears made but keeps
    // counts such as cuts.
    append_numbers(out, {{"cuts", account.speed.cuts},
                         {"copies", account.speed.copies},
                         {"effects_added", account.speed.effects_added},
                         {"f00_removed", account.speed.f00_removed}});
    append_key(out, "left");
    append_places(out, account.speed.left);
    out += '}';
    append_key(out, "octaves");
    out += '{';
    begin_fix(out, account.octaves, (account.asked & fix_octaves) != 0);
    append_key(out, "instruments");
    out += '[';
    for (const octave_move& move : account.octaves.moved) {
        // Right after the bracket the text ends in '[', so the first object gets no comma; later
        // ones follow a '}'.
        out += out.back() == '[' ? "{" : ",{";
        append_numbers(out, {{"instrument", move.instrument},
                             {"octaves", move.octaves},
                             {"notes", static_cast<std::int64_t>(move.notes)},
                             {"kept_before", static_cast<std::int64_t>(move.kept_before)},
                             {"kept_after", static_cast<std::int64_t>(move.kept_after)}});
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
    append_loss_counts(out, before);
    append_key(out, "losses_after");
    append_loss_counts(out, after);
    return out + "}";
}
