// The tests' own model of the song text, worked out from a built module's
// cells independently of the converter: the initial volumes, the order
// list, and each block's speed, masks and row bytes; and the song text that
// the model gives, written out.
#pragma once

#include <algorithm>
#include <array>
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
    unsigned speed = 0;  // as computed, before the assembler keeps its low byte
    std::array<std::uint8_t, 4> masks{};
    std::vector<byte_row> rows;
};

struct model_song {
    std::array<std::uint8_t, 4> volumes{};
    std::vector<unsigned> orders;
    unsigned loop_position = 0;
    std::vector<model_block> blocks;
};

inline cell cell_at(const xm_builder::pattern& p, std::size_t row, std::size_t ch) {
    if (p.data.empty() || row >= p.content.size() || ch >= p.content[row].size()) return {};
    return p.content[row][ch];
}

inline model_song expected_song(const module& m) {
    model_song song;
    const std::size_t length = m.song_length.value_or(static_cast<std::uint16_t>(m.orders.size()));
    for (std::size_t i = 0; i < length; ++i) song.orders.push_back(m.orders[i]);
    song.loop_position = m.restart < length ? m.restart : 0;

    song.volumes = {15, 15, 15, 15};
    if (m.orders[0] < m.patterns.size() && m.patterns[m.orders[0]].rows > 0) {
        for (std::size_t ch = 0; ch < 4; ++ch) {
            unsigned v = cell_at(m.patterns[m.orders[0]], 0, ch).volume;
            if (v >= 0x10)
                song.volumes[ch] = static_cast<std::uint8_t>(std::min(15u, (v - 0x10) / 4));
        }
    }

    unsigned tempo = m.tempo, bpm = m.bpm;
    auto speed = [&] { return bpm == 0 ? 0u : tempo * 2500 / bpm / 7; };
    for (std::size_t n = 0; n < m.patterns.size(); ++n) {
        const auto& p = m.patterns[n];
        model_block block;
        block.number = static_cast<unsigned>(n);
        for (std::size_t row = 0; row < p.rows; ++row) {
            byte_row line(4, 0);
            std::uint8_t drum = 0;
            for (std::size_t ch = 0; ch < m.channels; ++ch) {
                cell c = cell_at(p, row, ch);
                if (c.instrument > 128) c.instrument = 0;  // names no instrument
                if (ch < 4 && block.masks[ch] == 0 && c.instrument >= 1 && c.instrument <= 8)
                    block.masks[ch] = static_cast<std::uint8_t>((1 << c.instrument) - 1);
                if (c.effect == 0x0f) (c.parameter < 32 ? tempo : bpm) = c.parameter;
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
