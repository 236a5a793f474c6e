#include "song/loss_report.hpp"

#include <bit>

#include "song/pattern_pass.hpp"

namespace {

using kind_bits = std::uint8_t;

constexpr kind_bits bit(loss_kind kind) {
    return static_cast<kind_bits>(1u << static_cast<unsigned>(kind));
}

// What a cell loses, as one bit per kind. later_drum tells whether a later
// channel of the row has a drum; initial_volume whether the cell's volume
// is one of the song's initial volumes.
kind_bits cell_losses(const xm_cell& cell, unsigned channel, const pattern_summary& summary,
                      bool later_drum, bool initial_volume) {
    kind_bits lost = 0;
    const bool drum = drum_byte(cell) != 0;
    const bool melodic = channel < song_channels;
    if (!drum && plays_note(cell.note)) {
        if (!melodic) lost |= bit(loss_kind::note_past_fourth_channel);
        if (melodic && note_byte(cell) == 0) lost |= bit(loss_kind::note_too_high);
    }
    if (drum && later_drum) lost |= bit(loss_kind::drum_overridden);
    if (melodic && names_mask_instrument(cell.instrument) &&
        instrument_mask(cell.instrument) != summary.masks[channel])
        lost |= bit(loss_kind::instrument_ignored);
    if (has_effect(cell) && !keeps_effect(cell)) lost |= bit(loss_kind::effect_dropped);
    if (has_volume(cell.volume) && !(melodic && initial_volume))
        lost |= bit(loss_kind::volume_dropped);
    if (named_instrument(cell.instrument) != cell.instrument)
        lost |= bit(loss_kind::instrument_unnamed);
    return lost;
}

// How often each combination of kinds is lost in a block: one count per
// cell, the kinds summed once the block is done.
using loss_histogram = std::array<std::uint64_t, 1u << loss_kind_count>;

// Lists the places of a cell's losses, kind by kind, while the list has room.
void list_places(loss_report& report, std::size_t block, kind_bits lost, unsigned row,
                 unsigned channel) {
    for (unsigned rest = lost; rest != 0 && report.places.size() < listed_places; rest &= rest - 1)
        report.places.push_back({static_cast<loss_kind>(std::countr_zero(rest)),
                                 static_cast<std::uint16_t>(block), static_cast<std::uint16_t>(row),
                                 static_cast<std::uint16_t>(channel)});
}

void add_block_totals(loss_report& report, block_report& block, const loss_histogram& histogram) {
    for (unsigned lost = 1; lost < histogram.size(); ++lost)
        for (unsigned rest = lost; rest != 0; rest &= rest - 1)
            block.losses[static_cast<unsigned>(std::countr_zero(rest))] += histogram[lost];
    for (std::size_t k = 0; k < loss_kind_count; ++k) {
        report.losses[k] += block.losses[k];
        report.places_total += block.losses[k];
    }
}

// The second pass over a stored pattern, as the row lines are written: each
// row's cells, its drum and what every cell loses.
void report_rows(loss_report& report, block_report& block, const module_image& image,
                 const xm_header& header, const xm_pattern& pattern, const pattern_summary& summary,
                 bool first_played) {
    loss_histogram histogram{};
    const unsigned channels = header.channel_count;
    std::vector<xm_cell> cells(channels);
    if (report.has_views) block.view.reserve(pattern.row_count);
    cell_cursor cursor = pattern_cells(image, pattern);
    for (unsigned row = 0; row < pattern.row_count; ++row) {
        row_view view;
        // Once the packed data is used up every further cell is empty and
        // loses nothing.
        if (cells_left(cursor)) {
            unsigned last_drum = channels;  // none
            for (unsigned ch = 0; ch < channels; ++ch) {
                cells[ch] = read_cell(image, cursor);
                if (drum_byte(cells[ch]) != 0) last_drum = ch;
            }
            for (unsigned ch = 0; ch < channels; ++ch) {
                const bool later_drum = last_drum != channels && ch < last_drum;
                kind_bits lost =
                    cell_losses(cells[ch], ch, summary, later_drum, first_played && row == 0);
                ++histogram[lost];
                if (lost != 0 && report.places.size() < listed_places)
                    list_places(report, block.number, lost, row, ch);
                if (ch < song_channels) {
                    view.notes[ch] = cells[ch].note;
                    view.instruments[ch] = cells[ch].instrument;
                    view.losses[ch] = lost;
                } else {
                    view.later_losses |= lost;
                }
            }
            if (last_drum != channels)
                view.drum =
                    static_cast<std::uint8_t>(drum_byte(cells[last_drum]) - drum_byte_offset);
        }
        if (report.has_views) block.view.push_back(view);
    }
    add_block_totals(report, block, histogram);
}

std::vector<unsigned> positions_of(const std::vector<std::size_t>& order, std::size_t number) {
    std::vector<unsigned> positions;
    for (unsigned position = 0; position < order.size(); ++position)
        if (order[position] == number) positions.push_back(position);
    return positions;
}

void finish_block(block_report& block, const running_speed& speed) {
    block.speed = pattern_speed(speed.tempo, speed.bpm);
    block.speed_in_range = speed_in_range(block.speed);
}

// Keeps the row views only while the module's rows are few enough.
void limit_views(loss_report& report, std::size_t& rows_seen, unsigned rows) {
    rows_seen += rows;
    if (!report.has_views || rows_seen <= largest_view_rows) return;
    report.has_views = false;
    for (block_report& block : report.blocks) block.view = {};
}

}  // namespace

loss_report report_losses(const module_image& image, const xm_header& header) {
    loss_report report;
    for (std::size_t position = 0; position < order_positions(header); ++position)
        report.order.push_back(header.order_table[position]);
    report.loop_position = loop_position(header);
    running_speed speed{header.tempo, header.bpm};
    std::size_t rows_seen = 0;
    for (std::size_t number = 0; number < header.pattern_count; ++number) {
        // Every pattern below pattern_count was checked to lie inside the image.
        std::optional<xm_pattern> pattern = find_pattern(image, header, number);
        if (!pattern) continue;
        block_report block;
        block.number = number;
        block.rows = pattern->row_count;
        block.stored = true;
        block.played_at = positions_of(report.order, number);
        pattern_summary summary = scan_pattern(image, header, *pattern, speed);
        block.masks = summary.masks;
        finish_block(block, speed);
        limit_views(report, rows_seen, block.rows);
        report_rows(report, block, image, header, *pattern, summary,
                    number == header.order_table[0]);
        report.blocks.push_back(std::move(block));
    }

    std::bitset<order_table_size> missing = missing_patterns(header);
    for (std::size_t number = 0; number < order_table_size; ++number) {
        if (!missing.test(number)) continue;
        block_report block;
        block.number = number;
        block.rows = missing_pattern_rows;
        block.played_at = positions_of(report.order, number);
        block.masks = {no_mask, no_mask, no_mask, no_mask};
        finish_block(block, speed);
        limit_views(report, rows_seen, block.rows);
        if (report.has_views) block.view.resize(block.rows);
        report.blocks.push_back(std::move(block));
    }
    return report;
}
