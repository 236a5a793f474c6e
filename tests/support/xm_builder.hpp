// Writes XM module images in memory, so that each test states its module in
// a few lines. Only what the converter reads is filled in with care; the
// names and version are plausible constants. Instruments, when a module
// has them, hold one looped 8-bit sample each, so that players sound it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace xm_builder {

struct cell {
    std::uint8_t note = 0;
    std::uint8_t instrument = 0;
    std::uint8_t volume = 0;
    std::uint8_t effect = 0;
    std::uint8_t parameter = 0;
};

enum class packing { packed, unpacked };

using bytes = std::vector<std::uint8_t>;
using rows = std::vector<std::vector<cell>>;

struct pattern {
    std::uint16_t rows = 64;                   // the stated number of rows
    bytes data;                                // the packed pattern data
    std::uint32_t header_length = 9;           // usually 9; up to 1024 is padded out
    std::optional<std::uint16_t> packed_size;  // stated size; data.size() if unset
    xm_builder::rows content;                  // the rows data was made from, if any
};

// A sample after an instrument's first, with its own pitch.
struct extra_sample {
    std::vector<std::int8_t> data;
    std::int8_t relative_note = 0;
    std::int8_t finetune = 0;
};

// An instrument of one sample or more, 8-bit, each looped over its whole
// length; map gives the sample that each of the 96 notes plays.
struct instrument {
    std::vector<std::int8_t> sample;
    std::uint8_t volume = 64;
    std::int8_t relative_note = 0;
    std::int8_t finetune = 0;
    std::vector<extra_sample> more;
    std::array<std::uint8_t, 96> map{};
};

struct module {
    std::uint16_t channels = 4;
    std::uint16_t tempo = 6;
    std::uint16_t bpm = 125;
    std::uint16_t restart = 0;
    std::vector<std::uint8_t> orders = {0};
    std::optional<std::uint16_t> song_length;    // orders.size() if unset
    std::optional<std::uint16_t> pattern_count;  // patterns.size() if unset
    std::vector<pattern> patterns;
    std::vector<instrument> instruments;  // stored after the patterns
};

