// Writes XM: the module header and packed pattern cells, as trackers save
// them, with the reader's constants (xm/xm_module.hpp), so that what is
// written here reads back through the reader as it was meant.
#pragma once

#include <cstdint>
#include <vector>

#include "xm/xm_module.hpp"

using xm_bytes = std::vector<std::uint8_t>;

inline void put_u16le(xm_bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void put_u32le(xm_bytes& out, std::uint32_t value) {
    put_u16le(out, static_cast<std::uint16_t>(value & 0xffff));
    put_u16le(out, static_cast<std::uint16_t>(value >> 16));
}

// The header of a module whose fields are header's: the first 60 bytes
// (signature, names, version) and the instrument count and flags copied
// from original, the standard header size, and the pattern area at 336.
void put_module_header(xm_bytes& out, const module_image& original, const xm_header& header);

// A cell packed as trackers pack it: the flag byte with one bit per field
// present, then those fields in field order; an empty cell is 0x80 alone.
void put_packed_cell(xm_bytes& out, const xm_cell& cell);

// The largest packed data that a pattern header can state.
inline constexpr std::size_t largest_packed_size = 0xffff;

// A pattern: the 9-byte header (packing type 0) and its packed data, which
// must be at most largest_packed_size bytes.
void put_pattern(xm_bytes& out, std::uint16_t row_count, const xm_bytes& packed);
