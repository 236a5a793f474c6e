#include "song/loss_report.hpp"

#include <algorithm>
#include <bit>

#include "play/played_song.hpp"
#include "song/pattern_pass.hpp"
#include "song/song_size.hpp"

namespace {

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
    if (changes_form(cell))
        lost |= bit(loss_kind::flow_effect_dropped);
    else if (has_effect(cell) && !keeps_effect(cell))
        lost |= bit(loss_kind::effect_dropped);
    if (has_volume(cell.volume) && !(melodic && initial_volume))
        lost |= bit(loss_kind::volume_dropped);
    if (named_instrument(cell.instrument) != cell.instrument)
        lost |= bit(loss_kind::instrument_unnamed);
    return lost;
}

// How often each combination of kinds is lost in a block: one count per
// cell, the kinds summed once the block is done.
using loss_histogram = std::array<std::uint64_t, 1u << loss_kind_count>;

// How many places of each kind are listed so far, and the kinds that still
// have room, so that a cell whose kinds are all full costs one test.
struct place_list {
    std::array<std::size_t, loss_kind_count> listed{};
    kind_bits open = every_kind;
};

// Lists the places of a cell's losses, kind by kind, while each kind has room.
void list_places(loss_report& report, place_list& list, std::size_t block, kind_bits lost,
                 unsigned row, unsigned channel) {
    for (unsigned rest = lost & list.open; rest != 0; rest &= rest - 1) {
        const auto kind = static_cast<unsigned>(std::countr_zero(rest));
        report.places.push_back({static_cast<loss_kind>(kind), static_cast<std::uint16_t>(block),
                                 static_cast<std::uint16_t>(row),
                                 static_cast<std::uint16_t>(channel)});
        if (++list.listed[kind] == listed_places)
            list.open = static_cast<kind_bits>(list.open & ~(1u << kind));
    }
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

// A block as the first pass leaves it, with what the later passes need.
struct block_work {
    const pattern_scan* scan = nullptr;  // of a stored block
    // Per row of a played block: the tempo and BPM of the first speed
    // other than the block's at which the tracker plays it, or
    // no_other_speed.
    std::vector<running_speed> other_speed;
};

constexpr std::int32_t none_yet = -1;
constexpr running_speed no_other_speed{none_yet, none_yet};

// Whether the tracker plays the row at another speed than its block's.
bool has_other_speed(const block_work& work, unsigned row) {
    return !work.other_speed.empty() && work.other_speed[row].tempo != none_yet;
}

constexpr std::size_t no_block = static_cast<std::size_t>(-1);

// What the second pass carries from block to block: the places listed so
// far, and how often each note stands in channels 0 to 3, for the advice.
struct row_pass {
    place_list list;
    std::array<note_counts, song_channels> notes{};
};

// What the whole row loses, listed and counted ahead of its cells.
kind_bits row_losses(loss_report& report, row_pass& pass, block_report& block,
                     const block_work& work, unsigned row, row_view* view) {
    if (!has_other_speed(work, row)) return 0;
    ++block.losses[static_cast<std::size_t>(loss_kind::speed_differs)];
    const std::size_t listed = report.places.size();
    list_places(report, pass.list, block.number, bit(loss_kind::speed_differs), row, no_channel);
    if (report.places.size() > listed) report.row_place_speeds.push_back(work.other_speed[row]);
    if (view) {
        view->row_losses = bit(loss_kind::speed_differs);
        view->tracker = work.other_speed[row];
        view->tracker_speed = pattern_speed(view->tracker.tempo, view->tracker.bpm);
    }
    return bit(loss_kind::speed_differs);
}

// A view of the block, when its cells are few enough.
pattern_view* start_view(loss_report& report, std::size_t block, unsigned rows, unsigned channels) {
    if (std::size_t{rows} * channels > largest_view_cells) return nullptr;
    pattern_view& view = report.view.emplace();
    view.block = block;
    view.channels = channels;
    view.cells.assign(std::size_t{rows} * channels, xm_cell{});
    view.losses.assign(view.cells.size(), 0);
    view.rows.assign(rows, row_view{});
    return &view;
}

// The second pass over a stored pattern, as the row lines are written: each
// row's cells, its drum and what every cell loses.
void report_rows(loss_report& report, row_pass& pass, block_report& block, const grid& g,
                 const xm_header& header, const block_work& work, bool first_played,
                 pattern_view* view, block_measure& measure) {
    loss_histogram histogram{};
    measure_block_head(measure, block.speed, block.masks);
    const unsigned channels = header.channel_count;
    // Each cell is decoded once: what it loses but for being overridden by
    // a later drum, which only the row's last drum tells.
    std::vector<kind_bits> lost(channels);
    std::vector<std::uint8_t> drum(channels);
    for (unsigned row = 0; row < block.rows; ++row) {
        row_view* row_out = view ? &view->rows[row] : nullptr;
        row_losses(report, pass, block, work, row, row_out);
        // Once the packed data is used up every further cell is empty and
        // loses nothing.
        std::array<unsigned, song_channels> notes{};
        if (g.row_empty(row)) {
            measure_row(measure, notes, 0);
            continue;
        }
        unsigned last_drum = channels;  // none
        unsigned drum_value = 0;
        const bool initial = first_played && row == 0;
        for (unsigned ch = 0; ch < channels; ++ch) {
            const xm_cell& cell = g.at(row, ch);
            if (view) view->cells[std::size_t{row} * channels + ch] = cell;
            // Most cells of real modules are empty, and lose nothing.
            if ((cell.note | cell.instrument | cell.volume | cell.effect | cell.parameter) == 0) {
                lost[ch] = 0;
                drum[ch] = 0;
                continue;
            }
            lost[ch] = cell_losses(cell, ch, work.scan->summary, false, initial);
            drum[ch] = drum_byte(cell) != 0;
            if (drum[ch]) {
                last_drum = ch;
                drum_value = drum_byte(cell);
                if (row_out)
                    row_out->drum = static_cast<std::uint8_t>(drum_byte(cell) - drum_byte_offset);
            }
            if (ch < song_channels) {
                notes[ch] = note_byte(cell);
                if (melodic_note(cell)) ++pass.notes[ch][cell.note];
            }
        }
        measure_row(measure, notes, drum_value);
        for (unsigned ch = 0; ch < channels; ++ch) {
            if (drum[ch] && ch < last_drum) lost[ch] |= bit(loss_kind::drum_overridden);
            ++histogram[lost[ch]];
            if (lost[ch] & pass.list.open)
                list_places(report, pass.list, block.number, lost[ch], row, ch);
            if (view) view->losses[std::size_t{row} * channels + ch] = lost[ch];
        }
    }
    measure_block_end(measure);
    add_block_totals(report, block, histogram);
}

// A block written for a missing pattern: empty rows, which can only lose
// their speed.
void report_missing_rows(loss_report& report, row_pass& pass, block_report& block,
                         const block_work& work, pattern_view* view, block_measure& measure) {
    measure_block_head(measure, block.speed, block.masks);
    for (unsigned row = 0; row < block.rows; ++row) {
        row_losses(report, pass, block, work, row, view ? &view->rows[row] : nullptr);
        measure_row(measure, {}, 0);
    }
    measure_block_end(measure);
    add_block_totals(report, block, {});
}

// The shift down that keeps the most of a channel's notes, where it keeps
// more than the song text does now.
std::optional<octave_advice> advise(const note_counts& notes) {
    octave_advice advice;
    for (unsigned note = 1; note <= highest_note; ++note) advice.notes += notes[note];
    advice.kept_now = kept_after_shift(notes, 0);
    const octave_shift best = best_octave_shift(notes, largest_octave_shift);
    if (best.octaves == 0) return std::nullopt;
    advice.octaves_down = best.octaves;
    advice.kept = best.kept;
    return advice;
}

// The order list played from its start, straight through, at the speeds
// a tracker plays its rows at (play/played_song): marks the rows that play
// at another speed than their block's, and gathers each block's tracker
// speeds and tempo and BPM pairs.
void time_rows(loss_report& report, std::vector<block_work>& work,
               const std::array<std::size_t, order_table_size>& block_of, const played_song& song) {
    running_speed last = no_other_speed;
    for (const played_row& r : song.rows) {
        if (r.pattern >= order_table_size || block_of[r.pattern] == no_block) continue;
        block_report& block = report.blocks[block_of[r.pattern]];
        block_work& played = work[block_of[r.pattern]];
        if (played.other_speed.empty()) played.other_speed.assign(block.rows, no_other_speed);
        const std::int32_t row_speed = pattern_speed(r.speed.tempo, r.speed.bpm);
        if (r.speed.tempo != last.tempo || r.speed.bpm != last.bpm || r.row == 0) {
            block.tracker_speeds.push_back(row_speed);
            block.tracker_tempo_bpm.push_back({r.speed.tempo, r.speed.bpm});
        }
        last = r.speed;
        if (row_speed != block.speed && !has_other_speed(played, r.row))
            played.other_speed[r.row] = r.speed;
    }
    auto sort_unique = [](auto& values) {
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
    };
    for (block_report& block : report.blocks) {
        sort_unique(block.tracker_speeds);
        sort_unique(block.tracker_tempo_bpm);
    }
}

std::vector<unsigned> positions_of(const std::vector<std::size_t>& order, std::size_t number) {
    std::vector<unsigned> positions;
    for (unsigned position = 0; position < order.size(); ++position)
        if (order[position] == number) positions.push_back(position);
    return positions;
}

void finish_block(block_report& block, const running_speed& speed) {
    block.speed = pattern_speed(speed.tempo, speed.bpm);
    block.tempo = speed.tempo;
    block.bpm = speed.bpm;
    block.speed_in_range = speed_in_range(block.speed);
}

}  // namespace

