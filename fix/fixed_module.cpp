#include "fix/fixed_module.hpp"

#include <algorithm>

#include "fix/octaves.hpp"
#include "play/played_song.hpp"
#include "song/pattern_pass.hpp"
#include "song/song_rules.hpp"

namespace {

// A module of more cells than this (256 patterns of 256 rows of 64
// channels) is left as it was: the fixes hold every cell in memory.
constexpr std::size_t largest_fixed_cells = std::size_t{1} << 22;

constexpr std::int32_t speed_of(const running_speed& s) { return pattern_speed(s.tempo, s.bpm); }

// Rows first to last of a stored pattern, played in turn.
struct piece {
    unsigned pattern = 0;
    unsigned first = 0;
    unsigned last = 0;
    running_speed speed{-1, -1};  // the tracker's at its first row, when the speed fix cuts
};

struct song_pieces {
    std::vector<piece> pieces;
    std::size_t loop = 0;  // the piece the song loops to
};

// The rows the model plays, as pieces of the stored patterns: a piece ends
// where the next row played is not the next row of its pattern, and the row
// that the song loops to starts one. With cut_speeds, a piece also ends
// where the speed at which the tracker plays its rows changes, but in the
// patterns of keep_whole; each piece carries the speed at its first row.
song_pieces pieces_of(const played_song& song, bool cut_speeds, const std::vector<bool>& keep_whole,
                      unsigned& cuts) {
    song_pieces out;
    cuts = 0;
    for (std::size_t i = 0; i < song.rows.size(); ++i) {
        const played_row& r = song.rows[i];
        const bool whole = !cut_speeds || keep_whole[r.pattern];
        const piece* last = out.pieces.empty() ? nullptr : &out.pieces.back();
        const bool follows = last && song.loop != i && last->pattern == r.pattern &&
                             song.rows[i - 1].position == r.position && last->last + 1 == r.row;
        if (follows && !whole && speed_of(r.speed) != speed_of(song.rows[i - 1].speed)) {
            ++cuts;
        } else if (follows) {
            out.pieces.back().last = r.row;
            continue;
        }
        if (song.loop == i) out.loop = out.pieces.size();
        out.pieces.push_back({r.pattern, r.row, r.row, whole ? running_speed{-1, -1} : r.speed});
    }
    return out;
}

// One pattern of the fixed module: the rows of a stored pattern, with the
// cells the fixes rewrite. A stored pattern that no fix changes is shared,
// not copied, and written as the image's own bytes.
struct written {
    piece source;
    const grid* stored = nullptr;  // while the pattern is a stored one, whole
    grid own;                      // else its rows, as rewritten
    bool changed = false;          // its cells are not the image's
};

const grid& cells_of(const written& w) { return w.stored ? *w.stored : w.own; }

// The pattern's own cells, to rewrite.
grid& rewrite(written& w) {
    if (w.stored) {
        w.own = *w.stored;
        w.stored = nullptr;
    }
    w.changed = true;
    return w.own;
}

constexpr bool empty_effect(const xm_cell& cell) { return cell.effect == 0 && cell.parameter == 0; }

// States the tempo and BPM on the pattern's first row, in the empty effect
// cells from the last channel back; false when there are too few.
bool state_speed(grid& g, const running_speed& speed, unsigned& added) {
    bool tempo = false, bpm = false;
    for (unsigned ch = 0; ch < g.channels; ++ch) {
        const xm_cell& cell = g.at(0, ch);
        if (cell.effect != effect_set_speed || cell.parameter == 0) continue;
        (cell.parameter < first_bpm_parameter ? tempo : bpm) = true;
    }
    std::vector<std::uint8_t> stated;
    if (!tempo) stated.push_back(static_cast<std::uint8_t>(speed.tempo));
    if (!bpm) stated.push_back(static_cast<std::uint8_t>(speed.bpm));
    // The last free cells, the tempo before the BPM in channel order.
    std::vector<unsigned> free;
    for (unsigned ch = g.channels; ch-- > 0 && free.size() < stated.size();)
        if (empty_effect(g.at(0, ch))) free.insert(free.begin(), ch);
    if (free.size() < stated.size()) return false;
    for (std::size_t i = 0; i < stated.size(); ++i) {
        xm_cell& cell = g.change(0, free[i]);
        cell.effect = effect_set_speed;
        cell.parameter = stated[i];
        ++added;
    }
    return true;
}

// F effects can state a tempo of 1 to 31 and a BPM of 32 to 255.
constexpr bool can_state(const running_speed& s) {
    return s.tempo >= 1 && s.tempo < first_bpm_parameter && s.bpm >= first_bpm_parameter &&
           s.bpm <= 0xff;
}

// Rows first to last of a grid, as a grid of their own.
grid rows_of(const grid& g, unsigned first, unsigned last) {
    grid part;
    part.rows = last - first + 1;
    part.channels = g.channels;
    if (first < g.data_rows) {
        const unsigned held = std::min(last + 1, g.data_rows);
        part.data_rows = held - first;
        part.cells.assign(
            g.cells.begin() + static_cast<std::ptrdiff_t>(std::size_t{first} * g.channels),
            g.cells.begin() + static_cast<std::ptrdiff_t>(std::size_t{held} * g.channels));
    }
    return part;
}

struct layout {
    std::vector<written> patterns;  // in pattern-number order
    std::vector<std::uint8_t> order;
    std::size_t loop = 0;
};

// Numbers the pieces: a stored pattern keeps its number for the first
// piece that plays it whole, or for its first piece when none does (and
// it stays as it was when no piece plays it); every other distinct piece
// becomes a copy after the stored patterns.
layout number_pieces(const std::vector<piece>& pieces, std::size_t loop,
                     const std::vector<grid>& grids, const std::vector<bool>& moved) {
    layout out;
    for (std::size_t n = 0; n < grids.size(); ++n) {
        const unsigned last = grids[n].rows == 0 ? 0 : grids[n].rows - 1;
        out.patterns.push_back(
            {{static_cast<unsigned>(n), 0, last}, &grids[n], {}, n < moved.size() && moved[n]});
    }
    // A pattern that no piece plays whole gives its number to its first
    // piece: the rows it loses are never played.
    const auto whole = [&](const piece& p) {
        return p.first == 0 && p.last + 1 == grids[p.pattern].rows;
    };
    std::vector<bool> played_whole(grids.size(), false);
    for (const piece& p : pieces)
        if (whole(p)) played_whole[p.pattern] = true;
    std::vector<bool> taken(grids.size(), false);
    // Each distinct piece and its number; the pieces are few (the caller
    // refuses more than a module's positions).
    std::vector<std::pair<piece, std::size_t>> numbers;
    const auto same = [](const piece& a, const piece& b) {
        return a.pattern == b.pattern && a.first == b.first && a.last == b.last &&
               a.speed.tempo == b.speed.tempo && a.speed.bpm == b.speed.bpm;
    };
    for (const piece& p : pieces) {
        auto found = std::find_if(numbers.begin(), numbers.end(),
                                  [&](const auto& known) { return same(known.first, p); });
        if (found == numbers.end()) {
            std::size_t number;
            const grid& g = grids[p.pattern];
            if (!taken[p.pattern] && (whole(p) || !played_whole[p.pattern])) {
                number = p.pattern;
                taken[p.pattern] = true;
                written& w = out.patterns[number];
                w.source = p;
                if (!whole(p)) {
                    w.stored = nullptr;
                    w.own = rows_of(g, p.first, p.last);
                    w.changed = true;
                }
            } else {
                number = out.patterns.size();
                out.patterns.push_back({p, nullptr, rows_of(g, p.first, p.last), true});
            }
            numbers.emplace_back(p, number);
            found = numbers.end() - 1;
        }
        out.order.push_back(static_cast<std::uint8_t>(found->second & 0xff));
        if (found->second > 0xff) out.order.back() = 0;  // refused by the caller
    }
    out.loop = loop;
    return out;
}

std::size_t played_copies(const layout& l, std::size_t stored) {
    return l.patterns.size() - stored;
}

// The fixed header, the layout's patterns and the image's instruments and
// samples, with the bytes that patches change.
void write_module(const module_image& image, const xm_header& header,
                  const std::vector<xm_pattern>& stored, const layout& l,
                  const std::vector<byte_patch>& patches, xm_bytes& out, bool& too_large) {
    xm_header fixed = header;
    fixed.song_length = static_cast<std::uint16_t>(l.order.size());
    fixed.restart_position = static_cast<std::uint16_t>(l.loop);
    fixed.pattern_count = static_cast<std::uint16_t>(l.patterns.size());
    fixed.order_table.fill(0);
    std::copy(l.order.begin(), l.order.end(), fixed.order_table.begin());
    out.clear();
    // Once, for the header, the patterns at their largest and what follows.
    std::size_t cells = 0;
    for (const written& w : l.patterns)
        cells += std::size_t{cells_of(w).rows} * cells_of(w).channels;
    const std::size_t base = pattern_area_end(image, header);
    out.reserve(pattern_area_offset + l.patterns.size() * pattern_header_fields +
                cells * largest_cell_size + (image.size - base));
    put_module_header(out, image, fixed);
    xm_bytes packed;
    too_large = false;
    for (std::size_t n = 0; n < l.patterns.size(); ++n) {
        const written& w = l.patterns[n];
        const grid& g = cells_of(w);
        packed.clear();
        if (w.stored && !w.changed && n < stored.size()) {
            // As the image holds it, packed as it was.
            const xm_pattern& p = stored[n];
            if (const std::uint8_t* data = bytes_at(image, p.data_offset, p.packed_size))
                packed.assign(data, data + p.packed_size);
            put_pattern(out, p.row_count, packed);
            continue;
        }
        for (unsigned row = 0; row < g.rows; ++row)
            for (unsigned ch = 0; ch < g.channels; ++ch) put_packed_cell(packed, g.at(row, ch));
        if (packed.size() > largest_packed_size) {
            too_large = true;
            return;
        }
        put_pattern(out, static_cast<std::uint16_t>(g.rows), packed);
    }
    const std::size_t at = out.size();
    if (const std::uint8_t* rest = bytes_at(image, base, image.size - base))
        out.insert(out.end(), rest, rest + (image.size - base));
    for (const byte_patch& patch : patches) out[at + patch.at - base] = patch.value;
}

// Clears, in the patterns that the order list plays, the effect of every
// cell that matches; a pattern is copied only where one does. Gives how
// many were cleared.
template <typename Match>
unsigned clear_played(layout& l, const std::vector<bool>& played, Match match) {
    unsigned cleared = 0;
    for (std::size_t n = 0; n < played.size(); ++n) {
        if (!played[n]) continue;
        const std::vector<xm_cell>& cells = cells_of(l.patterns[n]).cells;
        if (std::none_of(cells.begin(), cells.end(), match)) continue;
        for (xm_cell& cell : rewrite(l.patterns[n]).cells)
            if (match(cell)) {
                cell.effect = 0;
                cell.parameter = 0;
                ++cleared;
            }
    }
    return cleared;
}

// The flow effects: the order list now says what they said.
unsigned remove_flow(layout& l, const std::vector<bool>& played) {
    return clear_played(l, played, [](const xm_cell& c) { return is_flow(c); });
}

// F00, which a tracker ignores and the converter reads as tempo 0.
unsigned remove_f00(layout& l, const std::vector<bool>& played) {
    return clear_played(l, played, [](const xm_cell& c) {
        return c.effect == effect_set_speed && c.parameter == 0;
    });
}

// The converter's speed for each written pattern is that in force after
// it, carried in pattern-number order. Where a played pattern would get
// another speed than the tracker plays it at, its first row states it.
// Gives the source pattern of a part that cannot be stated, if any.
std::optional<fix_place> state_speeds(layout& l, const xm_header& header,
                                      const std::vector<std::optional<running_speed>>& plays_at,
                                      unsigned& added) {
    running_speed running{header.tempo, header.bpm};
    for (std::size_t n = 0; n < l.patterns.size(); ++n) {
        written& w = l.patterns[n];
        running_speed after = running;
        for (const xm_cell& cell : cells_of(w).cells) apply_speed_effect(cell, after);
        if (plays_at[n] && cells_of(w).rows > 0) {
            // Its rows play at one speed: the tracker's after its first row.
            const running_speed tracker = *plays_at[n];
            if (speed_of(after) != speed_of(tracker)) {
                if (!can_state(tracker))
                    return fix_place{w.source.pattern, w.source.first, fix_no_channel,
                                     fix_reason::speed_not_stated};
                grid stated = cells_of(w);
                if (!state_speed(stated, tracker, added))
                    return fix_place{w.source.pattern, w.source.first, fix_no_channel,
                                     fix_reason::no_empty_effect_cell};
                rewrite(w) = std::move(stated);
                after = running;
                for (const xm_cell& cell : cells_of(w).cells) apply_speed_effect(cell, after);
            }
        }
        running = after;
    }
    return std::nullopt;
}

// The flow effects that the fixed module keeps in patterns that no position
// plays: one place for each such pattern, said as not played.
void left_unplayed(const layout& l, const std::vector<bool>& played, order_account& order) {
    for (std::size_t n = 0; n < played.size(); ++n) {
        if (played[n]) continue;
        const grid& g = cells_of(l.patterns[n]);
        for (unsigned row = 0; row < g.data_rows; ++row)
            for (unsigned ch = 0; ch < g.channels; ++ch)
                if (is_flow(g.at(row, ch))) {
                    order.left.push_back(
                        {static_cast<unsigned>(n), row, ch, fix_reason::not_played});
                    row = g.data_rows;
                    break;
                }
    }
}

// The song in its plain order, for the speed fix without the order fix:
// only when the rows it plays have no flow effects and every position names
// a stored pattern of rows.
std::optional<fix_place> plain_order(const xm_header& header, const std::vector<grid>& grids) {
    for (std::size_t position = 0; position < order_positions(header); ++position) {
        const unsigned number = header.order_table[position];
        if (number >= grids.size())
            return fix_place{number, 0, fix_no_channel, fix_reason::order_not_plain};
        const grid& g = grids[number];
        if (g.rows == 0) return fix_place{number, 0, fix_no_channel, fix_reason::empty_pattern};
        for (unsigned row = 0; row < g.data_rows; ++row)
            for (unsigned ch = 0; ch < g.channels; ++ch)
                if (is_flow(g.at(row, ch)))
                    return fix_place{number, row, ch, fix_reason::order_not_plain};
    }
    return std::nullopt;
}

}  // namespace

