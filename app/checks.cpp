/*
 * Decides whether a loaded module can be converted and supplies the line to print when it can't.
 * The header is parsed first, because the later tests read its fields, and the first test to fail
 * gives the result.
 */
#include <array>

#include "app/driver.hpp"

module_check check_module(const module_image& image, xm_header& header) {
    switch (parse_header(image, header)) {
        case header_status::not_xm: return module_check::not_xm;
        case header_status::truncated: return module_check::truncated_header;
        case header_status::ok: break;
    }
    if (header.song_length == 0) return module_check::no_order_positions;
    if (header.channel_count < 4) return module_check::too_few_channels;
    if (header.song_length > order_table_size) return module_check::too_many_order_positions;
    if (!patterns_fit(image, header)) return module_check::truncated_patterns;
    return module_check::ok;
}

std::string_view check_message(module_check check) {
    // Indexed by the enum's value, so the entries must keep the order of module_check. Each is a
    // literal, so its data() ends in a null and suits a %s.
    static constexpr std::array<std::string_view, 7> messages = {
        "",
        "Error: Not XM module\n",
        "Error: Module is truncated\n",
        "Error: Module should have at least one order position\n",
        "Error: Module should have at least four channels\n",
        "Error: Module should have at most 256 order positions\n",
        "Error: Module is truncated\n",
    };
    return messages[static_cast<std::size_t>(check)];
}
