#include "fix/fixed_module.hpp"

#include <algorithm>

#include "fix/fix_grid.hpp"
#include "fix/octaves.hpp"
#include "fix/song_walk.hpp"
#include "song/pattern_pass.hpp"
#include "song/song_rules.hpp"

namespace {

// A module of more cells than this (256 patterns of 256 rows of 64
// channels) is left as it was: the fixes hold every cell in memory.
constexpr std::size_t largest_fixed_cells = std::size_t{1} << 22;

// The tracker's tempo and BPM after a row's F effects (F00 changes nothing).
running_speed after_row(const grid& g, unsigned row, running_speed speed) {
    for (unsigned ch = 0; ch < g.channels; ++ch) apply_tracker_speed_effect(g.at(row, ch), speed);
    return speed;
}

constexpr std::int32_t speed_of(const running_speed& s) { return pattern_speed(s.tempo, s.bpm); }

// Cuts each piece where the speed at which the tracker plays its rows
// changes; each part carries the tempo and BPM at its first row. Pieces of
// the patterns in keep_whole are not cut, and carry no speed.
std::vector<piece> cut_at_speeds(const std::vector<piece>& pieces, std::size_t& loop,
                                 const std::vector<grid>& grids, const xm_header& header,
                                 const std::vector<bool>& keep_whole, unsigned& cuts) {
    std::vector<piece> parts;
    running_speed speed{header.tempo, header.bpm};
    std::size_t new_loop = 0;
    cuts = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i == loop) new_loop = parts.size();
        const piece& p = pieces[i];
        const grid& g = grids[p.pattern];
        const bool whole = keep_whole[p.pattern];
        for (unsigned row = p.first; row <= p.last; ++row) {
            const running_speed before = speed;
            speed = after_row(g, row, speed);
            if (row == p.first) {
                parts.push_back({p.pattern, row, row, whole ? running_speed{-1, -1} : speed});
            } else if (!whole && speed_of(speed) != speed_of(before)) {
                parts.push_back({p.pattern, row, row, speed});
                ++cuts;
            } else {
                parts.back().last = row;
            }
        }
    }
    loop = new_loop;
    return parts;
}

// One pattern of the fixed module: the rows of a stored pattern, with the
// cells the fixes rewrite.
struct written {
    piece source;
    grid cells;
    bool changed = false;
};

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
        xm_cell& cell = g.at(0, free[i]);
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
                     const std::vector<grid>& grids) {
    layout out;
    for (std::size_t n = 0; n < grids.size(); ++n) {
        const unsigned last = grids[n].rows == 0 ? 0 : grids[n].rows - 1;
        out.patterns.push_back({{static_cast<unsigned>(n), 0, last}, grids[n], false});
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
                    w.cells.rows = p.last - p.first + 1;
                    w.cells.cells.assign(g.cells.begin() + std::size_t{p.first} * g.channels,
                                         g.cells.begin() + std::size_t{p.last + 1} * g.channels);
                    w.changed = true;
                }
            } else {
                number = out.patterns.size();
                written copy{p, {}, true};
                copy.cells.rows = p.last - p.first + 1;
                copy.cells.channels = g.channels;
                copy.cells.cells.assign(g.cells.begin() + std::size_t{p.first} * g.channels,
                                        g.cells.begin() + std::size_t{p.last + 1} * g.channels);
                out.patterns.push_back(std::move(copy));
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
void write_module(const module_image& image, const xm_header& header, const layout& l,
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
    for (const written& w : l.patterns) cells += w.cells.cells.size();
    const std::size_t base = pattern_area_end(image, header);
    out.reserve(pattern_area_offset + l.patterns.size() * pattern_header_fields +
                cells * largest_cell_size + (image.size - base));
    put_module_header(out, image, fixed);
    xm_bytes packed;
    too_large = false;
    for (const written& w : l.patterns) {
        packed.clear();
        for (const xm_cell& cell : w.cells.cells) put_packed_cell(packed, cell);
        if (packed.size() > largest_packed_size) {
            too_large = true;
            return;
        }
        put_pattern(out, static_cast<std::uint16_t>(w.cells.rows), packed);
    }
    const std::size_t at = out.size();
    if (const std::uint8_t* rest = bytes_at(image, base, image.size - base))
        out.insert(out.end(), rest, rest + (image.size - base));
    for (const byte_patch& patch : patches) out[at + patch.at - base] = patch.value;
}

// Takes the flow effects out of the patterns that the order list plays:
// the order list now says what they said.
unsigned remove_flow(layout& l, const std::vector<bool>& played) {
    unsigned removed = 0;
    for (std::size_t n = 0; n < played.size(); ++n)
        for (xm_cell& cell : l.patterns[n].cells.cells)
            if (played[n] && is_flow(cell)) {
                cell.effect = 0;
                cell.parameter = 0;
                l.patterns[n].changed = true;
                ++removed;
            }
    return removed;
}

unsigned remove_f00(layout& l, const std::vector<bool>& played) {
    unsigned removed = 0;
    for (std::size_t n = 0; n < played.size(); ++n)
        for (xm_cell& cell : l.patterns[n].cells.cells)
            if (played[n] && cell.effect == effect_set_speed && cell.parameter == 0) {
                cell.effect = 0;
                l.patterns[n].changed = true;
                ++removed;
            }
    return removed;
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
        for (const xm_cell& cell : w.cells.cells) apply_speed_effect(cell, after);
        if (plays_at[n] && w.cells.rows > 0) {
            // Its rows play at one speed: the tracker's after its first row.
            const running_speed tracker = *plays_at[n];
            if (speed_of(after) != speed_of(tracker)) {
                if (!can_state(tracker) || !state_speed(w.cells, tracker, added))
                    return fix_place{w.source.pattern, w.source.first, fix_no_channel,
                                     fix_reason::no_empty_effect_cell};
                w.changed = true;
                after = running;
                for (const xm_cell& cell : w.cells.cells) apply_speed_effect(cell, after);
            }
        }
        running = after;
    }
    return std::nullopt;
}

}  // namespace

