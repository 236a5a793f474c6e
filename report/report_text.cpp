/*
 * Turns a module's loss_report into English: report_text gives the summary, place_lines a line for
 * each listed place of the chosen kinds, and first_place the words for one kind's first place.
 * Nothing is printed here; the strings go back to the caller. The report says where a loss is and
 * of what kind, so the details are worked out by reading the module's cells again through a
 * row_reader. Speed places are the exception: their text comes from row_place_speeds, found by
 * counting the speed places before them. Both ways lean on report.places being in block, row,
 * channel order.
 */
#include "report/report_text.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "report/report_words.hpp"
#include "song/song_rules.hpp"
#include "song/song_size.hpp"

namespace {

constexpr std::string_view bold = "\x1b[1m", yellow = "\x1b[33m", plain = "\x1b[0m";

// Pads to two digits but never cuts: 10 gives "0a" and 256 gives "100". The buffer has room for
// the 16 digits of the largest value and the terminator.
std::string hex(std::uint64_t value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%02llx", static_cast<unsigned long long>(value));
    return digits;
}

std::string upper_hex(std::uint64_t value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%02llX", static_cast<unsigned long long>(value));
    return digits;
}

// Channels are held from 0 and shown from 1, so channel 2 reads "channel 3". A place with
// no_channel belongs to the whole row and names no channel.
std::string where(const loss_place& place) {
    std::string out = "pattern " + hex(place.pattern) + ", row " + hex(place.row);
    if (place.channel != no_channel) out += ", channel " + std::to_string(place.channel + 1);
    return out;
}

// A note as trackers draw it: note 1 is C-0.
std::string note_text(unsigned note) {
    static constexpr const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                            "F#", "G-", "G#", "A-", "A#", "B-"};
    // Key off and the numbers outside the scale are answered first, since note 0 would wrap in the
    // unsigned subtraction below. With twelve notes to an octave, note 61 gives index 60 % 12 = 0
    // and octave 60 / 12 = 5, so "C-5".
    if (note == key_off_note) return "key off";
    if (note == 0 || note > highest_note) return "note " + hex(note);
    return names[(note - 1) % octave_notes] + std::to_string((note - 1) / octave_notes);
}

// An effect as trackers draw it: one digit or letter (A is 10), then the
// parameter.
std::string effect_text(const xm_cell& cell) {
    // The effect number is the index into this string: effect 15 with parameter 6 reads "F06", and
    // effect 33 is drawn as X. Numbers from 36 up have no letter and become "?".
    constexpr std::string_view digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string letter =
        cell.effect < digits.size() ? std::string(1, digits[cell.effect]) : "?";
    return letter + upper_hex(cell.parameter);
}

std::string speed_text(std::int32_t tempo, std::int32_t bpm) {
    return "Spd " + std::to_string(tempo) + ", BPM " + std::to_string(bpm) + " (" +
           std::to_string(row_milliseconds(tempo, bpm)) + " ms a row)";
}

// Hexadecimal first, then decimal: speed 18 reads "#12 (18)".
std::string player_speed(std::int32_t speed) {
    return "#" + hex(static_cast<std::uint64_t>(speed)) + " (" + std::to_string(speed) + ")";
}

// Commas between the numbers and "and" before the last: 1, 10 and 12 give "01, 0a and 0c". One
// number stands alone, and an empty list gives an empty string.
std::string pattern_list(const std::vector<std::size_t>& numbers) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) out += i + 1 == numbers.size() ? " and " : ", ";
        out += hex(numbers[i]);
    }
    return out;
}

