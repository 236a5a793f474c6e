/*
 * Writes the start of the song text: the initial volumes, read from the first row of the first
 * pattern played, then the order list. Order entries are written as pattern labels, so the
 * assembler turns them into block addresses.
 */
#include "song/song_rules.hpp"
#include "song/song_text.hpp"

void write_song_header(song_sink& sink, const module_image& image, const xm_header& header) {
    std::array<unsigned, song_channels> volumes = {loudest_volume, loudest_volume, loudest_volume,
                                                   loudest_volume};
    // The first row of the first pattern played. A pattern that the module
    // does not store, or one without rows, has no first row to read.
    std::optional<xm_pattern> first = find_pattern(image, header, header.order_table[0]);
    if (first && first->row_count > 0) {
        cell_cursor cursor = pattern_cells(image, *first);
        // Channels that the module lacks keep the loudest volume: with two channels, only the
        // first two entries are replaced.
        for (unsigned ch = 0; ch < song_channels && ch < header.channel_count; ++ch)
            volumes[ch] = initial_volume(read_cell(image, cursor).volume);
    }

    sink_text(sink, sink.label.empty() ? std::string_view("module") : sink.label);
    sink_text(sink, "\n\tdb #");
    for (unsigned ch = 0; ch < song_channels; ++ch) {
        if (ch > 0) sink_text(sink, ",#");
        sink_hex(sink, volumes[ch]);
    }
    sink_text(sink, "\n");
}

void write_order_list(song_sink& sink, const xm_header& header, message_out messages,
                      const song_choice* choice) {
    // A restart of 4 in a song of 4 positions gives 0 here, so .loop still stands before an entry.
    const unsigned loop = loop_position(header);
    if (!restart_in_range(header))
        print_message(messages, "Warning: Restart position is out of range (pos:%2.2x)\n",
                      header.restart_position);
    for (unsigned position = 0; position < order_positions(header); ++position) {
        if (position == loop) {
            sink_label_prefix(sink);
            sink_text(sink, ".loop\n");
        }
        sink_text(sink, "\tdw ");
        sink_label_prefix(sink);
        sink_text(sink, ".p");
        // With a choice, the entry names the block that is kept: if pattern 5 repeats pattern 2,
        // it is .p02.
        const std::size_t number = header.order_table[position];
        sink_hex(sink, static_cast<unsigned>(choice ? (*choice->name)[number] : number));
        sink_text(sink, "\n");
    }
    sink_text(sink, "\tdw 0\n\tdw ");
    sink_label_prefix(sink);
    sink_text(sink, ".loop\n");
}