void fix_module(const module_image& image, const xm_header& header, unsigned fixes, xm_bytes& out,
                fix_account& account, const std::vector<unsigned>& instruments) {
    account = fix_account{};
    account.asked = fixes;
    // Every pattern below pattern_count was checked to lie inside the image.
    const std::vector<xm_pattern> patterns = find_patterns(image, header);
    std::size_t cells = 0;
    for (const xm_pattern& p : patterns) cells += std::size_t{p.row_count} * header.channel_count;
    if (cells > largest_fixed_cells) {
        const fix_place whole{0, 0, fix_no_channel, fix_reason::module_too_large};
        if (fixes & fix_order) account.order.left.push_back(whole);
        if (fixes & fix_speed) account.speed.left.push_back(whole);
        out.assign(image.bytes, image.bytes + image.size);
        return;
    }
    std::vector<grid> grids = read_grids(image, header, patterns);
    const std::size_t stored = grids.size();
    // The instruments and samples, which only the octaves fix changes.
    std::vector<byte_patch> patches;
    if (fixes & fix_octaves)
        move_octaves(grids, header, image, find_instruments(image, header), instruments,
                     account.octaves, patches);

    song_walk walk;
    if (fixes & fix_order) {
        walk = walk_song(header, grids);
        account.order.left = walk.left;
        if (walk.pieces.size() > order_table_size) {
            account.order.left.push_back({0, 0, fix_no_channel, fix_reason::too_many_positions});
            walk.pieces.clear();
        }
        account.order.made = !walk.pieces.empty();
    }
    if (!account.order.made) {
        walk = plain_song(header, grids);
        if ((fixes & fix_speed) && walk.pieces.empty()) account.speed.left = walk.left;
    }
    bool speed = (fixes & fix_speed) && !walk.pieces.empty();
    const std::size_t order_copies =
        account.order.made ? played_copies(number_pieces(walk.pieces, walk.loop, grids), stored)
                           : 0;

    std::vector<bool> keep_whole(grids.size(), false);
    layout l;
    for (;;) {
        std::vector<piece> pieces = walk.pieces;
        std::size_t loop = walk.loop;
        unsigned cuts = 0;
        if (speed) pieces = cut_at_speeds(walk.pieces, loop, grids, header, keep_whole, cuts);
        if (pieces.size() > order_table_size) {
            account.speed.left.push_back({0, 0, fix_no_channel, fix_reason::too_many_positions});
            speed = false;
            pieces = walk.pieces;
            loop = walk.loop;
        }
        l = number_pieces(pieces, loop, grids);
        std::vector<bool> played(l.patterns.size(), false);
        for (std::uint8_t number : l.order) played[number] = true;
        std::vector<std::optional<running_speed>> plays_at(l.patterns.size());
        account.order.effects_removed = account.order.made ? remove_flow(l, played) : 0;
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
        for (const grid& g : grids) l.patterns.push_back({{}, g, true});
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
    write_module(image, header, l, patches, out, too_large);
    if (too_large) {
        (account.order.made ? account.order.left : account.speed.left)
            .push_back({0, 0, fix_no_channel, fix_reason::pattern_too_large});
        return original();
    }
    account.order.positions = static_cast<unsigned>(l.order.size());
    account.order.patterns = static_cast<unsigned>(l.patterns.size());
    account.order.copies = static_cast<unsigned>(order_copies);
    account.order.restart = static_cast<unsigned>(l.loop);
}