// What a cell's loss is, from the cell and its row.
std::string cell_detail(loss_kind kind, const std::vector<xm_cell>& row, unsigned channel,
                        const block_report& block) {
    // channel must be below the row's size; it is not checked here.
    const xm_cell& cell = row[channel];
    switch (kind) {
        case loss_kind::note_past_fourth_channel:
            return note_text(cell.note) + " is in a channel past the fourth";
        case loss_kind::note_too_high: return note_text(cell.note) + " is above C-5";
        case loss_kind::drum_overridden: {
            // The drum that wins is the last one in the row, not the next one. With drums in
            // channels 0, 2 and 4, the place at channel 0 names the drum of channel 5 as shown.
            unsigned last = channel;
            for (unsigned ch = channel + 1; ch < row.size(); ++ch)
                if (drum_byte(row[ch]) != 0) last = ch;
            return "drum " + hex(cell.instrument) + " is replaced by drum " +
                   hex(row[last].instrument) + " of channel " + std::to_string(last + 1);
        }
        case loss_kind::instrument_ignored:
            // The instrument it is compared with comes from the block's mask for this channel, as
            // the row alone cannot tell it.
            return "instrument " + hex(cell.instrument) + " is not " +
                   hex(mask_instrument(block.masks[channel])) +
                   ", the first of this channel in the pattern";
        case loss_kind::effect_dropped: return "effect " + effect_text(cell) + " is dropped";
        case loss_kind::volume_dropped:
            return "volume column byte " + hex(cell.volume) + " is dropped";
        case loss_kind::instrument_unnamed:
            // Decimal here, unlike the other instrument numbers, so that it can be compared with
            // the 128 in the same sentence.
            return "instrument byte " + std::to_string(cell.instrument) + " is above 128";
        case loss_kind::flow_effect_dropped:
            return "effect " + effect_text(cell) +
                   " is dropped: the player plays every pattern through, in order";
        // place_detail words speed places itself through speed_detail, before it would call this
        // function.
        case loss_kind::speed_differs: break;
    }
    return {};
}

std::string speed_detail(const running_speed& tracker, const block_report& block) {
    return "a tracker plays this row at " + speed_text(tracker.tempo, tracker.bpm) +
           "; the player plays the whole pattern at speed " + player_speed(block.speed);
}

// "NAME: pattern 0c, row 1f, channel 3: KIND: detail", with its line end.
std::string place_line(std::string_view name, const loss_place& place, const std::string& detail) {
    // The kind's value is the index into loss_kind_names, so that table must keep the order of the
    // enum.
    return std::string(name) + ": " + where(place) + ": " +
           std::string(loss_kind_names[static_cast<std::size_t>(place.kind)]) + ": " + detail +
           "\n";
}

const block_report* block_of(const loss_report& report, std::size_t pattern) {
    // Matches the block's own number, not its position in the list. The pointer is into
    // report.blocks and holds while the report stays unchanged.
    for (const block_report& block : report.blocks)
        if (block.number == pattern) return &block;
    return nullptr;
}

// The rows of the places' patterns, read forward: the places are in
// block, row, channel order, so each row is read once for all its places.
struct row_reader {
    // Borrowed, as is header: both must outlive the reader.
    const module_image& image;
    const xm_header& header;
    // Empty until the first read, which makes read_row look the pattern up whichever one is asked
    // for.
    std::optional<std::size_t> pattern;  // whose cells the cursor is in
    cell_cursor cursor;
    // The row that the cursor stands before; row then holds the cells of the one preceding it.
    unsigned next_row = 0;
    // Whoever makes the reader sizes this to the channel count, because read_row fills the cells
    // that are there and adds none.
    std::vector<xm_cell> row;
    const block_report* block = nullptr;  // the last place's, as the places come in block order
};

// Returns the reader's own buffer, which the next call may overwrite, so use the row before asking
// for another.
const std::vector<xm_cell>& read_row(row_reader& reader, std::size_t pattern, unsigned row) {
    if (reader.pattern != pattern || row < reader.next_row) {
        const std::optional<xm_pattern> stored = find_pattern(reader.image, reader.header, pattern);
        reader.cursor = stored ? pattern_cells(reader.image, *stored) : cell_cursor{};
        reader.pattern = pattern;
        reader.next_row = 0;
    }
    // Packed XM cells differ in length, so a row cannot be jumped to: the rows before it are read
    // and overwritten on the way.
    while (reader.next_row <= row) {
        for (xm_cell& cell : reader.row) cell = read_cell(reader.image, reader.cursor);
        ++reader.next_row;
    }
    return reader.row;
}

// What is lost at a place; speeds_before counts the speed places before
// it, whose tracker speeds the report holds in order. Empty for a place
// outside the report's blocks.
std::optional<std::string> place_detail(const loss_report& report, row_reader& reader,
                                        const loss_place& place, std::size_t speeds_before) {
    // Neighbouring places mostly share a pattern, so the search through the blocks is repeated
    // when the pattern changes, not for each place.
    if (reader.block == nullptr || reader.block->number != place.pattern)
        reader.block = block_of(report, place.pattern);
    const block_report* block = reader.block;
    if (block == nullptr) return std::nullopt;
    // speeds_before is the index of this place's tracker speed: with three speed places before it,
    // entry 3 is its own.
    if (place.kind == loss_kind::speed_differs)
        return speed_detail(report.row_place_speeds[speeds_before], *block);
    return cell_detail(place.kind, read_row(reader, block->number, place.row), place.channel,
                       *block);
}

