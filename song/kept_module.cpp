#include "song/kept_module.hpp"

#include <bit>

#include "song/pattern_pass.hpp"

namespace {

// F effects state the tempo below 32 and the BPM from 32 to 255; anything
// else can only come from the header, and is left to it.
constexpr bool tempo_by_effect(std::int32_t tempo) {
    return tempo >= 0 && tempo < first_bpm_parameter;
}
constexpr bool bpm_by_effect(std::int32_t bpm) { return bpm >= first_bpm_parameter && bpm <= 0xff; }

struct kept_block {
    std::array<std::uint8_t, song_channels> instruments{};
    running_speed speed;        // in force after the pattern
    unsigned speed_row = 0;     // of the pattern's last F effect
    bool first_played = false;  // the pattern at order position 0
};

std::array<xm_cell, kept_channels> kept_row(const song_row& row, unsigned row_number,
                                            const kept_block& block) {
    std::array<xm_cell, kept_channels> cells{};
    for (unsigned ch = 0; ch < song_channels; ++ch) {
        xm_cell& kept = cells[ch];
        const xm_cell& cell = row.cells[ch];
        if (cell.note == key_off_note) {
            kept.note = key_off_note;
        } else if (row.notes[ch] != 0) {
            kept.note = cell.note;
            kept.instrument = block.instruments[ch];
        }
        if (row_number == 0) {
            kept.instrument = block.instruments[ch];
            if (block.first_played && has_volume(cell.volume))
                kept.volume =
                    static_cast<std::uint8_t>(set_volume_first + 4 * initial_volume(cell.volume));
        }
    }
    xm_cell& drum = cells[kept_drum_channel];
    if (row.drum != 0) {
        drum.instrument = static_cast<std::uint8_t>(row.drum - drum_byte_offset);
        const bool note = row.drum_note >= 1 && row.drum_note <= highest_note;
        drum.note = note ? row.drum_note : kept_drum_note;
    }
    if (row_number == 0 || row_number == block.speed_row) {
        if (tempo_by_effect(block.speed.tempo)) {
            drum.effect = effect_set_speed;
            drum.parameter = static_cast<std::uint8_t>(block.speed.tempo);
        }
        if (bpm_by_effect(block.speed.bpm)) {
            cells[kept_bpm_channel].effect = effect_set_speed;
            cells[kept_bpm_channel].parameter = static_cast<std::uint8_t>(block.speed.bpm);
        }
    }
    return cells;
}

// The kept cells of one pattern, packed, every cell of every row: some
// players (libxmp among them) refuse a pattern whose data ends early.
bool keep_pattern(const module_image& image, const xm_header& header, const xm_pattern& pattern,
                  const kept_block& block, xm_bytes& packed) {
    cell_cursor cursor = pattern_cells(image, pattern);
    for (unsigned row = 0; row < pattern.row_count; ++row) {
        for (const xm_cell& cell : kept_row(read_song_row(image, header, cursor), row, block))
            put_packed_cell(packed, cell);
        if (packed.size() > largest_packed_size) return false;
    }
    return true;
}

}  // namespace

bool keep_module(const module_image& image, const xm_header& header, xm_bytes& out,
                 message_out messages, std::size_t* too_large) {
    xm_header kept_header = header;
    kept_header.channel_count = kept_channels;
    out.clear();
    put_module_header(out, image, kept_header);

    running_speed speed{header.tempo, header.bpm};
    xm_bytes packed;
    for (std::size_t number = 0; number < header.pattern_count; ++number) {
        // Every pattern below pattern_count was checked to lie inside the image.
        std::optional<xm_pattern> pattern = find_pattern(image, header, number);
        if (!pattern) continue;
        kept_block block;
        const pattern_summary summary = scan_pattern(image, header, *pattern, speed);
        for (unsigned ch = 0; ch < song_channels; ++ch)
            block.instruments[ch] = mask_instrument(summary.masks[ch]);
        block.speed = speed;
        block.speed_row = summary.last_speed_row;
        block.first_played = number == header.order_table[0];
        packed.clear();
        if (!keep_pattern(image, header, *pattern, block, packed)) {
            print_message(messages, "Error: Pattern %2.2x is too large to keep\n",
                          static_cast<unsigned>(number));
            out.clear();
            if (too_large) *too_large = number;
            return false;
        }
        put_pattern(out, pattern->row_count, packed);
    }

    // The instruments and samples, as the original stores them.
    const std::size_t end = pattern_area_end(image, header);
    if (const std::uint8_t* rest = bytes_at(image, end, image.size - end))
        out.insert(out.end(), rest, rest + (image.size - end));
    return true;
}
