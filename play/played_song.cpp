#include "play/played_song.hpp"

#include <algorithm>
#include <array>

namespace {

// More than this much work in one walk (a row's channels for each row that
// holds cells, one for each empty row) is a song the model gives up on.
constexpr std::size_t longest_walk = std::size_t{1} << 26;

// Instruments 0 to 255, as a set: most often one, which is kept apart so
// that the walk of a song of known instruments does no more than compare.
class instrument_set {
   public:
    void set(unsigned i) {
        one_ = empty() ? static_cast<int>(i) : one_ == static_cast<int>(i) ? one_ : many;
        words_[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
    bool test(unsigned i) const { return (words_[i >> 6] >> (i & 63)) & 1; }
    bool empty() const { return one_ == none; }
    bool single() const { return one_ >= 0; }
    unsigned first() const { return one_ >= 0 ? static_cast<unsigned>(one_) : 0; }
    instrument_set operator|(const instrument_set& other) const {
        if (other.empty() || (single() && one_ == other.one_)) return *this;
        if (empty()) return other;
        instrument_set joined;
        for (std::size_t w = 0; w < words_.size(); ++w)
            joined.words_[w] = words_[w] | other.words_[w];
        joined.one_ = many;
        return joined;
    }
    bool operator==(const instrument_set& other) const {
        return one_ == other.one_ && words_ == other.words_;
    }

   private:
    static constexpr int none = -1, many = -2;
    std::array<std::uint64_t, instrument_slots / 64> words_{};
    int one_ = none;
};

instrument_set only(unsigned instrument) {
    instrument_set set;
    set.set(instrument);
    return set;
}

// What a channel holds as the song plays: the instruments that may be in
// force, whose sample may sound, and with which the last note number was
// played (a retrigger plays it again); one of each where the model knows.
struct channel_notes {
    instrument_set force = only(0);
    instrument_set sounding = only(0);
    instrument_set last_note = only(0);
    bool alone = false;  // an instrument was given without a note since the last note
};

struct note_walk {
    played_song& song;
    const std::vector<instrument_pitch>& instruments;
    std::vector<channel_notes> channels;

    void doubt(const instrument_set& set, const fix_place& place) {
        if (set.empty() || (set.single() && set.first() == 0)) return;
        for (unsigned i = 1; i < instrument_slots; ++i)
            if (set.test(i) && !song.doubts[i]) song.doubts[i] = place;
    }

    // A note played where the model cannot say with which sample.
    void unknown(std::uint32_t at, unsigned channel) {
        song.notes.push_back({at, static_cast<std::uint16_t>(channel), unknown_instrument});
    }

    // Whether the note sounds within the range with each instrument it may
    // play (one that the module does not hold plays nothing).
    bool in_range(unsigned note, const instrument_set& may) const {
        const auto fits = [&](unsigned i) {
            if (i == 0 || i > instruments.size()) return true;
            const instrument_pitch& p = instruments[i - 1];
            return !p.samples || (static_cast<int>(note) + p.lowest >= 1 &&
                                  static_cast<int>(note) + p.highest <= highest_sounding_note);
        };
        if (may.single()) return fits(may.first());
        for (unsigned i = 1; i < instrument_slots; ++i)
            if (may.test(i) && !fits(i)) return false;
        return true;
    }

    // Most notes of a song: played with their own instrument, or with the
    // one in force in a channel whose instrument and sample are known, and
    // within the range. True when the cell was one.
    bool plain_note(const xm_cell& cell, unsigned channel, std::uint32_t at, channel_notes& ch) {
        if (cell.note < 1 || cell.note > highest_note || is_tone_portamento(cell) ||
            is_note_delay(cell))
            return false;
        unsigned instrument = cell.instrument;
        if (instrument == 0) {
            if (ch.alone || !ch.force.single() || !(ch.force == ch.sounding) ||
                !(ch.force == ch.last_note))
                return false;
            instrument = ch.force.first();
        } else if (instrument > instruments.size() || !instruments[instrument - 1].samples) {
            return false;
        }
        if (!in_range(cell.note, only(instrument))) return false;
        song.notes.push_back(
            {at, static_cast<std::uint16_t>(channel), static_cast<std::uint8_t>(instrument)});
        if (cell.instrument != 0 && !(ch.force.single() && ch.force.first() == instrument &&
                                      ch.force == ch.sounding && ch.force == ch.last_note)) {
            const instrument_set one = only(instrument);
            ch = {one, one, one, false};
        }
        ch.alone = false;
        return true;
    }

    // What one cell does to its channel's instrument and sample, by the
    // rules of play/tracker_rules.hpp.
    void play(const xm_cell& cell, unsigned channel, std::uint32_t at, const played_row& row) {
        channel_notes& ch = channels[channel];
        if (plain_note(cell, channel, at, ch)) return;
        const fix_place here{row.pattern, row.row, channel, fix_reason::sample_not_known};
        const bool note = cell.note >= 1 && cell.note <= highest_note;
        const instrument_set given = cell.instrument ? only(cell.instrument) : instrument_set{};
        const bool known_instrument =
            cell.instrument == 0 ||
            (cell.instrument <= instruments.size() && instruments[cell.instrument - 1].samples);
        const bool delayed = is_note_delay(cell);
        const bool never = delayed && effect_value(cell) >= static_cast<unsigned>(row.speed.tempo);
        if (!known_instrument || never || cell.note > key_off_note) {
            // The players differ on what such a cell does to the channel.
            const instrument_set all = ch.force | ch.sounding | ch.last_note | given;
            doubt(all, here);
            if (note) unknown(at, channel);
            ch = {all, all, all, false};
            return;
        }
        if (note && !in_range(cell.note, cell.instrument ? given : ch.force)) {
            // A note that sounds past the range: players differ on it.
            const instrument_set all = ch.force | ch.sounding | ch.last_note | given;
            doubt(all, {row.pattern, row.row, channel, fix_reason::note_out_of_range});
            unknown(at, channel);
            ch = {all, all, all, false};
            return;
        }
        if (note && is_tone_portamento(cell)) {
            // A slide toward the note at the pitch of the sample that sounds.
            const instrument_set involved = ch.sounding | ch.force | given;
            if (involved.single() && involved.first() != 0)
                song.notes.push_back({at, static_cast<std::uint16_t>(channel),
                                      static_cast<std::uint8_t>(involved.first())});
            else
                doubt(involved,
                      {row.pattern, row.row, channel, fix_reason::portamento_across_instruments}),
                    unknown(at, channel);
            if (cell.instrument) ch.force = involved;
            return;
        }
        if (note) {
            instrument_set force = cell.instrument ? given : ch.force;
            // An instrument given alone, then a note without one: players
            // pair the note with the new sample in different ways.
            if (!cell.instrument && ch.alone && ch.force != ch.sounding) {
                force = ch.force | ch.sounding;
                doubt(force, here);
            }
            if (force.single())
                song.notes.push_back({at, static_cast<std::uint16_t>(channel),
                                      static_cast<std::uint8_t>(force.first())});
            else
                doubt(force, here), unknown(at, channel);
            ch = {force, force, force, false};
            return;
        }
        // No note played (or a key off): an instrument is taken alone.
        if (cell.instrument) ch.force = given, ch.alone = true;
        if (is_tone_portamento(cell)) {
            // A slide toward the last target, which players work out anew
            // with the sample in force.
            const instrument_set involved = ch.force | ch.sounding | ch.last_note;
            if (!involved.single())
                doubt(involved,
                      {row.pattern, row.row, channel, fix_reason::portamento_across_instruments});
        }
        if (is_retrigger(cell) || delayed) {
            // The last note again, with the instrument in force.
            const instrument_set involved = ch.force | ch.sounding | ch.last_note;
            if (!involved.single()) {
                doubt(involved, here);
                ch = {involved, involved, involved, false};
            }
        }
    }
};

// The tracker's speed after a row's F effects.
running_speed row_speed(const grid& g, unsigned row, running_speed speed) {
    if (g.row_empty(row)) return speed;
    for (unsigned ch = 0; ch < g.channels; ++ch) apply_tracker_speed_effect(g.at(row, ch), speed);
    return speed;
}

// The order list straight through, every stored position's pattern whole.
played_song play_order_list(const xm_header& header, const std::vector<grid>& grids) {
    played_song song;
    const auto positions = static_cast<unsigned>(order_positions(header));
    const unsigned restart = loop_position(header);
    running_speed speed{header.tempo, header.bpm};
    for (unsigned position = 0; position < positions; ++position) {
        const unsigned number = header.order_table[position];
        if (number >= grids.size()) continue;  // not stored: skipped, as libopenmpt does
        if (position == restart) song.loop = song.rows.size();
        const grid& g = grids[number];
        for (unsigned row = 0; row < g.rows; ++row) {
            speed = row_speed(g, row, speed);
            song.rows.push_back({static_cast<std::uint16_t>(position),
                                 static_cast<std::uint16_t>(number),
                                 static_cast<std::uint16_t>(row), speed});
        }
    }
    return song;
}

// A channel's pattern loop.
struct channel_loop {
    unsigned start = 0;
    unsigned count = 0;
    bool start_here = true;  // the start was set in the pattern being played
    int end_row = -1;        // the row of the E6x that loops back to start, once met
};

}  // namespace

std::vector<instrument_pitch> instrument_pitches(const module_image& image,
                                                 const std::vector<xm_instrument>& found) {
    std::vector<instrument_pitch> pitches;
    for (const xm_instrument& where : found) {
        instrument_pitch p;
        if (where.sample_header_length > sample_relative_note_offset) {
            for (unsigned s = 0; s < where.samples; ++s) {
                const int relative = static_cast<std::int8_t>(
                    read_u8(image, where.sample_headers + s * where.sample_header_length +
                                       sample_relative_note_offset));
                p.lowest = p.samples ? std::min(p.lowest, relative) : relative;
                p.highest = p.samples ? std::max(p.highest, relative) : relative;
                p.samples = true;
            }
        }
        pitches.push_back(p);
    }
    return pitches;
}

// Plays the song as FastTracker 2 does, and libopenmpt after it: the flow
// effects of a row take effect at its end, in channel order. Bxx goes to
// position xx at row 0; Dxx to the next position at row xx (decimal); E60
// marks a channel's loop start and E6x goes back to it x times. The song
// ends when it comes back to a row that it has played, outside a loop:
// there it loops.
played_song play_song(const xm_header& header, const std::vector<grid>& grids, walk_kind kind,
                      const std::vector<instrument_pitch>& instruments) {
    if (kind == walk_kind::order_list) return play_order_list(header, grids);
    played_song song;
    const auto positions = static_cast<unsigned>(order_positions(header));
    const unsigned restart = loop_position(header);
    const auto stored = [&](unsigned position) {
        return header.order_table[position] < grids.size();
    };
    const auto stop = [&](unsigned pattern, unsigned row, unsigned channel, fix_reason reason) {
        song.stopped = fix_place{pattern, row, channel, reason};
        song.loop.reset();
        return song;
    };
    // The first stored position from position on: positions that name no
    // stored pattern are skipped, and past the last position the song wraps
    // to the restart position. Where the restart position names no stored
    // pattern, libopenmpt ends the song in some cases and skips it in
    // others; the model stops there.
    bool restart_missing = false;
    const auto stored_from = [&](unsigned position) -> std::optional<unsigned> {
        for (bool wrapped = false;; ++position) {
            if (position >= positions) {
                if (wrapped) return std::nullopt;
                wrapped = true;
                position = restart;
                if (!stored(position)) {
                    restart_missing = true;
                    return std::nullopt;
                }
            }
            if (stored(position)) return position;
        }
    };
    const std::optional<unsigned> start = stored_from(0);
    if (!start) return stop(0, 0, fix_no_channel, fix_reason::no_stored_pattern);

    const unsigned channels = header.channel_count;
    note_walk notes{song, instruments, std::vector<channel_notes>(channels)};
    std::vector<channel_loop> loops(channels);
    unsigned looping = 0;  // channels whose loop is repeating
    // For each position, each row's place in the walk, once it is played.
    constexpr std::size_t not_yet = static_cast<std::size_t>(-1);
    std::vector<std::vector<std::size_t>> visited(positions);
    running_speed speed{header.tempo, header.bpm};
    unsigned position = *start, row = 0, break_to = 0;
    std::size_t work = 0;
    for (;;) {
        const bool in_loop = looping > 0;
        const unsigned number = header.order_table[position];
        const grid& g = grids[number];
        if (g.rows == 0) return stop(number, 0, fix_no_channel, fix_reason::empty_pattern);
        if (!in_loop) {
            std::vector<std::size_t>& rows = visited[position];
            if (rows.empty()) rows.assign(g.rows, not_yet);
            if (rows[row] != not_yet) {
                song.loop = rows[row];
                return song;
            }
            rows[row] = song.rows.size();
        }
        work += g.row_empty(row) ? 1 : channels;
        if (work >= longest_walk)
            return stop(number, row, fix_no_channel, fix_reason::song_too_long);
        speed = row_speed(g, row, speed);
        const auto at = static_cast<std::uint32_t>(song.rows.size());
        song.rows.push_back({static_cast<std::uint16_t>(position),
                             static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(row),
                             speed});

        bool jump = false, loop_jump = false, flow = false, delay = false;
        int target = -1;
        for (unsigned ch = 0; ch < channels && !g.row_empty(row); ++ch) {
            const xm_cell& cell = g.at(row, ch);
            if ((cell.note | cell.instrument | cell.volume | cell.effect | cell.parameter) == 0)
                continue;
            notes.play(cell, ch, at, song.rows.back());
            flow = flow || is_flow(cell);
            delay = delay || is_delay(cell);
            channel_loop& loop = loops[ch];
            if (is_jump(cell)) {
                if (cell.parameter >= positions)
                    return stop(number, row, ch, fix_reason::jump_past_song);
                target = cell.parameter;
                break_to = 0;
                jump = true;
            } else if (is_break(cell)) {
                break_to = break_row(cell);
                jump = true;
            } else if (is_loop(cell)) {
                if (loop_times(cell) == 0) {
                    loop.start = row;
                    loop.start_here = true;
                    loop.end_row = -1;
                    continue;
                }
                if (!loop.start_here && loop.start != 0)
                    return stop(number, row, ch, fix_reason::loop_start_elsewhere);
                if (loop.end_row >= 0 && loop.end_row != static_cast<int>(row))
                    return stop(number, row, ch, fix_reason::two_loops_in_channel);
                loop.end_row = static_cast<int>(row);
                if (looping > (loop.count > 0 ? 1u : 0u))
                    return stop(number, row, ch, fix_reason::loop_in_two_channels);
                if (loop.count == 0) {
                    loop.count = loop_times(cell);
                    ++looping;
                } else if (--loop.count == 0) {
                    --looping;
                    continue;
                }
                break_to = loop.start;
                loop_jump = true;
            }
        }
        if (flow && delay)
            return stop(number, row, fix_no_channel, fix_reason::pattern_delay_with_flow);
        if (jump && (loop_jump || in_loop))
            return stop(number, row, fix_no_channel, fix_reason::jump_inside_loop);

        unsigned next = loop_jump ? break_to : row + 1;
        if (jump || next >= g.rows) {
            next = break_to;
            break_to = 0;
            const std::optional<unsigned> to =
                stored_from(jump && target >= 0 ? static_cast<unsigned>(target) : position + 1);
            if (!to)
                return stop(number, row, fix_no_channel,
                            restart_missing ? fix_reason::restart_not_stored
                                            : fix_reason::no_stored_pattern);
            position = *to;
            for (channel_loop& loop : loops) {
                loop.start_here = false;
                loop.end_row = -1;
            }
            if (next >= grids[header.order_table[position]].rows) next = 0;
        } else if (loop_jump && !loop_row_carries_over) {
            break_to = 0;
        }
        row = next;
    }
}
