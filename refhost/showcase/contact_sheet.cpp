/*
 * Shrinks frames by averaging each two-by-two block of pixels, and places them row by row on a
 * white sheet with a gap around every cell.
 */
#include "refhost/showcase/contact_sheet.hpp"

#include <algorithm>

namespace refhost::showcase {

preview::Picture contactSheet(const std::vector<preview::Picture>& frames, int columns) {
  preview::Picture sheet;
  if (frames.empty() || columns < 1) return sheet;
  // The first frame sets the cell size; an odd last column or row is dropped.
  const int cellWidth = frames.front().width / 2, cellHeight = frames.front().height / 2;
  const int count = static_cast<int>(frames.size());
  columns = std::min(columns, count);
  // Rounds up: 7 frames in 3 columns give (7 + 2) / 3 = 3 rows.
  const int rows = (count + columns - 1) / columns;
  const int gap = 4;
  sheet.width = columns * cellWidth + (columns + 1) * gap;
  sheet.height = rows * cellHeight + (rows + 1) * gap;
  sheet.rgb.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, 255);
  for (int n = 0; n < count; ++n) {
    const preview::Picture& frame = frames[static_cast<std::size_t>(n)];
    const int left = gap + (n % columns) * (cellWidth + gap);
    const int top = gap + (n / columns) * (cellHeight + gap);
    for (int y = 0; y < cellHeight; ++y) {
      for (int x = 0; x < cellWidth; ++x) {
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
              sum +=
                  frame.rgb[(static_cast<std::size_t>(2 * y + dy) * frame.width + 2 * x + dx) * 3 +
                            c];
            }
          }
          // Adding 2 rounds to nearest: a sum of 43 gives 45 / 4 = 11, where plain division gives
          // 10.
          sheet.rgb[(static_cast<std::size_t>(top + y) * sheet.width + left + x) * 3 + c] =
              static_cast<uint8_t>((sum + 2) / 4);
        }
      }
    }
  }
  return sheet;
}

}  // namespace refhost::showcase
