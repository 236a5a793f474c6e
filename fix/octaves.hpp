// The octaves fix: instruments moved down by whole octaves, in the cells
// and in the instruments' bytes, so that a tracker plays them as before.
#pragma once

#include <vector>

#include "fix/fixed_module.hpp"
#include "play/played_song.hpp"

// A byte of the image that the fixed module holds changed.
struct byte_patch {
    std::size_t at = 0;
    std::uint8_t value = 0;
};

// Moves the instruments in grids (the stored patterns), by the song as the
// tracker plays it, and gives the bytes of the image's instruments (found)
// that change with them, and the patterns whose notes moved. only names
// the instruments it may move (numbered from 1); every one when it is empty.
void move_octaves(std::vector<grid>& grids, const module_image& image,
                  const std::vector<xm_instrument>& found, const std::vector<unsigned>& only,
                  const played_song& song, octaves_account& account,
                  std::vector<byte_patch>& patches, std::vector<bool>& moved);
