/*
 * Appends XM structures to the caller's byte vector, so call order is file order: the module
 * header, then the patterns. A pattern's cells are packed into their own buffer first, because its
 * header states their total size ahead of the data.
 */
#include "xm/xm_write.hpp"

#include <array>

void put_module_header(xm_bytes& out, const module_image& original, const xm_header& header) {
    for (std::size_t i = 0; i < header_size_offset; ++i) out.push_back(read_u8(original, i));
    // Counted from this field itself, not from the file's start: 60 + 276 = 336.
    put_u32le(out, static_cast<std::uint32_t>(standard_header_size));
    put_u16le(out, header.song_length);
    put_u16le(out, header.restart_position);
    put_u16le(out, header.channel_count);
    put_u16le(out, header.pattern_count);
    put_u16le(out, read_u16le(original, instrument_count_offset));
    put_u16le(out, read_u16le(original, flags_offset));
    put_u16le(out, header.tempo);
    put_u16le(out, header.bpm);
    // The whole table goes out whatever song_length says, which keeps the pattern area's offset
    // fixed.
    out.insert(out.end(), header.order_table.begin(), header.order_table.end());
}

void put_packed_cell(xm_bytes& out, const xm_cell& cell) {
    const std::array<std::uint8_t, 5> fields = {cell.note, cell.instrument, cell.volume,
                                                cell.effect, cell.parameter};
    constexpr std::array<std::uint8_t, 5> bits = {packed_note_bit, packed_instrument_bit,
                                                  packed_volume_bit, packed_effect_bit,
                                                  packed_parameter_bit};
    // Set even when all five fields are present, so a full cell takes six bytes.
    std::uint8_t flags = packed_cell_flag;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i] != 0) flags |= bits[i];
    out.push_back(flags);
    for (std::uint8_t field : fields)
        if (field != 0) out.push_back(field);
}

void put_pattern(xm_bytes& out, std::uint16_t row_count, const xm_bytes& packed) {
    put_u32le(out, static_cast<std::uint32_t>(pattern_header_fields));
    out.push_back(0);  // packing type
    put_u16le(out, row_count);
    // Keeps only the low 16 bits: 65536 bytes would be stated as 0.
    put_u16le(out, static_cast<std::uint16_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
}