void fix_module(const module_image& image, const xm_header& header, unsigned fixes, xm_bytes& out,
                fix_account& account, const std::vector<unsigned>& instruments) {
    account = fix_account{};
    account.asked = fixes;
    const auto leave_all = [&](fix_reason reason) {
        const fix_place whole{0, 0, fix_no_channel, reason};
        if (fixes & fix_order) account.order.left.push_back(whole);
        if (fixes & fix_speed) account.speed.left.push_back(whole);
        if (fixes & fix_octaves) account.octaves.left.push_back({0, reason});
        out.assign(image.bytes, image.bytes + image.size);
    };
    // Every pattern below pattern_count was checked to lie inside the image.
    const std::vector<xm_pattern> patterns = find_patterns(image, header);
    if (held_cells(patterns, header.channel_count) > largest_fixed_cells)
        return leave_all(fix_reason::module_too_large);
    // A module cut short inside its instruments would be written cut short too.
    const instrument_count whole = whole_instruments(image, header);
    if (whole.whole < whole.stated) return leave_all(fix_reason::cut_module);
    std::vector<grid> grids = read_grids(image, header, patterns);
    const std::size_t stored = grids.size();
    const std::vector<xm_instrument> found = find_instruments(image, header);
    const played_song song =
        play_song(header, grids, walk_kind::tracker, instrument_pitches(image, found));
    // The instruments and samples, which only the octaves fix changes.
    std::vector<byte_patch> patches;
    std::vector<bool> moved(grids.size(), false);  // the patterns whose notes moved
    if (fixes & fix_octaves)
        move_octaves(grids, image, found, instruments, song, account.octaves, patches, moved);

    // The song as the fixed module plays it: the tracker's walk, or the
    // order list straight through.
    const played_song* walk = &song;
    played_song plain;
    std::vector<bool> keep_whole(grids.size(), false);
    unsigned no_cuts = 0;
    song_pieces uncut;
    if (fixes & fix_order) {
        if (song.stopped) account.order.left.push_back(*song.stopped);
        account.order.made = !song.stopped;
        if (account.order.made) uncut = pieces_of(song, false, keep_whole, no_cuts);
        if (uncut.pieces.size() > order_table_size) {
            account.order.left.push_back({0, 0, fix_no_channel, fix_reason::too_many_positions});
            account.order.made = false;
        }
    }
    bool speed = (fixes & fix_speed) != 0;
    if (!account.order.made) {
        const std::optional<fix_place> not_plain = plain_order(header, grids);
        if (speed && not_plain) account.speed.left.push_back(*not_plain);
        speed = speed && !not_plain;
        plain = play_song(header, grids, walk_kind::order_list);
        walk = &plain;
        uncut = pieces_of(plain, false, keep_whole, no_cuts);
    }
    const std::size_t order_copies =
        account.order.made
            ? played_copies(number_pieces(uncut.pieces, uncut.loop, grids, moved), stored)
            : 0;

    layout l;
    for (;;) {
        unsigned cuts = 0;
        song_pieces cut = speed ? pieces_of(*walk, true, keep_whole, cuts) : uncut;
        if (cut.pieces.size() > order_table_size) {
            account.speed.left.push_back({0, 0, fix_no_channel, fix_reason::too_many_positions});
            speed = false;
            cut = uncut;
        }
        const std::vector<piece>& pieces = cut.pieces;
        l = number_pieces(pieces, cut.loop, grids, moved);
        std::vector<bool> played(l.patterns.size(), false);
        for (std::uint8_t number : l.order) played[number] = true;
        std::vector<std::optional<running_speed>> plays_at(l.patterns.size());
        account.order.effects_removed = account.order.made ? remove_flow(l, played) : 0;
        if (account.order.made) {
            std::erase_if(account.order.left,
                          [](const fix_place& p) { return p.reason == fix_reason::not_played; });
            left_unplayed(l, played, account.order);
        }
        if (!speed) break;
        account.speed.cuts = cuts;
        account.speed.f00_removed = remove_f00(l, played);
        // The speed each played pattern plays at, the same wherever it plays.
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (pieces[i].speed.tempo >= 0) plays_at[l.order[i]] = pieces[i].speed;
        account.speed.effects_added = 0;
        const std::optional<fix_place> stuck =
            state_speeds(l, header, plays_at, account.speed.effects_added);
        if (!stuck) {
            account.speed.made = true;
            account.speed.copies = static_cast<unsigned>(played_copies(l, stored) - order_copies);
            break;
        }
        account.speed.left.push_back(*stuck);
        keep_whole[stuck->pattern] = true;
    }

    const auto original = [&] {
        out.assign(image.bytes, image.bytes + image.size);
        account.order.made = account.speed.made = account.octaves.made = false;
    };
    if (!account.order.made && !account.speed.made) {
        if (!account.octaves.made) return original();
        // Only the notes moved: the song's own order list, every pattern.
        l = layout{};
        for (std::size_t n = 0; n < grids.size(); ++n)
            l.patterns.push_back({{}, &grids[n], {}, moved[n]});
        l.order.assign(
            header.order_table.begin(),
            header.order_table.begin() + static_cast<std::ptrdiff_t>(order_positions(header)));
        l.loop = header.restart_position;
    }
    if (l.order.size() > order_table_size) {
        (account.order.made ? account.order.left : account.speed.left)
            .push_back({0, 0, fix_no_channel, fix_reason::too_many_positions});
        return original();
    }
    if (l.patterns.size() > order_table_size) {
        (account.order.made ? account.order.left : account.speed.left)
            .push_back({0, 0, fix_no_channel, fix_reason::too_many_patterns});
        return original();
    }
    bool too_large = false;
    write_module(image, header, patterns, l, patches, out, too_large);
    if (too_large) {
        (account.order.made ? account.order.left : account.speed.left)
            .push_back({0, 0, fix_no_channel, fix_reason::pattern_too_large});
        return original();
    }
    // The fixed module must read as the original did; should it not, the
    // fixes are undone and say so.
    const module_image written_image{out.data(), out.size()};
    xm_header written_header;
    if (parse_header(written_image, written_header) != header_status::ok ||
        written_header.song_length == 0 || written_header.channel_count != header.channel_count ||
        !patterns_fit(written_image, written_header)) {
        const fix_place whole{0, 0, fix_no_channel, fix_reason::fixed_module_fails_checks};
        if (account.order.made) account.order.left.push_back(whole);
        if (account.speed.made) account.speed.left.push_back(whole);
        if (account.octaves.made) account.octaves.left.push_back({0, whole.reason});
        return original();
    }
    account.order.positions = static_cast<unsigned>(l.order.size());
    account.order.patterns = static_cast<unsigned>(l.patterns.size());
    account.order.copies = static_cast<unsigned>(order_copies);
    account.order.restart = static_cast<unsigned>(l.loop);
}
