#include "fix/octaves.hpp"

#include <algorithm>
#include <array>
#include <bitset>

#include "song/song_rules.hpp"

namespace {

// Instruments by number, 0 for none.
using instrument_set = std::bitset<256>;

// The instruments that each channel may hold when a stored pattern starts,
// as the order list plays the patterns in turn (0: none yet). A note
// without an instrument plays the channel's last one.
std::vector<std::vector<instrument_set>> instruments_at_start(const std::vector<grid>& grids,
                                                              const xm_header& header) {
    const unsigned channels = header.channel_count;
    std::vector<std::vector<instrument_set>> at_start(grids.size(),
                                                      std::vector<instrument_set>(channels));
    std::vector<unsigned> last(channels, 0);
    for (std::size_t position = 0; position < order_positions(header); ++position) {
        const unsigned number = header.order_table[position];
        if (number >= grids.size()) continue;
        const grid& g = grids[number];
        for (unsigned ch = 0; ch < channels; ++ch) {
            at_start[number][ch].set(last[ch]);
            for (unsigned row = 0; row < g.rows; ++row)
                if (g.at(row, ch).instrument != no_instrument) last[ch] = g.at(row, ch).instrument;
        }
    }
    return at_start;
}

// Calls visit(cell, instruments, several, channel) for every note of every
// stored pattern, with the instruments it may play (its own, or those that
// the channel may hold) and whether they are more than one.
template <typename Visit>
void each_note(std::vector<grid>& grids, const std::vector<std::vector<instrument_set>>& at_start,
               Visit visit) {
    for (std::size_t number = 0; number < grids.size(); ++number) {
        grid& g = grids[number];
        for (unsigned ch = 0; ch < g.channels; ++ch) {
            instrument_set current = at_start[number][ch];
            bool several = current.count() > 1;
            for (unsigned row = 0; row < g.rows; ++row) {
                xm_cell& cell = g.at(row, ch);
                if (cell.instrument != no_instrument) {
                    current.reset();
                    current.set(cell.instrument);
                    several = false;
                }
                if (plays_note(cell.note) && cell.note <= highest_note)
                    visit(cell, current, several, ch);
            }
        }
    }
}

// The notes of one instrument that reach the song text's channels, by note,
// and the lowest of its notes anywhere.
struct instrument_notes {
    std::array<std::uint64_t, highest_note + 1> song{};
    unsigned lowest = highest_note;
    bool above = false;     // a note above C-5 in channels 1 to 4
    bool two_ways = false;  // a note that may be this instrument's or another's
};

std::uint64_t kept_at(const instrument_notes& notes, unsigned octaves) {
    std::uint64_t kept = 0;
    const unsigned shift = octaves * octave_notes;
    for (unsigned note = 1 + shift; note <= highest_song_note + shift && note <= highest_note;
         ++note)
        kept += notes.song[note];
    return kept;
}

}  // namespace

void move_octaves(std::vector<grid>& grids, const xm_header& header, const module_image& image,
                  const std::vector<xm_instrument>& found, const std::vector<unsigned>& only,
                  octaves_account& account, std::vector<byte_patch>& patches) {
    const auto at_start = instruments_at_start(grids, header);
    // Only the melodic instruments reach channels 1 to 4 as notes.
    std::array<instrument_notes, first_drum_instrument> notes{};
    each_note(grids, at_start,
              [&](const xm_cell& cell, const instrument_set& may, bool several, unsigned ch) {
                  for (unsigned instrument = 1; instrument < first_drum_instrument; ++instrument) {
                      if (!may.test(instrument)) continue;
                      instrument_notes& n = notes[instrument];
                      n.two_ways = n.two_ways || several;
                      n.lowest = std::min<unsigned>(n.lowest, cell.note);
                      if (ch >= song_channels) continue;
                      ++n.song[cell.note];
                      n.above = n.above || cell.note > highest_song_note;
                  }
              });

    std::array<unsigned, first_drum_instrument> octaves{};
    for (unsigned instrument = 1; instrument < first_drum_instrument; ++instrument) {
        const instrument_notes& n = notes[instrument];
        if (!n.above) continue;
        if (!only.empty() && std::find(only.begin(), only.end(), instrument) == only.end())
            continue;
        if (n.two_ways) {
            account.left.push_back({instrument, fix_reason::instrument_inherited});
            continue;
        }
        // As far down as keeps the most notes, and no further; no note may
        // go below the lowest, C-0.
        const unsigned deepest = (n.lowest - 1) / octave_notes;
        unsigned best = 0;
        for (unsigned k = 1; k <= deepest; ++k)
            if (kept_at(n, k) > kept_at(n, best)) best = k;
        if (best == 0) continue;
        if (instrument > found.size() || found[instrument - 1].samples == 0 ||
            found[instrument - 1].header_length < instrument_sample_map_offset + sample_map_size ||
            found[instrument - 1].sample_header_length <= sample_relative_note_offset) {
            account.left.push_back({instrument, fix_reason::instrument_missing});
            continue;
        }
        const xm_instrument& where = found[instrument - 1];
        bool fits = true;
        for (unsigned s = 0; s < where.samples; ++s) {
            const std::size_t at =
                where.sample_headers + s * where.sample_header_length + sample_relative_note_offset;
            const int relative = static_cast<std::int8_t>(read_u8(image, at));
            fits =
                fits && relative + static_cast<int>(best * octave_notes) <= highest_relative_note;
        }
        if (!fits) {
            account.left.push_back({instrument, fix_reason::relative_note_too_high});
            continue;
        }
        octaves[instrument] = best;
        std::uint64_t total = 0;
        for (std::uint64_t count : n.song) total += count;
        account.moved.push_back({instrument, best, total, kept_at(n, 0), kept_at(n, best)});

        // The samples sound as high as before from notes that many octaves
        // lower: their relative notes go up, and the map from notes to
        // samples moves down with the notes.
        const std::size_t shift = best * octave_notes;
        const std::size_t map = where.start + instrument_sample_map_offset;
        for (std::size_t m = 0; m < sample_map_size; ++m)
            patches.push_back(
                {map + m, read_u8(image, map + std::min(m + shift, sample_map_size - 1))});
        for (unsigned s = 0; s < where.samples; ++s) {
            const std::size_t at =
                where.sample_headers + s * where.sample_header_length + sample_relative_note_offset;
            patches.push_back(
                {at, static_cast<std::uint8_t>(static_cast<std::int8_t>(read_u8(image, at)) +
                                               static_cast<int>(shift))});
        }
    }
    each_note(
        grids, at_start, [&](xm_cell& cell, const instrument_set& may, bool several, unsigned) {
            if (several) return;
            for (unsigned instrument = 1; instrument < first_drum_instrument; ++instrument)
                if (may.test(instrument) && octaves[instrument] > 0)
                    cell.note =
                        static_cast<std::uint8_t>(cell.note - octaves[instrument] * octave_notes);
        });
    account.made = !account.moved.empty();
}