// Typography that a console not set to UTF-8 garbles, as ASCII.
std::string ascii(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> plain_forms[] = {
        {"\u2018", "'"}, {"\u2019", "'"}, {"\u201c", "\""},  {"\u201d", "\""},
        {"\u2013", "-"}, {"\u2014", "-"}, {"\u2026", "..."}, {"\u2192", "->"},
    };
    std::string out(text);
    // The search goes on after the replacement, whose length can differ from that of the text it
    // replaced.
    for (const auto& [typographic, plain_form] : plain_forms)
        for (std::size_t at = out.find(typographic); at != std::string::npos;
             at = out.find(typographic, at + plain_form.size()))
            out.replace(at, typographic.size(), plain_form);
    return out;
}

}  // namespace

// Works from the right, so that an insertion never shifts a position still to come: 1234567
// becomes 1234,567 and then 1,234,567. Three digits or fewer stay as they are.
std::string with_commas(std::uint64_t value) {
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// Zero takes the plural: "0 bytes", "1 byte", "2 bytes".
std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
    return with_commas(count) + " " + std::string(count == 1 ? one : many);
}

std::string report_text(std::string_view name, std::string_view messages, const loss_report& report,
                        const text_style& style) {
    auto styled = [&style](std::string_view how, std::string_view text) {
        if (!style.colour) return std::string(text);
        return std::string(how) + std::string(text) + std::string(plain);
    };
    std::string out = styled(bold, name) + "\n";
    for (std::string_view line : lines_of(messages)) out += "  " + styled(yellow, line) + "\n";

    // The kinds, largest first; the first listed place of each.
    std::vector<std::size_t> kinds;
    for (std::size_t k = 0; k < loss_kind_count; ++k)
        if (report.losses[k] > 0) kinds.push_back(k);
    // Stable, so kinds with equal counts keep the enum's order: counts of 3, 7 and 3 list the
    // second kind, then the first, then the third.
    std::stable_sort(kinds.begin(), kinds.end(), [&report](std::size_t a, std::size_t b) {
        return report.losses[a] > report.losses[b];
    });
    if (kinds.empty()) {
        out += "  " + ascii(nothing_lost) + "\n";
    } else {
        out += "  What changes in the song: " + counted(report.places_total, "change", "changes") +
               "\n";
        for (std::size_t k : kinds) {
            out +=
                "    " + ascii(loss_kind_words[k].summary) + ": " + with_commas(report.losses[k]);
            // Null when the report lists no place of this kind; the line then gives the count
            // alone.
            const loss_place* first = first_of_kind(report, static_cast<loss_kind>(k));
            if (first != nullptr) out += "; first at " + where(*first);
            if (!loss_kind_words[k].consequence.empty() && played_loss(report, k))
                out += ". " + ascii(loss_kind_words[k].consequence);
            out += "\n";
        }
    }

    for (std::size_t ch = 0; ch < report.advice.size(); ++ch) {
        if (!report.advice[ch]) continue;
        const octave_advice& advice = *report.advice[ch];
        // The notes lost as the song stands. With 40 notes, 28 kept now and 38 kept after the
        // move, the line says that 12 of its 40 notes are above C-5 and that 38 of its 40 fit.
        // kept_now must not exceed notes, as the subtraction is unsigned.
        const std::uint64_t above = advice.notes - advice.kept_now;
        std::string fit;
        if (advice.kept == advice.notes)
            fit = advice.notes == 1 ? "it fits" : "all " + with_commas(advice.notes) + " fit";
        else
            fit = with_commas(advice.kept) + " of its " + with_commas(advice.notes) +
                  (advice.kept == 1 ? " fits" : " fit");
        out += "  Channel " + std::to_string(ch + 1) + ": " + with_commas(above) + " of its " +
               counted(advice.notes, "note", "notes") + (above == 1 ? " is" : " are") +
               " above C-5. Moved down " + std::string(octave_words[advice.octaves_down]) + ", " +
               fit + ".\n";
    }

    out += "  Song text: " + counted(report.bytes, "byte", "bytes") + " once assembled\n";
    const song_savings savings = savings_of(report);
    if (!savings.never_played.empty()) {
        const bool one = savings.never_played.size() == 1;
        out +=
            std::string(one ? "    Pattern " : "    Patterns ") +
            pattern_list(savings.never_played) +
            (one ? " is never played: its block takes " : " are never played: their blocks take ") +
            counted(savings.never_played_bytes, "byte", "bytes") + ".\n";
    }
    for (const repeated_block& repeat : savings.repeated)
        out += "    Pattern " + hex(repeat.number) + " is the same as " + hex(repeat.same_as) +
               " once converted: playing " + hex(repeat.same_as) + " in its place saves " +
               counted(repeat.bytes, "byte", "bytes") + ".\n";
    // Mentioned when it saves something; an equal or larger compact size adds no line.
    if (report.compact_bytes < report.bytes)
        out += "    The compact song text takes " + counted(report.compact_bytes, "byte", "bytes") +
               ".\n";
    const instrument_count& instruments = report.instruments;
    if (instruments.whole < instruments.stated)
        out += "  " + std::string(cut_short_start) + with_commas(instruments.whole) + " of its " +
               counted(instruments.stated, "instrument", "instruments") +
               (instruments.whole == 1 ? " is" : " are") + " whole. " + std::string(cut_short_end) +
               "\n";
    return out;
}

