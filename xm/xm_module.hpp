// Read access to the parts of an XM (Extended Module) file that the
// converter uses. Every number of the XM format that the program relies on
// is named here; nothing else in the program reads the image directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "xm/image_read.hpp"

// --- The module header ------------------------------------------------------

// The first 17 bytes of every XM file, the trailing space included.
inline constexpr std::string_view xm_signature = "Extended Module: ";

// Byte offsets of the header fields the converter reads. All multi-byte
// fields are little-endian.
inline constexpr std::size_t header_size_offset = 60;       // u32: not read (see below)
inline constexpr std::size_t song_length_offset = 64;       // u16: order positions
inline constexpr std::size_t restart_position_offset = 66;  // u16: loop point
inline constexpr std::size_t channel_count_offset = 68;     // u16: cells per row
inline constexpr std::size_t pattern_count_offset = 70;     // u16: stored patterns
inline constexpr std::size_t instrument_count_offset = 72;  // u16: only copied when keeping
inline constexpr std::size_t flags_offset = 74;             // u16: only copied when keeping
inline constexpr std::size_t tempo_offset = 76;             // u16: ticks per row
inline constexpr std::size_t bpm_offset = 78;               // u16: beats per minute
inline constexpr std::size_t order_table_offset = 80;       // 256 pattern numbers
inline constexpr std::size_t order_table_size = 256;

// The pattern area starts right after the standard header: 60 bytes of
// names and version, then a header of 276 bytes. The header-size field at
// offset 60 is deliberately not consulted, so a file with another value is
// read as if it said 276.
inline constexpr std::size_t standard_header_size = 276;
inline constexpr std::size_t pattern_area_offset =
    header_size_offset + standard_header_size;  // 336

struct xm_header {
    std::uint16_t song_length = 0;
    std::uint16_t restart_position = 0;
    std::uint16_t channel_count = 0;
    std::uint16_t pattern_count = 0;
    std::uint16_t tempo = 0;
    std::uint16_t bpm = 0;
    std::array<std::uint8_t, order_table_size> order_table{};
};

// The order positions that are read: the song's, within the order table
// (the driver rejects a longer song; the bound keeps the table's end safe).
constexpr std::size_t order_positions(const xm_header& header) {
    return header.song_length < order_table_size ? header.song_length : order_table_size;
}

enum class header_status { ok, not_xm, truncated };

// Compares the signature (exactly, case and trailing space included) and,
// on a match, decodes the header fields. A file with the signature that is
// too short to hold the whole header is reported as truncated.
header_status parse_header(const module_image& image, xm_header& header);

// --- Pattern headers ---------------------------------------------------------

// Offsets inside a pattern header, from the header's start.
inline constexpr std::size_t pattern_header_length_offset = 0;  // u32
inline constexpr std::size_t pattern_packing_type_offset = 4;   // u8: always 0, not read
inline constexpr std::size_t pattern_row_count_offset = 5;      // u16
inline constexpr std::size_t pattern_packed_size_offset = 7;    // u16
// The bytes the reader needs of a pattern header, whatever length it states.
inline constexpr std::size_t pattern_header_fields = 9;

struct xm_pattern {
    std::uint16_t row_count = 0;
    std::size_t data_offset = 0;
    std::uint16_t packed_size = 0;
};

// Finds stored pattern n by walking the pattern headers from the start of
// the pattern area. Empty when n is not a stored pattern (n at or above
// pattern_count) or when the walk would leave the image.
std::optional<xm_pattern> find_pattern(const module_image& image, const xm_header& header,
                                       std::size_t n);

// Patterns 0 to pattern_count - 1 in one walk, as find_pattern finds each:
// for a module whose patterns fit, all of them.
std::vector<xm_pattern> find_patterns(const module_image& image, const xm_header& header);

// True when the headers and packed data of patterns 0 to pattern_count - 1,
// walked as find_pattern walks them, all lie inside the image.
bool patterns_fit(const module_image& image, const xm_header& header);