pattern_scans scan_patterns(const module_image& image, const xm_header& header) {
    pattern_scans scans;
    running_speed scanned{header.tempo, header.bpm};
    for (std::size_t number = 0; number < header.pattern_count; ++number) {
        // Every pattern below pattern_count was checked to lie inside the image.
        std::optional<xm_pattern> pattern = find_pattern(image, header, number);
        if (!pattern) continue;
        pattern_scan scan{number, *pattern, {}, {}};
        scan.summary = scan_pattern(image, header, *pattern, scanned);
        scan.speed = scanned;
        scans.push_back(std::move(scan));
    }
    return scans;
}

loss_report report_losses(const module_image& image, const xm_header& header,
                          std::size_t view_pattern, const pattern_scans* scans) {
    loss_report report;
    report.restart_position = header.restart_position;
    for (std::size_t position = 0; position < order_positions(header); ++position)
        report.order.push_back(header.order_table[position]);
    report.loop_position = loop_position(header);
    report.instruments = whole_instruments(image, header);

    // First pass, in the song text's order: each block's masks and speed,
    // and the F effects of the blocks that the order list plays.
    // The block of each pattern number that the order list plays; every
    // one is stored or written as missing, since the patterns were checked.
    std::array<std::size_t, order_table_size> block_of;
    block_of.fill(no_block);
    std::bitset<order_table_size> played;
    for (std::size_t number : report.order) played.set(number);
    pattern_scans own;
    if (scans == nullptr) {
        own = scan_patterns(image, header);
        scans = &own;
    }
    std::vector<block_work> work;
    running_speed speed{header.tempo, header.bpm};
    for (const pattern_scan& scan : *scans) {
        block_report block;
        block.number = scan.number;
        block.rows = scan.pattern.row_count;
        block.stored = true;
        block.played_at = positions_of(report.order, scan.number);
        block.masks = scan.summary.masks;
        block.speed_row = scan.summary.last_speed_row;
        speed = scan.speed;
        finish_block(block, speed);
        if (scan.number < order_table_size && played.test(scan.number))
            block_of[scan.number] = report.blocks.size();
        report.blocks.push_back(std::move(block));
        work.push_back({&scan, {}});
    }
    const std::size_t stored = report.blocks.size();
    std::bitset<order_table_size> missing = missing_patterns(header);
    for (std::size_t number = 0; number < order_table_size; ++number) {
        if (!missing.test(number)) continue;
        block_report block;
        block.number = number;
        block.rows = missing_pattern_rows;
        block.played_at = positions_of(report.order, number);
        block.masks = {no_mask, no_mask, no_mask, no_mask};
        finish_block(block, speed);
        block_of[number] = report.blocks.size();
        report.blocks.push_back(std::move(block));
        work.emplace_back();
    }

    const std::vector<grid> grids = read_grids(image, header, find_patterns(image, header));
    time_rows(report, work, block_of, play_song(header, grids, walk_kind::order_list));

    // Second pass: what each row and cell loses, in block, row and channel order.
    row_pass pass;
    std::vector<block_measure> measures(report.blocks.size());
    for (std::size_t i = 0; i < report.blocks.size(); ++i) {
        block_report& block = report.blocks[i];
        pattern_view* view = block.number == view_pattern
                                 ? start_view(report, i, block.rows, header.channel_count)
                                 : nullptr;
        if (i < stored)
            report_rows(report, pass, block, grids[block.number], header, work[i],
                        block.number == header.order_table[0], view, measures[i]);
        else
            report_missing_rows(report, pass, block, work[i], view, measures[i]);
    }
    finish_song_size(report, measures, image, header);
    for (unsigned ch = 0; ch < song_channels; ++ch) report.advice[ch] = advise(pass.notes[ch]);
    return report;
}