std::string place_lines(std::string_view name, const loss_report& report, const module_image& image,
                        const xm_header& header, kind_bits kinds) {
    std::string out;
    // Made once, outside the loop, so that the cursor and the block found carry over from one
    // place to the next.
    row_reader reader{image, header, {}, {}, 0, std::vector<xm_cell>(header.channel_count)};
    std::size_t speeds_before = 0;
    for (const loss_place& place : report.places) {
        // Bit k of kinds stands for the loss_kind of value k.
        const bool listed = (kinds >> static_cast<unsigned>(place.kind)) & 1u;
        if (listed) {
            const std::optional<std::string> detail =
                place_detail(report, reader, place, speeds_before);
            if (detail) out += place_line(name, place, *detail);
        }
        // Added after the detail is made, so the first speed place reads entry 0 of
        // row_place_speeds and the second entry 1.
        speeds_before += place.kind == loss_kind::speed_differs;
    }
    // The losses are counted in full while the places listed for a kind are capped, so a kind over
    // the cap gets a closing line saying how many are shown.
    for (std::size_t k = 0; k < loss_kind_count; ++k)
        if (((kinds >> k) & 1u) && report.losses[k] > listed_places)
            out += std::string(name) + ": " + std::string(loss_kind_names[k]) + ": the first " +
                   with_commas(listed_places) + " of " + with_commas(report.losses[k]) +
                   " places are listed\n";
    return out;
}

// Returns a pointer into report.places, so it is valid as long as that vector is; null when no
// place of the kind is listed.
const loss_place* first_of_kind(const loss_report& report, loss_kind kind) {
    const auto first = std::find_if(report.places.begin(), report.places.end(),
                                    [kind](const loss_place& place) { return place.kind == kind; });
    return first == report.places.end() ? nullptr : &*first;
}

std::optional<place_words> first_place(const loss_report& report, const module_image& image,
                                       const xm_header& header, loss_kind kind) {
    const loss_place* first = first_of_kind(report, kind);
    if (first == nullptr) return std::nullopt;
    // Counts the places up to first but not first itself, which gives place_detail the same index
    // that place_lines would.
    const std::size_t speeds_before = static_cast<std::size_t>(std::count_if(
        report.places.data(), first,
        [](const loss_place& place) { return place.kind == loss_kind::speed_differs; }));
    row_reader reader{image, header, {}, {}, 0, std::vector<xm_cell>(header.channel_count)};
    const std::optional<std::string> detail = place_detail(report, reader, *first, speeds_before);
    // So an empty result means either that no place of the kind is listed or that its pattern is
    // not among the report's blocks.
    if (!detail) return std::nullopt;
    return place_words{where(*first), *detail};
}

// The lines are views into text, which must outlive them. A line end at the close adds no empty
// line, but a blank line inside is kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        // The last line has no line end. Without this break, end + 1 would wrap to 0, nothing
        // would be removed and the loop would not finish.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}
