// The octaves fix: instruments moved down by whole octaves, in the cells
// and in the instruments' bytes, so that a tracker plays them as before.
#pragma once

#include <vector>

#include "fix/fix_grid.hpp"
#include "fix/fixed_module.hpp"

// Moves the instruments in grids (the stored patterns) and in instruments,
// the bytes after the patterns (from the original's instruments, which
// lie at the same offsets less base). only names the instruments it may
// move (numbered from 1); every one when it is empty.
void move_octaves(std::vector<grid>& grids, const xm_header& header,
                  const std::vector<xm_instrument>& found, std::size_t base, xm_bytes& instruments,
                  const std::vector<unsigned>& only, octaves_account& account);
