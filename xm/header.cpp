/*
 * Recognises an XM image by its signature and decodes its header fields as stated, writing to the
 * caller's struct only once both checks have passed.
 */
#include "xm/image_read.hpp"
#include "xm/xm_module.hpp"

header_status parse_header(const module_image& image, xm_header& header) {
    // A byte past the end reads as 0, which the signature never holds.
    for (std::size_t i = 0; i < xm_signature.size(); ++i)
        if (read_u8(image, i) != static_cast<std::uint8_t>(xm_signature[i]))
            return header_status::not_xm;
    // The order table ends at 80 + 256 = 336, exactly pattern_area_offset, so this covers every
    // read below; otherwise missing fields would pass as zeros.
    if (!image_fits(image, 0, pattern_area_offset)) return header_status::truncated;

    // Not limited to order_table_size: a file can state up to 65535.
    header.song_length = read_u16le(image, song_length_offset);
    header.restart_position = read_u16le(image, restart_position_offset);
    header.channel_count = read_u16le(image, channel_count_offset);
    header.pattern_count = read_u16le(image, pattern_count_offset);
    header.tempo = read_u16le(image, tempo_offset);
    header.bpm = read_u16le(image, bpm_offset);
    for (std::size_t i = 0; i < order_table_size; ++i)
        header.order_table[i] = read_u8(image, order_table_offset + i);
    return header_status::ok;
}
