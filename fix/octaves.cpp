#include "fix/octaves.hpp"

#include <algorithm>
#include <array>

#include "song/song_rules.hpp"

namespace {

// Each held cell's note and the instrument it sounds with: 0 for none, the
// instrument plus 1, or two_ways for a cell that plays with two.
constexpr std::uint16_t no_owner = 0;
constexpr std::uint16_t two_ways = 0xffff;

struct note_owners {
    std::vector<std::vector<std::uint16_t>> of;  // per pattern, per held cell
    // For each instrument, the first cell whose note it shares with another.
    std::array<std::optional<fix_place>, instrument_slots> shared;
};

constexpr bool is_note(std::uint8_t note) { return note >= 1 && note <= highest_note; }

// The instrument of every note: where the song plays it, the one the model
// says it sounds with, each time; where nothing plays it, its own, or the
// channel's last one before it in its pattern.
note_owners owners_of(const std::vector<grid>& grids, const played_song& song) {
    note_owners owners;
    owners.of.resize(grids.size());
    for (std::size_t n = 0; n < grids.size(); ++n)
        owners.of[n].assign(std::size_t{grids[n].data_rows} * grids[n].channels, no_owner);
    const auto share = [&](unsigned instrument, const fix_place& place) {
        if (instrument < instrument_slots && !owners.shared[instrument])
            owners.shared[instrument] = place;
    };
    for (const played_note& note : song.notes) {
        const played_row& row = song.rows[note.at];
        const grid& g = grids[row.pattern];
        std::uint16_t& owner =
            owners.of[row.pattern][std::size_t{row.row} * g.channels + note.channel];
        // A note the model cannot place is shared by whatever else plays it.
        const std::uint16_t code = note.instrument == unknown_instrument
                                       ? two_ways
                                       : static_cast<std::uint16_t>(note.instrument + 1);
        if (owner == no_owner || owner == code) {
            owner = code;
            continue;
        }
        const fix_place place{row.pattern, row.row, note.channel, fix_reason::instrument_inherited};
        if (code != two_ways) share(note.instrument, place);
        if (owner != two_ways) share(owner - 1u, place);
        owner = two_ways;
    }
    for (std::size_t n = 0; n < grids.size(); ++n) {
        const grid& g = grids[n];
        for (unsigned ch = 0; ch < g.channels; ++ch) {
            std::uint16_t last = no_owner;
            for (unsigned row = 0; row < g.data_rows; ++row) {
                const xm_cell& cell = g.at(row, ch);
                std::uint16_t& owner = owners.of[n][std::size_t{row} * g.channels + ch];
                if (owner == no_owner && is_note(cell.note))
                    owner =
                        cell.instrument ? static_cast<std::uint16_t>(cell.instrument + 1) : last;
                if (cell.instrument) last = static_cast<std::uint16_t>(cell.instrument + 1);
            }
        }
    }
    return owners;
}

// The notes of one instrument that reach the song text's channels, by
// note, and the lowest of its notes anywhere.
struct instrument_notes {
    note_counts song{};
    unsigned lowest = highest_note;
    bool above = false;  // a note above C-5 in channels 1 to 4
};

// Calls visit(cell, instrument, channel) for every held note with one instrument.
template <typename Visit>
void each_note(std::vector<grid>& grids, const note_owners& owners, Visit visit) {
    for (std::size_t n = 0; n < grids.size(); ++n) {
        grid& g = grids[n];
        for (std::size_t i = 0; i < g.cells.size(); ++i) {
            const std::uint16_t owner = owners.of[n][i];
            if (owner == no_owner || owner == two_ways || !is_note(g.cells[i].note)) continue;
            visit(g.cells[i], owner - 1u, static_cast<unsigned>(i % g.channels));
        }
    }
}

int relative_note(const module_image& image, const xm_instrument& where, unsigned sample) {
    const std::size_t at =
        where.sample_headers + sample * where.sample_header_length + sample_relative_note_offset;
    return static_cast<std::int8_t>(read_u8(image, at));
}

// Why an instrument cannot move so far, if it cannot.
std::optional<fix_reason> cannot_move(const module_image& image,
                                      const std::vector<xm_instrument>& found, unsigned instrument,
                                      unsigned octaves) {
    if (instrument > found.size() || found[instrument - 1].samples == 0 ||
        found[instrument - 1].header_length < instrument_sample_map_offset + sample_map_size ||
        found[instrument - 1].sample_header_length <= sample_relative_note_offset)
        return fix_reason::instrument_missing;
    const xm_instrument& where = found[instrument - 1];
    for (unsigned s = 0; s < where.samples; ++s) {
        const int relative = relative_note(image, where, s);
        if (relative + static_cast<int>(octaves * octave_notes) > highest_relative_note)
            return fix_reason::relative_note_too_high;
    }
    return std::nullopt;
}

// The samples sound as high as before from notes that many octaves lower:
// their relative notes go up, and the map from notes to samples moves down
// with the notes.
void patch_instrument(const module_image& image, const xm_instrument& where, unsigned octaves,
                      std::vector<byte_patch>& patches) {
    const std::size_t shift = octaves * octave_notes;
    const std::size_t map = where.start + instrument_sample_map_offset;
    for (std::size_t m = 0; m < sample_map_size; ++m)
        patches.push_back(
            {map + m, read_u8(image, map + std::min(m + shift, sample_map_size - 1))});
    for (unsigned s = 0; s < where.samples; ++s) {
        const std::size_t at =
            where.sample_headers + s * where.sample_header_length + sample_relative_note_offset;
        patches.push_back({at, static_cast<std::uint8_t>(relative_note(image, where, s) +
                                                         static_cast<int>(shift))});
    }
}

}  // namespace

