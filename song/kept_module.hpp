// The kept module: what the song text keeps, as an XM module that any
// tracker opens and plays with the module's own instruments. It converts to
// the same song text and messages as the original, and loses nothing more.
//
// Its header is the original's, with the standard header size and six
// channels; its patterns have the original's numbers and row counts, and
// the original's instruments and samples follow them unchanged. Each row:
//   channels 0 to 3  the notes that the song text keeps, each with the
//                    instrument its channel's mask names; key offs; in row
//                    0 the mask's instrument, and in row 0 of the pattern
//                    at order position 0 the initial volumes;
//   channel 4        the row's drum (its note, or C-4), and F with the
//                    block's tempo;
//   channel 5        F with the block's BPM;
// the F effects in row 0 and in the row of the pattern's last F effect.
#pragma once

#include <cstdio>

#include "song/messages.hpp"
#include "song/song_rules.hpp"
#include "xm/xm_write.hpp"

inline constexpr std::uint16_t kept_channels = 6;
inline constexpr unsigned kept_drum_channel = 4;  // also the tempo's F
inline constexpr unsigned kept_bpm_channel = 5;
inline constexpr std::uint8_t kept_drum_note = 49;  // C-4, for a drum cell without a note

// Writes the kept module of a module that has passed the driver's checks
// into out. A pattern whose kept cells do not fit the 16-bit packed size
// makes it fail: "Error: Pattern NN is too large to keep" on messages, out
// left empty, and its number in too_large, when given.
bool keep_module(const module_image& image, const xm_header& header, xm_bytes& out,
                 message_out messages, std::size_t* too_large = nullptr);
