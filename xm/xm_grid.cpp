#include "xm/xm_grid.hpp"

namespace {

// The rows of a pattern that its packed data reaches: at least one byte a
// cell, so never more than its packed size over its channels, rounded up.
unsigned rows_with_data(const xm_pattern& pattern, unsigned channels) {
    if (channels == 0) return 0;
    const std::size_t reach = (std::size_t{pattern.packed_size} + channels - 1) / channels;
    return static_cast<unsigned>(reach < pattern.row_count ? reach : pattern.row_count);
}

}  // namespace

std::vector<grid> read_grids(const module_image& image, const xm_header& header,
                             const std::vector<xm_pattern>& patterns) {
    std::vector<grid> grids(header.pattern_count);
    for (std::size_t number = 0; number < patterns.size(); ++number) {
        const xm_pattern& pattern = patterns[number];
        grid& g = grids[number];
        g.rows = pattern.row_count;
        g.channels = header.channel_count;
        cell_cursor cursor = pattern_cells(image, pattern);
        // Decoded row by row while the data lasts; the rows held end at the
        // last one that the data reaches.
        const unsigned most = rows_with_data(pattern, g.channels);
        g.cells.reserve(std::size_t{most} * g.channels);
        for (unsigned row = 0; row < most && cells_left(cursor); ++row) {
            for (unsigned ch = 0; ch < g.channels; ++ch)
                g.cells.push_back(read_cell(image, cursor));
            g.data_rows = row + 1;
        }
    }
    for (grid& g : grids)
        if (g.channels == 0) g.channels = header.channel_count;
    return grids;
}

std::size_t held_cells(const std::vector<xm_pattern>& patterns, unsigned channels) {
    std::size_t cells = 0;
    for (const xm_pattern& p : patterns)
        cells += std::size_t{rows_with_data(p, channels)} * channels;
    return cells;
}