void move_octaves(std::vector<grid>& grids, const module_image& image,
                  const std::vector<xm_instrument>& found, const std::vector<unsigned>& only,
                  const played_song& song, octaves_account& account,
                  std::vector<byte_patch>& patches, std::vector<bool>& moved) {
    // Only a note above C-5 in channels 1 to 4 gives an instrument to move.
    bool above = false;
    for (const grid& g : grids)
        for (unsigned row = 0; row < g.data_rows && !above; ++row)
            for (unsigned ch = 0; ch < g.channels && ch < song_channels; ++ch)
                above = above || (g.at(row, ch).note > highest_song_note &&
                                  g.at(row, ch).note <= highest_note);
    if (!above) return;
    const note_owners owners = owners_of(grids, song);
    // Only the melodic instruments reach channels 1 to 4 as notes.
    std::array<instrument_notes, first_drum_instrument> notes{};
    each_note(grids, owners, [&](const xm_cell& cell, unsigned instrument, unsigned ch) {
        if (instrument == 0 || instrument >= first_drum_instrument) return;
        instrument_notes& n = notes[instrument];
        n.lowest = std::min<unsigned>(n.lowest, cell.note);
        if (ch >= song_channels) return;
        ++n.song[cell.note];
        n.above = n.above || cell.note > highest_song_note;
    });

    std::array<unsigned, first_drum_instrument> octaves{};
    for (unsigned instrument = 1; instrument < first_drum_instrument; ++instrument) {
        const instrument_notes& n = notes[instrument];
        if (!n.above) continue;
        if (!only.empty() && std::find(only.begin(), only.end(), instrument) == only.end())
            continue;
        // Where the model cannot follow the song, or cannot say which
        // sample a note of the instrument sounds, its notes stay.
        const std::optional<fix_place> doubt = song.stopped ? song.stopped
                                               : song.doubts[instrument]
                                                   ? song.doubts[instrument]
                                                   : owners.shared[instrument];
        if (doubt) {
            account.left.push_back({instrument, doubt->reason});
            continue;
        }
        // As far down as keeps the most notes, and no further; no note may
        // go below the lowest, C-0.
        const unsigned best = best_octave_shift(n.song, (n.lowest - 1) / octave_notes).octaves;
        if (best == 0) continue;
        if (const std::optional<fix_reason> why = cannot_move(image, found, instrument, best)) {
            account.left.push_back({instrument, *why});
            continue;
        }
        octaves[instrument] = best;
        std::uint64_t total = 0;
        for (std::uint64_t count : n.song) total += count;
        account.moved.push_back(
            {instrument, best, total, kept_after_shift(n.song, 0), kept_after_shift(n.song, best)});
        patch_instrument(image, found[instrument - 1], best, patches);
    }
    account.made = !account.moved.empty();
    if (!account.made) return;
    for (std::size_t n = 0; n < grids.size(); ++n) {
        grid& g = grids[n];
        for (std::size_t i = 0; i < g.cells.size(); ++i) {
            const std::uint16_t owner = owners.of[n][i];
            xm_cell& cell = g.cells[i];
            if (owner == no_owner || owner == two_ways || !is_note(cell.note)) continue;
            const unsigned instrument = owner - 1u;
            if (instrument == 0 || instrument >= first_drum_instrument || octaves[instrument] == 0)
                continue;
            cell.note = static_cast<std::uint8_t>(cell.note - octaves[instrument] * octave_notes);
            moved[n] = true;
        }
    }
}
