#include "xm/image_read.hpp"
#include "xm/xm_module.hpp"

namespace {

// Decodes the pattern header at offset. Empty unless the header fields and
// the whole of the packed data lie inside the image. Every lookup walks from
// pattern 0, so this runs once per pattern passed: one bounds check for the
// header's fields, then plain decoding.
std::optional<xm_pattern> pattern_at(const module_image& image, std::size_t offset) {
    const std::uint8_t* fields = bytes_at(image, offset, pattern_header_fields);
    if (fields == nullptr) return std::nullopt;
    const std::uint32_t header_length = decode_u32le(fields + pattern_header_length_offset);
    xm_pattern pattern;
    pattern.row_count = decode_u16le(fields + pattern_row_count_offset);
    pattern.packed_size = decode_u16le(fields + pattern_packed_size_offset);
    // offset <= size and header_length < 2^32, so this sum cannot wrap.
    pattern.data_offset = offset + header_length;
    if (pattern.data_offset > image.size ||
        !image_fits(image, pattern.data_offset, pattern.packed_size))
        return std::nullopt;
    return pattern;
}

// The next header follows the packed data; the stated header length is
// honoured, whether or not it is the usual 9.
std::size_t next_pattern_offset(const xm_pattern& pattern) {
    return pattern.data_offset + pattern.packed_size;
}

}  // namespace

std::optional<xm_pattern> find_pattern(const module_image& image, const xm_header& header,
                                       std::size_t n) {
    if (n >= header.pattern_count) return std::nullopt;
    std::size_t offset = pattern_area_offset;
    for (std::size_t i = 0;; ++i) {
        std::optional<xm_pattern> pattern = pattern_at(image, offset);
        if (!pattern || i == n) return pattern;
        offset = next_pattern_offset(*pattern);
    }
}

namespace {

// Walks the headers of patterns 0 to pattern_count - 1 as find_pattern does:
// where the last one's data ends, or empty when the walk would leave the
// image.
std::optional<std::size_t> walk_patterns(const module_image& image, const xm_header& header) {
    std::size_t offset = pattern_area_offset;
    for (std::size_t i = 0; i < header.pattern_count; ++i) {
        std::optional<xm_pattern> pattern = pattern_at(image, offset);
        if (!pattern) return std::nullopt;
        offset = next_pattern_offset(*pattern);
    }
    return offset;
}

}  // namespace

std::vector<xm_pattern> find_patterns(const module_image& image, const xm_header& header) {
    std::vector<xm_pattern> found;
    std::size_t offset = pattern_area_offset;
    for (std::size_t i = 0; i < header.pattern_count; ++i) {
        std::optional<xm_pattern> pattern = pattern_at(image, offset);
        if (!pattern) break;
        found.push_back(*pattern);
        offset = next_pattern_offset(*pattern);
    }
    return found;
}

bool patterns_fit(const module_image& image, const xm_header& header) {
    return walk_patterns(image, header).has_value();
}

std::size_t pattern_area_end(const module_image& image, const xm_header& header) {
    return walk_patterns(image, header).value_or(image.size);
}

cell_cursor pattern_cells(const module_image& image, const xm_pattern& pattern) {
    cell_cursor cursor;
    cursor.position = pattern.data_offset < image.size ? pattern.data_offset : image.size;
    std::size_t available = image.size - cursor.position;
    cursor.end =
        cursor.position + (pattern.packed_size < available ? pattern.packed_size : available);
    return cursor;
}

xm_cell read_last_cells(const module_image& image, cell_cursor& cursor) {
    const std::size_t left = cursor.end - cursor.position;
    if (left == 0) return {};
    std::uint8_t padded[largest_cell_size] = {};
    copy_bytes(image, cursor.position, left < largest_cell_size ? left : largest_cell_size, padded);
    std::size_t length = 0;
    xm_cell cell = decode_cell(padded, length);
    cursor.position += length < left ? length : left;
    return cell;
}

std::vector<xm_instrument> find_instruments(const module_image& image, const xm_header& header) {
    std::vector<xm_instrument> found;
    const std::uint16_t stated = read_u16le(image, instrument_count_offset);
    // 64 bits, so that no stated length can wrap the sum past the image.
    std::uint64_t at = pattern_area_end(image, header);
    while (found.size() < stated) {
        const std::uint8_t* fields =
            bytes_at(image, static_cast<std::size_t>(at) + instrument_header_length_offset, 4);
        if (fields == nullptr) break;
        const std::uint64_t length = decode_u32le(fields);
        xm_instrument instrument;
        instrument.start = static_cast<std::size_t>(at);
        std::uint64_t end = at + length;
        if (length >= instrument_fields) {
            const std::uint8_t* head =
                bytes_at(image, static_cast<std::size_t>(at), instrument_fields);
            if (head == nullptr) break;
            instrument.samples = decode_u16le(head + instrument_sample_count_offset);
            instrument.sample_header_length =
                decode_u32le(head + instrument_sample_header_length_offset);
        }
        instrument.sample_headers = static_cast<std::size_t>(end);
        // The sample headers, then each sample's data.
        std::uint64_t data = 0;
        for (std::uint16_t s = 0; s < instrument.samples && end <= image.size; ++s) {
            const std::uint8_t* sample = bytes_at(image, static_cast<std::size_t>(end), 4);
            if (sample == nullptr) {
                end = static_cast<std::uint64_t>(image.size) + 1;
                break;
            }
            data += decode_u32le(sample + sample_length_offset);
            end += instrument.sample_header_length;
        }
        end += data;
        if (end > image.size) break;
        instrument.header_length = static_cast<std::size_t>(length);
        found.push_back(instrument);
        at = end;
    }
    return found;
}

instrument_count whole_instruments(const module_image& image, const xm_header& header) {
    instrument_count count;
    count.stated = read_u16le(image, instrument_count_offset);
    count.whole = static_cast<std::uint16_t>(find_instruments(image, header).size());
    return count;
}