// Where the stored patterns end, and the instruments and samples begin:
// past the last pattern's packed data. For a module whose patterns fit.
std::size_t pattern_area_end(const module_image& image, const xm_header& header);

// --- Instruments -------------------------------------------------------------

// After the patterns, each instrument in turn: a header whose first field
// is its own length, with its number of samples and, when it has samples,
// the length of each sample header; then that many sample headers, each
// starting with its sample's length in bytes; then the samples' data. The
// converter reads none of it; the report says whether the file holds it
// all, since the kept module and a player need it.
inline constexpr std::size_t instrument_header_length_offset = 0;          // u32
inline constexpr std::size_t instrument_sample_count_offset = 27;          // u16
inline constexpr std::size_t instrument_sample_header_length_offset = 29;  // u32
inline constexpr std::size_t instrument_fields = 33;    // up to the sample header length
inline constexpr std::size_t sample_length_offset = 0;  // u32, of a sample header
// Read only by the fix for the player, which moves an instrument by octaves:
// the sample each note plays, and each sample's pitch in semitones.
inline constexpr std::size_t instrument_sample_map_offset = 33;  // a u8 for each of 96 notes
inline constexpr std::size_t sample_map_size = 96;
inline constexpr std::size_t sample_relative_note_offset = 16;  // s8, of a sample header
inline constexpr int highest_relative_note = 95;

struct instrument_count {
    std::uint16_t stated = 0;  // in the module header
    std::uint16_t whole = 0;   // from the first, those that lie whole inside the image
};

// For a module whose patterns fit: its instruments, walked from the end of
// the patterns until one does not lie whole inside the image.
instrument_count whole_instruments(const module_image& image, const xm_header& header);

// Where an instrument lies: its header, of header_length bytes from start,
// and its sample headers, each sample_header_length bytes long, from
// sample_headers.
struct xm_instrument {
    std::size_t start = 0;
    std::size_t header_length = 0;
    std::uint16_t samples = 0;
    std::size_t sample_header_length = 0;
    std::size_t sample_headers = 0;
};

// The instruments that lie whole inside the image, walked as
// whole_instruments walks them, in order: instrument 1 first.
std::vector<xm_instrument> find_instruments(const module_image& image, const xm_header& header);

// --- Cells -------------------------------------------------------------------

// A cell whose first byte has bit 7 set is packed: that byte is a flag
// byte, followed only by the fields whose bit is set, in field order. Any
// other cell is five bytes: note, instrument, volume, effect, parameter.
inline constexpr std::uint8_t packed_cell_flag = 0x80;
inline constexpr std::uint8_t packed_note_bit = 0x01;
inline constexpr std::uint8_t packed_instrument_bit = 0x02;
inline constexpr std::uint8_t packed_volume_bit = 0x04;
inline constexpr std::uint8_t packed_effect_bit = 0x08;
inline constexpr std::uint8_t packed_parameter_bit = 0x10;
inline constexpr std::size_t unpacked_cell_size = 5;
inline constexpr std::size_t largest_cell_size = 6;  // flag byte and all five fields

// Field values the conversion gives meaning to.
inline constexpr std::uint8_t no_note = 0;
inline constexpr std::uint8_t highest_note = 96;  // notes are 1 to 96
inline constexpr std::uint8_t key_off_note = 97;
inline constexpr unsigned octave_notes = 12;  // note 1 is C-0, 13 C-1
inline constexpr std::uint8_t no_instrument = 0;
inline constexpr std::uint8_t highest_instrument = 128;  // instruments are 1 to 128
inline constexpr std::uint8_t set_volume_first = 0x10;   // set volume 0 ...
inline constexpr std::uint8_t set_volume_last = 0x50;    // ... to 64
inline constexpr std::uint8_t effect_set_speed = 0x0f;   // the F effect
// The effects that change the order or the length in which a tracker plays
// the song: B jumps to an order position, D breaks to a row of the next,
// and of the extended effects E (their kind in the parameter's high
// nibble) E6x loops part of a pattern and EEx delays a row.
inline constexpr std::uint8_t effect_position_jump = 0x0b;
inline constexpr std::uint8_t effect_pattern_break = 0x0d;
inline constexpr std::uint8_t effect_extended = 0x0e;
inline constexpr std::uint8_t extended_pattern_loop = 0x6;
inline constexpr std::uint8_t extended_pattern_delay = 0xe;
// An F parameter below this sets the tempo (ticks per row), from it up the BPM.
inline constexpr std::uint8_t first_bpm_parameter = 32;

