/*
 * Empties the sink's buffer into its file or string.
 */
#include "song/sink.hpp"

void sink_flush(song_sink& sink) {
    if (sink.used == 0) return;
    if (sink.file != nullptr && !sink.failed) {
        if (std::fwrite(sink.buffer.data(), 1, sink.used, sink.file) != sink.used)
            sink.failed = true;
    } else if (sink.memory != nullptr) {
        sink.memory->append(sink.buffer.data(), sink.used);
    }
    // Reset even after a failed write, or sink_text would wait for room forever.
    sink.used = 0;
}
