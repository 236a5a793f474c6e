/*
 * Works out what the song costs once assembled and writes a song text without the blocks it can
 * spare. Blocks are measured by count and hash, grouped once all measures are in, and compared by
 * rebuilding their bytes from the module. Grouping sets compact_as, on which both savings_of and
 * the compact song text rest, so finish_song_size must have run on the report before them.
 */
#include "song/song_size.hpp"

#include <unordered_map>

#include "song/pattern_pass.hpp"
#include "song/song_text.hpp"

// Feeds the speed and masks in the order in which block_bytes puts them; the hash depends on the
// order, so equal blocks must be fed alike.
void measure_block_head(block_measure& measure, std::int32_t speed,
                        const std::array<unsigned, song_channels>& masks) {
    measure_byte(measure, static_cast<unsigned>(speed));
    for (unsigned mask : masks) measure_byte(measure, mask);
}

void measure_row(block_measure& measure, const std::array<unsigned, song_channels>& notes,
                 unsigned drum) {
    for (unsigned note : notes) measure_byte(measure, note);
    // A row without a drum gets no fifth byte, so rows take 4 or 5 bytes.
    if (drum != 0) measure_byte(measure, drum);
}

std::string block_bytes(const module_image& image, const xm_header& header,
                        const block_report& block) {
    std::string out;
    // Keeps the low byte, as measure_byte does: speed 345 (0x159) becomes 0x59.
    auto put = [&out](unsigned byte) { out += static_cast<char>(byte & 0xffu); };
    put(static_cast<unsigned>(block.speed));
    for (unsigned mask : block.masks) put(mask);
    std::optional<xm_pattern> pattern;
    if (block.stored) pattern = find_pattern(image, header, block.number);
    cell_cursor cursor{};
    if (pattern) cursor = pattern_cells(image, *pattern);
    for (unsigned row = 0; row < block.rows; ++row) {
        song_row line;
        if (pattern) line = read_song_row(image, header, cursor);
        for (unsigned note : line.notes) put(note);
        if (line.drum != 0) put(line.drum);
    }
    put(end_of_pattern);
    return out;
}

void finish_song_size(loss_report& report, const std::vector<block_measure>& measures,
                      const module_image& image, const xm_header& header) {
    // Six order positions give 8 + 12 = 20 bytes.
    report.head_bytes = head_fixed_bytes + order_entry_bytes * report.order.size();
    report.bytes = report.head_bytes;
    report.compact_bytes = report.head_bytes;

    // Blocks are grouped by their bytes: the first of each group, and the
    // first played one. Blocks whose hash and length agree are compared
    // byte for byte; they are usually equal, so this costs little.
    struct group {
        std::size_t first = 0;
        std::optional<std::size_t> first_played;
    };
    std::vector<group> groups;
    std::unordered_multimap<std::uint64_t, std::size_t> by_hash;  // hash to group
    for (std::size_t i = 0; i < report.blocks.size(); ++i) {
        block_report& block = report.blocks[i];
        block.bytes = measures[i].bytes;
        report.bytes += block.bytes;
        std::optional<std::size_t> found;
        auto [candidate, end] = by_hash.equal_range(measures[i].hash);
        std::string bytes;
        for (; candidate != end && !found; ++candidate) {
            const std::size_t first = groups[candidate->second].first;
            if (measures[first].bytes != block.bytes) continue;
            // Built at most once per block, and only when a hash and length agree. Empty means not
            // built yet, as the speed, masks and end marker alone take 6 bytes.
            if (bytes.empty()) bytes = block_bytes(image, header, block);
            if (block_bytes(image, header, report.blocks[first]) == bytes)
                found = candidate->second;
        }
        if (!found) {
            found = groups.size();
            groups.push_back({i, std::nullopt});
            by_hash.emplace(measures[i].hash, *found);
        } else {
            // same_as names the group's first block even if it is not played, compact_as the first
            // played one: if blocks 0, 1 and 2 are equal and only 0 is unplayed, block 2 gets 0
            // and 1.
            block.same_as = report.blocks[groups[*found].first].number;
        }
        // compact_as stays unset here, which is how savings_of and the compact song text know a
        // block that is never played.
        if (block.played_at.empty()) continue;
        group& same = groups[*found];
        if (!same.first_played) {
            same.first_played = i;
            report.compact_bytes += block.bytes;
        }
        block.compact_as = report.blocks[*same.first_played].number;
    }
}

song_savings savings_of(const loss_report& report) {
    song_savings savings;
    for (const block_report& block : report.blocks) {
        if (!block.compact_as) {
            savings.never_played.push_back(block.number);
            savings.never_played_bytes += block.bytes;
        } else if (*block.compact_as != block.number) {
            savings.repeated.push_back({block.number, *block.compact_as, block.bytes});
        }
    }
    return savings;
}

void write_compact_song_text(song_sink& sink, const module_image& image, const xm_header& header,
                             const loss_report& report, const pattern_scans* scans) {
    // By pattern number: stored patterns lie below pattern_count, missing
    // ones below the order table's size.
    const std::size_t numbers =
        header.pattern_count > order_table_size ? header.pattern_count : order_table_size;
    std::vector<std::size_t> name(numbers);
    std::vector<bool> written(numbers, false);
    // Numbers without a played block keep their own name and stay unwritten.
    for (std::size_t number = 0; number < numbers; ++number) name[number] = number;
    for (const block_report& block : report.blocks) {
        if (!block.compact_as) continue;
        name[block.number] = *block.compact_as;
        // Among equal played blocks only the first is its own compact_as, so their bytes are
        // written once.
        written[block.number] = *block.compact_as == block.number;
    }
    const song_choice choice{&name, &written, scans};
    write_song_header(sink, image, header);
    write_order_list(sink, header, message_out{}, &choice);
    write_patterns(sink, image, header, message_out{}, nullptr, &choice);
    sink_end_label(sink);
    sink_flush(sink);
}
