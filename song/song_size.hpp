// What the song text costs once assembled, and where a musician can save:
// blocks that no order position plays, and played blocks whose bytes repeat
// an earlier played block's. The compact song text leaves both out.
//
// The song text's bytes: 4 initial volumes, a word per order position, the
// zero word and the loop word; then per block its speed (one byte, however
// large the value; the assembler keeps its low byte), 4 masks, 4 note bytes
// per row and a fifth for a drum, and the end-of-pattern marker. Labels take
// no bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "song/loss_report.hpp"
#include "song/sink.hpp"

inline constexpr std::uint64_t head_fixed_bytes = song_channels + 2 + 2;  // volumes, 0, loop
inline constexpr std::uint64_t order_entry_bytes = 2;
inline constexpr std::uint64_t block_fixed_bytes = 1 + song_channels + 1;  // speed, masks, end

// A block's bytes as they are measured, row by row: their count and a hash
// (FNV-1a), so that blocks are compared without being held.
struct block_measure {
    std::uint64_t bytes = 0;
    std::uint64_t hash = 0xcbf29ce484222325u;
};

inline void measure_byte(block_measure& measure, unsigned byte) {
    measure.hash = (measure.hash ^ (byte & 0xffu)) * 0x100000001b3u;
    ++measure.bytes;
}

void measure_block_head(block_measure& measure, std::int32_t speed,
                        const std::array<unsigned, song_channels>& masks);
void measure_row(block_measure& measure, const std::array<unsigned, song_channels>& notes,
                 unsigned drum);
inline void measure_block_end(block_measure& measure) { measure_byte(measure, end_of_pattern); }

// The bytes of one block, once assembled, made as the song text makes them.
std::string block_bytes(const module_image& image, const xm_header& header,
                        const block_report& block);

// Sets every block's same_as and compact_as and the report's sizes, from
// the blocks' measures (in the order of report.blocks). Blocks whose
// measures agree are compared byte for byte.
void finish_song_size(loss_report& report, const std::vector<block_measure>& measures,
                      const module_image& image, const xm_header& header);

// A block that a played block repeats: compact_as names the first played
// block with the same bytes, which the compact song text plays in its place.
struct repeated_block {
    std::size_t number = 0;
    std::size_t same_as = 0;
    std::uint64_t bytes = 0;
};

// The two ways to save, as the report words them.
struct song_savings {
    std::vector<std::size_t> never_played;  // pattern numbers, in the song text's order
    std::uint64_t never_played_bytes = 0;
    std::vector<repeated_block> repeated;
};

song_savings savings_of(const loss_report& report);

// Writes the compact song text: the song text with the blocks that no
// order position plays left out, and each played block that repeats an
// earlier played block left out and named by that block in the order list.
// Its messages are the song text's, and are not printed again.
// scans, when given, is the first pass that writing the song text made.
void write_compact_song_text(song_sink& sink, const module_image& image, const xm_header& header,
                             const loss_report& report, const pattern_scans* scans = nullptr);
