// The patterns of a module as the fixes rewrite them: every cell decoded.
#pragma once

#include <vector>

#include "xm/xm_module.hpp"

// A pattern's cells, decoded once: rows of channel_count cells.
struct grid {
    unsigned rows = 0;
    unsigned channels = 0;
    std::vector<xm_cell> cells;
    xm_cell& at(unsigned row, unsigned channel) {
        return cells[std::size_t{row} * channels + channel];
    }
    const xm_cell& at(unsigned row, unsigned channel) const {
        return cells[std::size_t{row} * channels + channel];
    }
};

// The cells of patterns, in memory, from find_patterns.
inline std::vector<grid> read_grids(const module_image& image, const xm_header& header,
                                    const std::vector<xm_pattern>& patterns) {
    std::vector<grid> grids(header.pattern_count);
    for (std::size_t number = 0; number < patterns.size(); ++number) {
        const xm_pattern* pattern = &patterns[number];
        grid& g = grids[number];
        g.rows = pattern->row_count;
        g.channels = header.channel_count;
        g.cells.resize(std::size_t{g.rows} * g.channels);
        cell_cursor cursor = pattern_cells(image, *pattern);
        for (xm_cell& cell : g.cells) cell = read_cell(image, cursor);
    }
    return grids;
}
