// The stored patterns decoded once, as the model of the song and the fixes
// read them: a grid of cells for each, found in one walk of the pattern
// headers. A pattern's cells are held up to the row where its packed data
// ends; every later row reads as empty, so that what a grid costs follows
// the bytes the file holds, not the rows and channels it states.
#pragma once

#include <vector>

#include "xm/xm_module.hpp"

struct grid {
    unsigned rows = 0;  // as the pattern header states them
    unsigned channels = 0;
    unsigned data_rows = 0;  // rows held in cells; those after them are empty
    std::vector<xm_cell> cells;

    const xm_cell& at(unsigned row, unsigned channel) const {
        static const xm_cell empty{};
        return row < data_rows ? cells[std::size_t{row} * channels + channel] : empty;
    }
    // The cell to rewrite; a row past the held ones is made first.
    xm_cell& change(unsigned row, unsigned channel) {
        if (row >= data_rows) {
            data_rows = row + 1;
            cells.resize(std::size_t{data_rows} * channels);
        }
        return cells[std::size_t{row} * channels + channel];
    }
    bool row_empty(unsigned row) const { return row >= data_rows; }
};

// Patterns 0 to pattern_count - 1 of a module whose patterns fit, as
// find_patterns found them in one walk, decoded.
std::vector<grid> read_grids(const module_image& image, const xm_header& header,
                             const std::vector<xm_pattern>& patterns);

// The cells that read_grids would hold, without decoding them: for a
// module of more than some bound, which is refused before it is read.
std::size_t held_cells(const std::vector<xm_pattern>& patterns, unsigned channels);