inline void put_u16(bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void put_u32(bytes& out, std::uint32_t value) {
    put_u16(out, static_cast<std::uint16_t>(value & 0xffff));
    put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

inline void put_text(bytes& out, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

// A packed cell carrying exactly its nonzero fields (flag byte 0x80 alone
// for an empty cell).
inline void put_packed(bytes& out, const cell& c) {
    const std::uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
    std::uint8_t flags = 0x80;
    for (int i = 0; i < 5; ++i)
        if (fields[i] != 0) flags |= static_cast<std::uint8_t>(1 << i);
    out.push_back(flags);
    for (std::uint8_t field : fields)
        if (field != 0) out.push_back(field);
}

inline void put_unpacked(bytes& out, const cell& c) {
    out.insert(out.end(), {c.note, c.instrument, c.volume, c.effect, c.parameter});
}

// Pattern data for the given rows; a row shorter than the channel count is
// filled up with empty cells.
inline bytes cells(std::uint16_t channels, const rows& content, packing how = packing::packed) {
    bytes out;
    for (const auto& row : content) {
        for (std::size_t ch = 0; ch < channels; ++ch) {
            cell c = ch < row.size() ? row[ch] : cell{};
            if (how == packing::packed)
                put_packed(out, c);
            else
                put_unpacked(out, c);
        }
    }
    return out;
}

inline pattern make_pattern(std::uint16_t channels, const rows& content,
                            packing how = packing::packed) {
    pattern p;
    p.rows = static_cast<std::uint16_t>(content.size());
    p.data = cells(channels, content, how);
    p.content = content;
    return p;
}

// An instrument as XM stores it: its header of 263 bytes (its map from
// notes to samples, no envelopes), a header of 40 bytes for each sample,
// then each sample's bytes as differences from the one before.
inline void put_sample_header(bytes& out, std::size_t length, std::uint8_t volume,
                              std::int8_t finetune, std::int8_t relative_note) {
    put_u32(out, static_cast<std::uint32_t>(length));
    put_u32(out, 0);                                   // loop start
    put_u32(out, static_cast<std::uint32_t>(length));  // loop length
    out.push_back(volume);
    out.push_back(static_cast<std::uint8_t>(finetune));
    out.push_back(1);     // forward loop, 8-bit
    out.push_back(0x80);  // panning
    out.push_back(static_cast<std::uint8_t>(relative_note));
    out.push_back(0);  // reserved
    for (int n = 0; n < 22; ++n) out.push_back(0);
}

inline void put_sample_data(bytes& out, const std::vector<std::int8_t>& sample) {
    std::int8_t last = 0;
    for (std::int8_t value : sample) {
        out.push_back(static_cast<std::uint8_t>(value - last));
        last = value;
    }
}

inline void put_instrument(bytes& out, const instrument& i) {
    put_u32(out, 263);
    for (int n = 0; n < 22; ++n) out.push_back(0);                // name
    out.push_back(0);                                             // type
    put_u16(out, static_cast<std::uint16_t>(1 + i.more.size()));  // samples
    put_u32(out, 40);                                             // sample header size
    out.insert(out.end(), i.map.begin(), i.map.end());
    for (int n = 0; n < 263 - 33 - 96; ++n) out.push_back(0);
    put_sample_header(out, i.sample.size(), i.volume, i.finetune, i.relative_note);
    for (const extra_sample& s : i.more)
        put_sample_header(out, s.data.size(), i.volume, s.finetune, s.relative_note);
    put_sample_data(out, i.sample);
    for (const extra_sample& s : i.more) put_sample_data(out, s.data);
}

inline bytes build(const module& m) {
    bytes out;
    put_text(out, "Extended Module: ", 17);
    put_text(out, "test module", 20);
    out.push_back(0x1a);
    put_text(out, "module builder", 20);
    put_u16(out, 0x0104);  // version
    put_u32(out, 276);     // header size
    put_u16(out, m.song_length.value_or(static_cast<std::uint16_t>(m.orders.size())));
    put_u16(out, m.restart);
    put_u16(out, m.channels);
    put_u16(out, m.pattern_count.value_or(static_cast<std::uint16_t>(m.patterns.size())));
    put_u16(out, static_cast<std::uint16_t>(m.instruments.size()));
    put_u16(out, 1);  // flags: linear frequency table
    put_u16(out, m.tempo);
    put_u16(out, m.bpm);
    for (std::size_t i = 0; i < 256; ++i) out.push_back(i < m.orders.size() ? m.orders[i] : 0);
    for (const pattern& p : m.patterns) {
        put_u32(out, p.header_length);
        out.push_back(0);  // packing type
        put_u16(out, p.rows);
        put_u16(out, p.packed_size.value_or(static_cast<std::uint16_t>(p.data.size())));
        // A stated length past any sensible header is a lie under test:
        // nothing is padded for it.
        if (p.header_length <= 1024)
            for (std::uint32_t i = 9; i < p.header_length; ++i) out.push_back(0);
        out.insert(out.end(), p.data.begin(), p.data.end());
    }
    for (const instrument& i : m.instruments) put_instrument(out, i);
    return out;
}

// A module of random cells, the same for the same seed: 4 to 8 channels,
// up to 4 patterns of up to 40 rows, packed or unpacked, with notes past
// key off, drum instruments and bytes above 128, volume bytes, F and other
// effects, orders that name missing patterns, a restart position that may
// lie past the song, and now and then a header tempo or BPM that no F
// effect can state.
inline module random_module(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    auto byte_below = [&below](unsigned n) { return static_cast<std::uint8_t>(below(n)); };
    module m;
    m.channels = static_cast<std::uint16_t>(4 + below(5));
    m.tempo = static_cast<std::uint16_t>(below(8) == 0 ? 32 + below(40) : 1 + below(31));
    m.bpm = static_cast<std::uint16_t>(below(8) == 0 ? 256 + below(100) : 32 + below(224));
    const unsigned patterns = below(5);
    m.orders.clear();
    for (unsigned i = 0, n = 1 + below(6); i < n; ++i) m.orders.push_back(byte_below(patterns + 2));
    m.restart = static_cast<std::uint16_t>(below(static_cast<unsigned>(m.orders.size()) + 2));
    for (unsigned p = 0; p < patterns; ++p) {
        rows content(below(41));
        for (auto& row : content) {
            row.resize(m.channels);
            for (cell& c : row) {
                if (below(3) != 0) continue;
                const unsigned note = below(10);
                c.note = note < 6    ? byte_below(97)
                         : note < 8  ? 97
                         : note == 8 ? 0
                                     : byte_below(256);
                const unsigned instrument = below(10);
                c.instrument = instrument < 5   ? byte_below(9)
                               : instrument < 8 ? static_cast<std::uint8_t>(9 + below(120))
                               : instrument < 9 ? 0
                                                : byte_below(256);
                c.volume = below(3) == 0 ? byte_below(256) : 0;
                const unsigned effect = below(6);
                if (effect == 0) {
                    c.effect = 0x0f;
                    c.parameter = byte_below(256);
                } else if (effect == 1) {
                    c.effect = byte_below(36);
                    c.parameter = byte_below(256);
                }
            }
        }
        m.patterns.push_back(
            make_pattern(m.channels, content, below(2) == 0 ? packing::packed : packing::unpacked));
    }
    return m;
}

// Writes a built module to a file, for the generators of the demo, the
// fuzzer's seeds and the benchmark modules. False when any step fails.
inline bool write_file(const char* path, const bytes& data) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace xm_builder
