// Writes the song text: assembler source for a four-channel player routine.
//
// Every line follows the same conventions: a label alone from the first
// column without a colon (module, .loop, .p and two hex digits), or a data
// line of one tab, db or dw, one space and comma-separated values. Numbers
// are '#' and at least two lower-case hex digits ("%2.2x"); the bare 0 that
// ends the order list is the one exception.
//
// The song text has three parts, in this order: the song header (the four
// initial volumes), the order list, and one block per pattern.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

#include "song/messages.hpp"
#include "song/pattern_pass.hpp"
#include "song/sink.hpp"
#include "xm/xm_module.hpp"

// What a compact song text writes otherwise (song/song_size.hpp), by
// pattern number: the block that the order list names for each pattern,
// and whether its block is written. The tempo and BPM still carry over
// every pattern, written or not.
struct song_choice {
    const std::vector<std::size_t>* name = nullptr;
    const std::vector<bool>* written = nullptr;
    // The first pass over the stored patterns, when writing the song text
    // made it already (write_patterns), so that it is not made again.
    const pattern_scans* scans = nullptr;
};

// The song header: "module" and one line with the initial volumes of
// channels 0 to 3, taken from the first row of the pattern at order
// position 0.
void write_song_header(song_sink& sink, const module_image& image, const xm_header& header);

// The order list: one dw per order position, ".loop" before the restart
// position's entry, then the zero word and the loop address. A restart
// position past the song is reported on messages and loops to the start.
void write_order_list(song_sink& sink, const xm_header& header, message_out messages,
                      const song_choice* choice = nullptr);

// One block per stored pattern in pattern-number order, then one block of
// 64 empty rows for each pattern number that the order list names but the
// module does not store. Warnings go to messages. When scans is given, it
// receives the first pass over each stored pattern, for the loss report.
void write_patterns(song_sink& sink, const module_image& image, const xm_header& header,
                    message_out messages, pattern_scans* scans = nullptr,
                    const song_choice* choice = nullptr);

// The three parts above, in order, for a module that has passed its checks.
void write_song_text(song_sink& sink, const module_image& image, const xm_header& header,
                     message_out messages, pattern_scans* scans = nullptr);
