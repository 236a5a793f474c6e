/*
 * Words the outcome of the fixes as a block of text from the fix account and the loss counts on
 * either side of them. fixes_text joins one part for each fix asked for into the "Fixed:" line,
 * then adds indented lines for what was left and for the losses that changed. The helpers only
 * format numbers and places, and nothing is kept between calls.
 */
#include "report/report_fixes.hpp"

#include "report/report_text.hpp"

namespace {

// At least two digits: 5 gives "05", 47 gives "2f" and 256 gives "100".
std::string hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

// Only 1 takes the singular, so zero reads "0 copies".
std::string counted(std::uint64_t number, const char* one, const char* many) {
    return with_commas(number) + " " + (number == 1 ? one : many);
}

std::string left_lines(std::string_view fix, const std::vector<fix_place>& left) {
    std::string out;
    for (const fix_place& p : left) {
        out += "  " + std::string(fix) + " left pattern " + hex2(p.pattern) + " row " + hex2(p.row);
        // Channels count from 0 in the account and from 1 in the text. The marker for no channel
        // is tested first, or it would be printed as a number.
        if (p.channel != fix_no_channel) out += " channel " + std::to_string(p.channel + 1);
        out += ": " + std::string(fix_reason_names[static_cast<std::size_t>(p.reason)]) + "\n";
    }
    return out;
}

}  // namespace

std::string fixes_text(const fix_account& account, const loss_counts& before,
                       const loss_counts& after) {
    std::string parts;
    auto part = [&parts](const std::string& text) { parts += (parts.empty() ? "" : ", ") + text; };
    // A fix that was not asked for adds nothing, while one that was asked for and not made says
    // so.
    if (account.asked & fix_order)
        part(account.order.made
                 ? "order (" + counted(account.order.positions, "position", "positions") + ", " +
                       counted(account.order.copies, "copy", "copies") + ", restart " +
                       hex2(account.order.restart) + ")"
                 : "order not made");
    if (account.asked & fix_speed)
        part(account.speed.made
                 ? "speed (" + counted(account.speed.cuts, "cut", "cuts") + ", " +
                       counted(account.speed.effects_added, "F effect", "F effects") + " added)"
                 : "speed not made");
    if (account.asked & fix_octaves) {
        std::string moved;
        // Moves are parted by semicolons because each holds a comma itself: "instrument 3 down 2
        // octaves, 40 of its 52 notes kept; instrument 5 down 1 octave, …".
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
    // The counts and the names share one index, the loss kind. A kind with equal counts is passed
    // over, even if its places moved.
    for (std::size_t kind = 0; kind < loss_kind_count; ++kind)
        if (before[kind] != after[kind])
            out += "  " + std::string(loss_kind_names[kind]) + " " + with_commas(before[kind]) +
                   " -> " + with_commas(after[kind]) + "\n";
    return out;
}
