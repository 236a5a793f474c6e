#include "song/pattern_pass.hpp"
#include "song/song_rules.hpp"
#include "song/song_text.hpp"

namespace {

void write_block_header(song_sink& sink, std::size_t number, std::int32_t speed,
                        const std::array<unsigned, song_channels>& masks) {
    sink_label_prefix(sink);
    sink_text(sink, ".p");
    sink_hex(sink, static_cast<unsigned>(number));
    sink_text(sink, "\n\tdb #");
    // A speed below 0 cannot arise (tempo and BPM are never negative).
    sink_hex(sink, static_cast<unsigned>(speed));
    for (unsigned mask : masks) {
        sink_text(sink, ",#");
        sink_hex(sink, mask);
    }
    sink_text(sink, "\n");
}

// One row line: "\tdb #nn,#nn,#nn,#nn", then ",#nn" for a drum, formatted
// whole and handed to the sink at once.
void write_row(song_sink& sink, const std::array<unsigned, song_channels>& notes, unsigned drum) {
    char line[64];
    char* at = line;
    for (char c : std::string_view("\tdb #")) *at++ = c;
    for (unsigned ch = 0; ch < song_channels; ++ch) {
        if (ch > 0) {
            *at++ = ',';
            *at++ = '#';
        }
        at = format_hex(at, notes[ch]);
    }
    if (drum != 0) {
        *at++ = ',';
        *at++ = '#';
        at = format_hex(at, drum);
    }
    *at++ = '\n';
    sink_text(sink, std::string_view(line, static_cast<std::size_t>(at - line)));
}

// Second pass: the notes of channels 0 to 3 and one drum per row.
void write_pattern_rows(song_sink& sink, const module_image& image, const xm_header& header,
                        const xm_pattern& pattern) {
    if (sink_keeps_nothing(sink)) return;
    cell_cursor cursor = pattern_cells(image, pattern);
    for (unsigned row = 0; row < pattern.row_count; ++row) {
        const song_row line = read_song_row(image, header, cursor);
        write_row(sink, line.notes, line.drum);
    }
}

void write_end_of_pattern(song_sink& sink) {
    sink_text(sink, "\tdb #");
    sink_hex(sink, end_of_pattern);
    sink_text(sink, "\n");
}

std::int32_t checked_speed(const running_speed& speed, std::size_t number, unsigned row,
                           message_out messages) {
    std::int32_t value = pattern_speed(speed.tempo, speed.bpm);
    if (!speed_in_range(value))
        print_message(messages, "Warning: Tempo or BPM is out of range (ptn:%2.2x row:%2.2x)\n",
                      static_cast<unsigned>(number), row);
    return value;
}

// A stored pattern's block from its first pass: the speed in force after
// the pattern, its masks, then its rows.
void write_scanned_pattern(song_sink& sink, const module_image& image, const xm_header& header,
                           std::size_t number, const xm_pattern& pattern,
                           const pattern_summary& summary, const running_speed& speed,
                           message_out messages) {
    std::int32_t value = checked_speed(speed, number, summary.last_speed_row, messages);
    write_block_header(sink, number, value, summary.masks);
    write_pattern_rows(sink, image, header, pattern);
    write_end_of_pattern(sink);
}

void write_stored_pattern(song_sink& sink, const module_image& image, const xm_header& header,
                          std::size_t number, running_speed& speed, message_out messages,
                          pattern_scans* scans, bool written) {
    // Every pattern below pattern_count was checked to lie inside the image.
    std::optional<xm_pattern> pattern = find_pattern(image, header, number);
    if (!pattern) return;
    pattern_summary summary = scan_pattern(image, header, *pattern, speed);
    if (scans != nullptr) scans->push_back({number, *pattern, summary, speed});
    if (!written) return;
    write_scanned_pattern(sink, image, header, number, *pattern, summary, speed, messages);
}

// A pattern that the order list names but the module does not store is
// played by trackers as 64 empty rows; writing it so keeps every label that
// the order list references defined.
void write_missing_pattern(song_sink& sink, std::size_t number, const running_speed& speed,
                           message_out messages) {
    print_message(messages, "Warning: Pattern %2.2x is not stored; written as 64 empty rows\n",
                  static_cast<unsigned>(number));
    std::int32_t value = checked_speed(speed, number, 0, messages);
    write_block_header(sink, number, value, {no_mask, no_mask, no_mask, no_mask});
    for (unsigned row = 0; row < missing_pattern_rows && !sink_keeps_nothing(sink); ++row)
        write_row(sink, {}, 0);
    write_end_of_pattern(sink);
}

}  // namespace

void write_patterns(song_sink& sink, const module_image& image, const xm_header& header,
                    message_out messages, pattern_scans* scans, const song_choice* choice) {
    auto written = [choice](std::size_t number) {
        return choice == nullptr || (*choice->written)[number];
    };
    running_speed speed{header.tempo, header.bpm};
    if (choice != nullptr && choice->scans != nullptr) {
        // The speed carries over every pattern, written or not; a written
        // one leaves it as its first pass found it.
        for (const pattern_scan& scan : *choice->scans) {
            speed = scan.speed;
            if (written(scan.number))
                write_scanned_pattern(sink, image, header, scan.number, scan.pattern, scan.summary,
                                      speed, messages);
        }
    } else {
        for (std::size_t number = 0; number < header.pattern_count; ++number)
            write_stored_pattern(sink, image, header, number, speed, messages, scans,
                                 written(number));
    }

    std::bitset<order_table_size> missing = missing_patterns(header);
    for (std::size_t number = 0; number < order_table_size; ++number)
        if (missing.test(number) && written(number))
            write_missing_pattern(sink, number, speed, messages);
}
