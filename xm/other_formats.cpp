#include "xm/other_formats.hpp"

#include <cstdint>

namespace {

// Impulse Tracker (and OpenMPT's own MPTM, an IT with more): "IMPM" first.
constexpr std::string_view it_signature = "IMPM";
// Scream Tracker 3: "SCRM" after the 28-byte name and 16 bytes more.
constexpr std::string_view s3m_signature = "SCRM";
constexpr std::size_t s3m_signature_offset = 44;
// ProTracker and its kin: four letters after the 31 sample headers and the
// order list, which tell the channels.
constexpr std::size_t mod_signature_offset = 1080;
constexpr std::array<std::string_view, 8> mod_signatures = {"M.K.", "M!K!", "M&K!", "FLT4",
                                                            "FLT8", "CD81", "OKTA", "OCTA"};

bool holds(const module_image& image, std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!image_fits(image, offset + i, 1) ||
            read_u8(image, offset + i) != static_cast<std::uint8_t>(text[i]))
            return false;
    return true;
}

bool digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// "4CHN" to "9CHN", and "10CH" to "32CH" or "..CN" of the trackers that
// wrote more channels.
bool mod_channels_signature(const module_image& image) {
    if (!image_fits(image, mod_signature_offset, 4)) return false;
    const std::uint8_t a = read_u8(image, mod_signature_offset);
    const std::uint8_t b = read_u8(image, mod_signature_offset + 1);
    if (digit(a) && holds(image, mod_signature_offset + 1, "CHN")) return true;
    return digit(a) && digit(b) &&
           (holds(image, mod_signature_offset + 2, "CH") ||
            holds(image, mod_signature_offset + 2, "CN"));
}

}  // namespace

other_format other_format_of(const module_image& image) {
    if (holds(image, 0, it_signature)) return other_format::it;
    if (holds(image, s3m_signature_offset, s3m_signature)) return other_format::s3m;
    for (std::string_view signature : mod_signatures)
        if (holds(image, mod_signature_offset, signature)) return other_format::mod;
    if (mod_channels_signature(image)) return other_format::mod;
    return other_format::none;
}
