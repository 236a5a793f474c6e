#include "xm/image_read.hpp"
#include "xm/xm_module.hpp"

namespace {

// Where each field of a cell lies among the bytes fetched for it, and how
// long the cell is. Slot 6 is never filled from the image and stays 0, so a
// field that a packed cell leaves out reads from it.
constexpr std::size_t zero_slot = largest_cell_size;

struct cell_layout {
    std::uint8_t note, instrument, volume, effect, parameter, length;
};

constexpr std::array<cell_layout, 33> make_layouts() {
    std::array<cell_layout, 33> layouts{};
    // Entries 0 to 31: packed cells, by the low five bits of the flag byte.
    for (unsigned flags = 0; flags < 32; ++flags) {
        std::uint8_t slot[5] = {};
        std::uint8_t next = 1;  // fields follow the flag byte
        for (unsigned field = 0; field < 5; ++field)
            slot[field] = (flags & (1u << field)) ? next++ : static_cast<std::uint8_t>(zero_slot);
        layouts[flags] = {slot[0], slot[1], slot[2], slot[3], slot[4], next};
    }
    // Entry 32: an unpacked cell, five bytes in field order.
    layouts[32] = {0, 1, 2, 3, 4, static_cast<std::uint8_t>(unpacked_cell_size)};
    return layouts;
}

constexpr std::array<cell_layout, 33> cell_layouts = make_layouts();
constexpr std::size_t unpacked_layout = 32;

static_assert(packed_note_bit == 1 && packed_instrument_bit == 2 && packed_volume_bit == 4 &&
                  packed_effect_bit == 8 && packed_parameter_bit == 16,
              "the layout table assumes the flag bits in field order");

}  // namespace

cell_cursor pattern_cells(const module_image& image, const xm_pattern& pattern) {
    cell_cursor cursor;
    cursor.position = pattern.data_offset < image.size ? pattern.data_offset : image.size;
    std::size_t available = image.size - cursor.position;
    cursor.end = cursor.position + (pattern.packed_size < available ? pattern.packed_size : available);
    return cursor;
}

xm_cell read_cell(const module_image& image, cell_cursor& cursor) {
    if (!cells_left(cursor)) return {};
    // One bounded fetch per cell: bytes past the pattern's data are zeros.
    std::size_t left = cursor.end - cursor.position;
    std::uint8_t bytes[largest_cell_size + 1] = {};
    copy_bytes(image, cursor.position, left < largest_cell_size ? left : largest_cell_size, bytes);

    const std::uint8_t first = bytes[0];
    // Bits 5 and 6 of a flag byte carry nothing and are ignored.
    const cell_layout& layout =
        cell_layouts[(first & packed_cell_flag) ? (first & 0x1f) : unpacked_layout];
    cursor.position += layout.length < left ? layout.length : left;
    return {bytes[layout.note], bytes[layout.instrument], bytes[layout.volume], bytes[layout.effect],
            bytes[layout.parameter]};
}
