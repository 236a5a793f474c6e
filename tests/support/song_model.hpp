// The tests' own model of the song text, worked out from a built module's
// cells independently of the converter: the initial volumes, the order
// list, and each block's speed, masks and row bytes; and the song text that
// the model gives, written out.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/support/xm_builder.hpp"

namespace song_model {

using xm_builder::cell;
using xm_builder::module;

using byte_row = std::vector<std::uint8_t>;

struct model_block {
    unsigned number = 0;
    unsigned speed = 0;           // as computed, before the assembler keeps its low byte
    unsigned tempo = 0, bpm = 0;  // that give the speed
    unsigned speed_row = 0;       // of the pattern's last F effect, 0 when none
    std::array<std::uint8_t, 4> masks{};
    std::vector<byte_row> rows;
};

struct model_song {
    std::array<std::uint8_t, 4> volumes{};
    std::vector<unsigned> orders;
    unsigned loop_position = 0;
    std::vector<model_block> blocks;
};

// The cells of a pattern as its bytes hold them, row by row, decoded by
// XM's rule: a byte with the top bit set is a flag byte whose bits 0 to 4
// name the fields that follow; any other byte starts a cell of five. A
// field past the stated data reads as 0, and so does every later cell.
inline xm_builder::rows cells_of(const xm_builder::pattern& p, std::size_t channels) {
    const std::size_t end =
        std::min<std::size_t>(p.packed_size.value_or(p.data.size()), p.data.size());
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < end ? p.data[at++] : (at++, 0); };
    xm_builder::rows rows(p.rows, std::vector<cell>(channels));
    for (auto& row : rows)
        for (cell& c : row) {
            if (at >= end) return rows;
            std::uint8_t fields[5] = {};
            const std::uint8_t first = next();
            if (first & 0x80) {
                for (int i = 0; i < 5; ++i)
                    if (first & (1 << i)) fields[i] = next();
            } else {
                fields[0] = first;
                for (int i = 1; i < 5; ++i) fields[i] = next();
            }
            c = {fields[0], fields[1], fields[2], fields[3], fields[4]};
        }
    return rows;
}

inline model_song expected_song(const module& m) {
    model_song song;
    const std::size_t length = m.song_length.value_or(static_cast<std::uint16_t>(m.orders.size()));
    for (std::size_t i = 0; i < length; ++i) song.orders.push_back(m.orders[i]);
    song.loop_position = m.restart < length ? m.restart : 0;

    song.volumes = {15, 15, 15, 15};
    if (m.orders[0] < m.patterns.size() && m.patterns[m.orders[0]].rows > 0) {
        const xm_builder::rows first = cells_of(m.patterns[m.orders[0]], m.channels);
        for (std::size_t ch = 0; ch < 4; ++ch) {
            unsigned v = first[0][ch].volume;
            if (v >= 0x10)
                song.volumes[ch] = static_cast<std::uint8_t>(std::min(15u, (v - 0x10) / 4));
        }
    }

    unsigned tempo = m.tempo, bpm = m.bpm;
    auto speed = [&] { return bpm == 0 ? 0u : tempo * 2500 / bpm / 7; };
    for (std::size_t n = 0; n < m.patterns.size(); ++n) {
        const auto& p = m.patterns[n];
        const xm_builder::rows cells = cells_of(p, m.channels);
        model_block block;
        block.number = static_cast<unsigned>(n);
        for (std::size_t row = 0; row < p.rows; ++row) {
            byte_row line(4, 0);
            std::uint8_t drum = 0;
            for (std::size_t ch = 0; ch < m.channels; ++ch) {
                cell c = cells[row][ch];
                if (c.instrument > 128) c.instrument = 0;  // names no instrument
                if (ch < 4 && block.masks[ch] == 0 && c.instrument >= 1 && c.instrument <= 8)
                    block.masks[ch] = static_cast<std::uint8_t>((1 << c.instrument) - 1);
                if (c.effect == 0x0f) {
                    (c.parameter < 32 ? tempo : bpm) = c.parameter;
                    block.speed_row = static_cast<unsigned>(row);
                }
                if (ch < 4) {
                    if (c.note == 97)
                        line[ch] = 0x7a;
                    else if (c.instrument < 9 && c.note >= 1 && c.note <= 61)
                        line[ch] = static_cast<std::uint8_t>(c.note * 2);
                }
                if (c.instrument >= 9) drum = static_cast<std::uint8_t>(c.instrument + 120);
            }
            if (drum != 0) line.push_back(drum);
            block.rows.push_back(line);
        }
        for (auto& mask : block.masks)
            if (mask == 0) mask = 1;
        block.speed = speed();
        block.tempo = tempo;
        block.bpm = bpm;
        song.blocks.push_back(block);
    }
    std::set<unsigned> missing;
    for (unsigned number : song.orders)
        if (number >= m.patterns.size()) missing.insert(number);
    for (unsigned number : missing) {
        model_block block;
        block.number = number;
        block.speed = speed();
        block.masks = {1, 1, 1, 1};
        block.rows.assign(64, byte_row(4, 0));
        song.blocks.push_back(block);
    }
    return song;
}