// A field that a packed cell leaves out, or that lies past the end of the
// pattern's packed data, reads as 0.
struct xm_cell {
    std::uint8_t note = 0;
    std::uint8_t instrument = 0;
    std::uint8_t volume = 0;
    std::uint8_t effect = 0;
    std::uint8_t parameter = 0;
};

// A read position inside one pattern's packed data. Cells are decoded
// against the pattern's own bytes only: a pattern with packed size 0 (an
// empty pattern in XM) reads as empty cells, never as the next pattern's.
struct cell_cursor {
    std::size_t position = 0;
    std::size_t end = 0;  // one past the pattern's last byte, within the image
};

cell_cursor pattern_cells(const module_image& image, const xm_pattern& pattern);

// True while the pattern has packed bytes left; once it is false, every
// further cell of the pattern reads as all zeros.
inline bool cells_left(const cell_cursor& cursor) { return cursor.position < cursor.end; }

// Decodes a cell from bytes, of which at least largest_cell_size are
// readable, and tells its length.
[[gnu::always_inline]] inline xm_cell decode_cell(const std::uint8_t* bytes, std::size_t& length) {
    const std::uint8_t first = bytes[0];
    if (!(first & packed_cell_flag)) {
        length = unpacked_cell_size;
        return {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]};
    }
    // Fields follow the flag byte in field order, present when their bit is
    // set; bits 5 and 6 carry nothing and are ignored.
    xm_cell cell;
    std::size_t at = 1;
    cell.note = (first & packed_note_bit) ? bytes[at] : 0;
    at += (first & packed_note_bit) ? 1 : 0;
    cell.instrument = (first & packed_instrument_bit) ? bytes[at] : 0;
    at += (first & packed_instrument_bit) ? 1 : 0;
    cell.volume = (first & packed_volume_bit) ? bytes[at] : 0;
    at += (first & packed_volume_bit) ? 1 : 0;
    cell.effect = (first & packed_effect_bit) ? bytes[at] : 0;
    at += (first & packed_effect_bit) ? 1 : 0;
    cell.parameter = (first & packed_parameter_bit) ? bytes[at] : 0;
    at += (first & packed_parameter_bit) ? 1 : 0;
    length = at;
    return cell;
}

// Decodes a cell whose bytes run to the end of the pattern's data: they are
// copied and zero-padded, since what lies past the data reads as 0.
xm_cell read_last_cells(const module_image& image, cell_cursor& cursor);

// Decodes the cell at the cursor and moves the cursor past it. Called for
// every cell of every pattern, twice or more, so the common case is inlined
// everywhere (a call per cell costs a third of the conversion in
// WebAssembly), with one bounds check per cell; the few cells at the end
// of a pattern's data take the padded path.
[[gnu::always_inline]] inline xm_cell read_cell(const module_image& image, cell_cursor& cursor) {
    if (cursor.end - cursor.position >= largest_cell_size) {
        if (const std::uint8_t* bytes = bytes_at(image, cursor.position, largest_cell_size)) {
            std::size_t length = 0;
            xm_cell cell = decode_cell(bytes, length);
            cursor.position += length;
            return cell;
        }
    }
    return read_last_cells(image, cursor);
}
