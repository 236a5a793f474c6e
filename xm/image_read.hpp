// The one way the program reads bytes of the module image: every read is
// checked against the image's size, and a byte past the end reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The input file's bytes, loaded whole and never modified.
struct module_image {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

// True when n bytes starting at offset lie inside the image. Written so
// that the check itself cannot overflow, whatever offset a file states.
inline bool image_fits(const module_image& image, std::size_t offset, std::size_t n) {
    return n <= image.size && offset <= image.size - n;
}

inline std::uint8_t read_u8(const module_image& image, std::size_t offset) {
    return offset < image.size ? image.bytes[offset] : 0;
}

inline std::uint16_t read_u16le(const module_image& image, std::size_t offset) {
    return static_cast<std::uint16_t>(read_u8(image, offset) | (read_u8(image, offset + 1) << 8));
}

// The n bytes at offset, or nullptr unless all of them lie inside the image.
inline const std::uint8_t* bytes_at(const module_image& image, std::size_t offset, std::size_t n) {
    return image_fits(image, offset, n) ? image.bytes + offset : nullptr;
}

// Little-endian fields of a record already known to lie inside the image
// (see bytes_at): decoded from its bytes without a check per byte.
inline std::uint16_t decode_u16le(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::uint32_t decode_u32le(const std::uint8_t* bytes) {
    return decode_u16le(bytes) | (static_cast<std::uint32_t>(decode_u16le(bytes + 2)) << 16);
}

// Copies n bytes from offset into out, zero-filling whatever lies past the
// end of the image. Returns how many bytes came from the image.
inline std::size_t copy_bytes(const module_image& image, std::size_t offset, std::size_t n,
                              std::uint8_t* out) {
    std::size_t available = offset < image.size ? image.size - offset : 0;
    std::size_t taken = n < available ? n : available;
    if (taken > 0) std::memcpy(out, image.bytes + offset, taken);
    if (taken < n) std::memset(out + taken, 0, n - taken);
    return taken;
}