// The cells of each stored pattern of the kept module, six a row: in
// channels 0 to 3 the kept notes with the instrument that the mask names
// (key offs bare), row 0 with the mask's instrument and, in the pattern
// played first, the initial volumes as 0x10 + 4 x volume; in channel 4 the
// row's drum with its note (C-4 where it has none 1 to 96) and F with the
// tempo; in channel 5 F with the BPM; the F effects in row 0 and in the
// row of the pattern's last F, where F can state them.
using kept_pattern = std::vector<std::vector<cell>>;

inline std::vector<kept_pattern> expected_kept(const module& m) {
    const model_song song = expected_song(m);
    std::vector<kept_pattern> kept;
    for (std::size_t n = 0; n < m.patterns.size(); ++n) {
        const auto& p = m.patterns[n];
        const model_block& block = song.blocks[n];
        const xm_builder::rows original = cells_of(p, m.channels);
        kept_pattern cells(p.rows, std::vector<cell>(6));
        for (std::size_t row = 0; row < p.rows; ++row) {
            auto& out = cells[row];
            for (std::size_t ch = 0; ch < 4 && ch < m.channels; ++ch) {
                const cell c = original[row][ch];
                const auto mask_instrument =
                    static_cast<std::uint8_t>(std::popcount(unsigned{block.masks[ch]}));
                if (c.note == 97)
                    out[ch].note = 97;
                else if (block.rows[row][ch] != 0) {
                    out[ch].note = c.note;
                    out[ch].instrument = mask_instrument;
                }
                if (row == 0) {
                    out[ch].instrument = mask_instrument;
                    if (n == m.orders[0] && c.volume >= 0x10)
                        out[ch].volume = static_cast<std::uint8_t>(0x10 + 4 * song.volumes[ch]);
                }
            }
            for (std::size_t ch = 0; ch < m.channels; ++ch) {
                const cell c = original[row][ch];
                if (c.instrument >= 9 && c.instrument <= 128) {
                    out[4].instrument = c.instrument;
                    out[4].note = c.note >= 1 && c.note <= 96 ? c.note : 49;
                }
            }
            if (row == 0 || row == block.speed_row) {
                if (block.tempo < 32)
                    out[4] = {out[4].note, out[4].instrument, 0, 0x0f,
                              static_cast<std::uint8_t>(block.tempo)};
                if (block.bpm >= 32 && block.bpm <= 255)
                    out[5] = {0, 0, 0, 0x0f, static_cast<std::uint8_t>(block.bpm)};
            }
        }
        kept.push_back(cells);
    }
    return kept;
}

// The kept module of a module, as the builder writes it: the same header
// but for six channels, and every kept cell of each stored pattern packed,
// an empty cell as the flag byte alone.
inline module kept_module_of(const module& m) {
    module kept = m;
    kept.channels = 6;
    kept.patterns.clear();
    for (const kept_pattern& cells : expected_kept(m))
        kept.patterns.push_back(xm_builder::make_pattern(6, cells));
    return kept;
}

// The song text of the model: the format written out, line by line.
inline std::string song_text_of(const model_song& song) {
    std::string text = "module\n\tdb ";
    char number[16];
    auto put = [&](unsigned value, bool first) {
        std::snprintf(number, sizeof number, "%s#%02x", first ? "" : ",", value);
        text += number;
    };
    for (unsigned ch = 0; ch < 4; ++ch) put(song.volumes[ch], ch == 0);
    text += "\n";
    for (std::size_t i = 0; i < song.orders.size(); ++i) {
        if (i == song.loop_position) text += ".loop\n";
        std::snprintf(number, sizeof number, "\tdw .p%02x\n", song.orders[i]);
        text += number;
    }
    text += "\tdw 0\n\tdw .loop\n";
    for (const model_block& block : song.blocks) {
        std::snprintf(number, sizeof number, ".p%02x\n\tdb ", block.number);
        text += number;
        put(block.speed, true);
        for (std::uint8_t mask : block.masks) put(mask, false);
        text += "\n";
        for (const byte_row& row : block.rows) {
            text += "\tdb ";
            for (std::size_t i = 0; i < row.size(); ++i) put(row[i], i == 0);
            text += "\n";
        }
        text += "\tdb #80\n";
    }
    return text;
}

}  // namespace song_model
