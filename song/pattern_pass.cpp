/*
 * Turns a pattern's packed cells into what a song block needs, in two separate walks. The first
 * settles the masks and the speed, which stand in the block's header and so must be known before
 * any row is written. The second hands out one row per call and relies on the caller's cursor to
 * stay at a row boundary.
 */
#include "song/pattern_pass.hpp"

namespace {

void scan_speed_effect(const xm_cell& cell, unsigned row, running_speed& speed,
                       pattern_summary& summary) {
    if (cell.effect != effect_set_speed) return;
    apply_speed_effect(cell, speed);
    summary.last_speed_row = row;
}

}  // namespace

pattern_summary scan_pattern(const module_image& image, const xm_header& header,
                             const xm_pattern& pattern, running_speed& speed) {
    pattern_summary summary;
    const unsigned channels = header.channel_count;
    const unsigned melodic = channels < song_channels ? channels : song_channels;
    cell_cursor cursor = pattern_cells(image, pattern);
    // Once the packed data is used up every further cell is empty and
    // changes nothing, however many rows and channels the header states.
    for (unsigned row = 0; row < pattern.row_count && cells_left(cursor); ++row) {
        for (unsigned ch = 0; ch < melodic; ++ch) {
            xm_cell cell = read_cell(image, cursor);
            // Mask 0 means none found yet, as real masks start at 1; instruments 0, 3, 5 in a
            // channel give 7, from the 3.
            if (summary.masks[ch] == 0 && names_mask_instrument(cell.instrument))
                summary.masks[ch] = instrument_mask(cell.instrument);
            scan_speed_effect(cell, row, speed, summary);
        }
        for (unsigned ch = melodic; ch < channels && cells_left(cursor); ++ch)
            scan_speed_effect(read_cell(image, cursor), row, speed, summary);
    }
    // Only now can 0 become no_mask: set earlier, it would block the channel's first instrument.
    for (unsigned& mask : summary.masks)
        if (mask == 0) mask = no_mask;
    return summary;
}

song_row read_song_row(const module_image& image, const xm_header& header, cell_cursor& cursor) {
    song_row row;
    if (!cells_left(cursor)) return row;
    const unsigned channels = header.channel_count;
    const unsigned melodic = channels < song_channels ? channels : song_channels;
    // A cell without a drum leaves an earlier one standing: instruments 9, 12, 2 across a row give
    // 132, from the 12.
    auto take_drum = [&row](const xm_cell& cell) {
        if (unsigned drum = drum_byte(cell); drum != 0) {
            row.drum = drum;
            row.drum_note = cell.note;
        }
    };
    for (unsigned ch = 0; ch < melodic; ++ch) {
        row.cells[ch] = read_cell(image, cursor);
        row.notes[ch] = note_byte(row.cells[ch]);
        take_drum(row.cells[ch]);
    }
    // Later channels are read even though their notes are dropped, since the next call must start
    // at channel 0.
    for (unsigned ch = melodic; ch < channels && cells_left(cursor); ++ch)
        take_drum(read_cell(image, cursor));
    return row;
}

std::bitset<order_table_size> missing_patterns(const xm_header& header) {
    std::bitset<order_table_size> missing;
    // Repeated numbers set the same bit, so each gets one block.
    for (std::size_t position = 0; position < order_positions(header); ++position)
        if (header.order_table[position] >= header.pattern_count)
            missing.set(header.order_table[position]);
    return missing;
}
