#include "fix/song_walk.hpp"

#include <algorithm>

#include "song/song_rules.hpp"

namespace {

// More cells than this in one walk (rows played times channels) is a song
// the fix leaves alone.
constexpr std::size_t longest_walk = std::size_t{1} << 26;
constexpr unsigned highest_break_row = 63;  // Dxx past it breaks to row 0

}  // namespace

// Plays the song as FastTracker 2 does, and libopenmpt after it: the
// effects of a row take effect at its end, in channel order. Bxx goes to
// position xx at row 0; Dxx to the next position at row xx (decimal);
// E60 marks a channel's loop start and E6x goes back to it x times. The
// row that the next position starts at is kept after a loop, so that a
// pattern after a loop starts at the loop's first row. The song ends when
// it comes back to a row that it has played, outside a loop: there it
// loops.
song_walk walk_song(const xm_header& header, const std::vector<grid>& grids) {
    song_walk walk;
    const unsigned positions = static_cast<unsigned>(order_positions(header));
    const auto stored = [&](unsigned position) {
        return header.order_table[position] < header.pattern_count;
    };
    auto refuse = [&](unsigned pattern, unsigned row, unsigned channel, fix_reason reason) {
        walk.left.push_back({pattern, row, channel, reason});
        walk.pieces.clear();
        return walk;
    };
    // The first stored position from position on, wrapping to the restart.
    auto stored_from = [&](unsigned position) -> std::optional<unsigned> {
        for (unsigned tries = 0; tries <= positions; ++tries) {
            if (position >= positions) position = loop_position(header);
            if (stored(position)) return position;
            ++position;
        }
        return std::nullopt;
    };
    std::optional<unsigned> start = stored_from(0);
    if (!start) return refuse(0, 0, fix_no_channel, fix_reason::no_stored_pattern);

    const unsigned channels = header.channel_count;
    std::vector<unsigned> loop_start(channels, 0), loop_count(channels, 0);
    std::vector<bool> start_here(channels, true);  // the loop start was set in this pattern
    // For each position, each row's place in the walk, once it is played.
    constexpr std::size_t not_yet = static_cast<std::size_t>(-1);
    std::vector<std::vector<std::size_t>> visited(positions);
    std::vector<std::pair<unsigned, unsigned>> played;
    unsigned position = *start, row = 0, break_row = 0;
    std::size_t loop_row = 0;
    for (;;) {
        const bool in_loop =
            std::any_of(loop_count.begin(), loop_count.end(), [](unsigned n) { return n > 0; });
        const unsigned number = header.order_table[position];
        const grid& g = grids[number];
        if (g.rows == 0) return refuse(number, 0, fix_no_channel, fix_reason::empty_pattern);
        if (!in_loop) {
            std::vector<std::size_t>& rows = visited[position];
            if (rows.empty()) rows.assign(g.rows, not_yet);
            if (rows[row] != not_yet) {
                loop_row = rows[row];
                break;
            }
            rows[row] = played.size();
        }
        if (played.size() * channels >= longest_walk)
            return refuse(header.order_table[position], row, fix_no_channel,
                          fix_reason::song_too_long);
        played.emplace_back(position, row);

        bool jump = false, loop_jump = false, flow = false, delay = false;
        int target = -1;
        for (unsigned ch = 0; ch < channels; ++ch) {
            const xm_cell& cell = g.at(row, ch);
            flow = flow || is_flow(cell);
            delay = delay || is_delay(cell);
            if (cell.effect == effect_position_jump) {
                if (cell.parameter >= positions)
                    return refuse(number, row, ch, fix_reason::jump_past_song);
                target = cell.parameter;
                break_row = 0;
                jump = true;
            } else if (cell.effect == effect_pattern_break) {
                const unsigned tens = cell.parameter >> 4, units = cell.parameter & 0x0f;
                if (tens > 9 || units > 9)
                    return refuse(number, row, ch, fix_reason::unusual_break);
                const unsigned to = tens * 10 + units;
                break_row = to > highest_break_row ? 0 : to;
                jump = true;
            } else if (is_loop(cell)) {
                const unsigned times = cell.parameter & 0x0f;
                if (times == 0) {
                    loop_start[ch] = row;
                    start_here[ch] = true;
                    continue;
                }
                if (!start_here[ch] && loop_start[ch] != 0)
                    return refuse(number, row, ch, fix_reason::loop_start_elsewhere);
                for (unsigned other = 0; other < channels; ++other)
                    if (other != ch && loop_count[other] > 0)
                        return refuse(number, row, ch, fix_reason::loop_in_two_channels);
                if (loop_count[ch] == 0) {
                    loop_count[ch] = times;
                } else if (--loop_count[ch] == 0) {
                    continue;
                }
                break_row = loop_start[ch];
                loop_jump = true;
            }
        }
        if (flow && delay)
            return refuse(number, row, fix_no_channel, fix_reason::pattern_delay_with_flow);
        if (jump && (loop_jump || in_loop))
            return refuse(number, row, fix_no_channel, fix_reason::jump_inside_loop);

        unsigned next = loop_jump ? break_row : row + 1;
        if (jump || next >= g.rows) {
            next = break_row;
            break_row = 0;
            std::optional<unsigned> to = stored_from(jump && target >= 0 ? target : position + 1);
            if (!to) return refuse(number, row, fix_no_channel, fix_reason::no_stored_pattern);
            position = *to;
            std::fill(start_here.begin(), start_here.end(), false);
            if (next >= grids[header.order_table[position]].rows)
                return refuse(number, row, fix_no_channel, fix_reason::break_past_rows);
        }
        row = next;
    }

    // The rows played, as pieces of patterns; the row the song loops to
    // starts a piece.
    for (std::size_t i = 0; i < played.size(); ++i) {
        const auto [at, r] = played[i];
        const unsigned number = header.order_table[at];
        if (i == loop_row) walk.loop = walk.pieces.size();
        piece* last = walk.pieces.empty() ? nullptr : &walk.pieces.back();
        if (last && i != loop_row && last->pattern == number && played[i - 1].first == at &&
            last->last + 1 == r)
            last->last = r;
        else
            walk.pieces.push_back({number, r, r});
    }
    return walk;
}

// The song in its plain order, when it has no flow effects in the rows it
// plays and names only stored patterns.
song_walk plain_song(const xm_header& header, const std::vector<grid>& grids) {
    song_walk walk;
    for (std::size_t position = 0; position < order_positions(header); ++position) {
        const unsigned number = header.order_table[position];
        if (number >= header.pattern_count) {
            walk.left.push_back({number, 0, fix_no_channel, fix_reason::order_not_plain});
            walk.pieces.clear();
            return walk;
        }
        const grid& g = grids[number];
        if (g.rows == 0) {
            walk.left.push_back({number, 0, fix_no_channel, fix_reason::empty_pattern});
            walk.pieces.clear();
            return walk;
        }
        for (unsigned row = 0; row < g.rows; ++row)
            for (unsigned ch = 0; ch < g.channels; ++ch)
                if (is_flow(g.at(row, ch))) {
                    walk.left.push_back({number, row, ch, fix_reason::order_not_plain});
                    walk.pieces.clear();
                    return walk;
                }
        walk.pieces.push_back({number, 0, g.rows - 1});
    }
    walk.loop = loop_position(header);
    return walk;
}
