/*
 * Streams the whole song through one sink; without the closing flush the last buffered text would
 * be lost.
 */
#include "song/song_text.hpp"

void write_song_text(song_sink& sink, const module_image& image, const xm_header& header,
                     message_out messages, pattern_scans* scans) {
    write_song_header(sink, image, header);
    write_order_list(sink, header, messages);
    write_patterns(sink, image, header, messages, scans);
    sink_end_label(sink);
    sink_flush(sink);
}
