// What a test reads back of a module the program wrote: the notes of one
// channel of one pattern.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/driver.hpp"

namespace module_cells {

// Each channel's notes of one pattern of a module, in row order.
inline std::vector<int> notes_in(const std::vector<std::uint8_t>& data, unsigned pattern,
                                 unsigned ch) {
    module_image image{data.data(), data.size()};
    xm_header header;
    EXPECT_EQ(check_module(image, header), module_check::ok);
    std::vector<int> notes;
    const std::optional<xm_pattern> p = find_pattern(image, header, pattern);
    if (!p) return notes;
    cell_cursor cursor = pattern_cells(image, *p);
    for (unsigned row = 0; row < p->row_count; ++row)
        for (unsigned c = 0; c < header.channel_count; ++c) {
            const xm_cell cell = read_cell(image, cursor);
            if (c == ch && cell.note != 0) notes.push_back(cell.note);
        }
    return notes;
}

}  // namespace module_cells
