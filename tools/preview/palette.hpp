// A picture reduced to a palette of at most 256 colours for a GIF frame, chosen so that the
// colours stay faithful: a picture of few colours keeps them exactly; otherwise the colours
// are split by median cut at full 8-bit precision (the box of the largest weighted spread is
// cut at its median along its widest channel) and the palette is then refined by a few rounds
// of moving each entry to the mean of the colours nearest it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/preview/picture.hpp"

namespace refhost::preview {

struct IndexedPicture {
  std::vector<std::array<uint8_t, 3>> palette;  // 1 to 256 entries (none for an empty picture)
  std::vector<uint8_t> indices;                 // one a pixel, rows from the top
};

IndexedPicture quantise(const Picture& picture, std::size_t colours = 256);

// How far the indexed picture's colours lie from the picture's: the distance between the two
// colours of a pixel in RGB (0 to 255 a channel), averaged over the pixels and at its largest.
struct ColourError {
  double mean = 0;
  double largest = 0;
};
ColourError colourError(const Picture& picture, const IndexedPicture& indexed);

}  // namespace refhost::preview
