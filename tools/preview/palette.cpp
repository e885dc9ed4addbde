/*
 * Reduces an RGB picture to a small palette and one index a pixel, and measures how much that
 * changed it. The choice of colours runs on the list of distinct colours with their pixel counts,
 * so its cost grows with the number of colours and not with the picture's size. Boxes are ranges
 * of that one list: cutting a box sorts only its own range, which leaves the ranges of the others
 * intact. Once the palette is settled, a table from packed colour to palette index fills in the
 * pixels.
 */
#include "tools/preview/palette.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace refhost::preview {

namespace {

struct Weighted {
  std::array<int, 3> rgb;
  uint32_t count;
};

// Packs a pixel as 0xRRGGBB: 255, 128, 0 gives 0xFF8000. quantise unpacks it and later builds the
// same value again for its index table, so the three layouts must agree.
uint32_t key(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

// Left squared, since comparing needs no root; the largest value, 3 * 255 * 255 = 195075, fits an
// int.
int distance2(const std::array<int, 3>& a, const std::array<uint8_t, 3>& b) {
  const int r = a[0] - b[0], g = a[1] - b[1], bl = a[2] - b[2];
  return r * r + g * g + bl * bl;
}

struct Box {
  std::size_t begin, end;  // a range of the colour list
  double spread = 0;       // weighted sum of squared distances from the mean
  int widest = 0;          // the channel of the largest range
};

// Gets the spread in one pass: the sum of count * value squared, less the square of the sum of
// count * value over the weight. In one channel, value 10 three times and 20 once give 700 - 50 *
// 50 / 4 = 75.
Box measured(const std::vector<Weighted>& colours, std::size_t begin, std::size_t end) {
  Box box{begin, end};
  double sum[3] = {}, square[3] = {}, weight = 0;
  int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
  for (std::size_t i = begin; i < end; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double value = colours[i].rgb[c];
      sum[c] += value * colours[i].count;
      square[c] += value * value * colours[i].count;
      low[c] = std::min(low[c], colours[i].rgb[c]);
      high[c] = std::max(high[c], colours[i].rgb[c]);
    }
    weight += colours[i].count;
  }
  for (int c = 0; c < 3; ++c) {
    box.spread += square[c] - sum[c] * sum[c] / weight;
    // Strictly larger, so on a tie the earlier channel stays.
    if (high[c] - low[c] > high[box.widest] - low[box.widest]) box.widest = c;
  }
  // Rounding could leave a lone colour a tiny positive spread; zero keeps it from being picked for
  // a cut, which needs two colours.
  if (end - begin < 2) box.spread = 0;
  return box;
}

std::array<uint8_t, 3> meanOf(const std::vector<Weighted>& colours, std::size_t begin,
                              std::size_t end) {
  double sum[3] = {}, weight = 0;
  for (std::size_t i = begin; i < end; ++i) {
    for (int c = 0; c < 3; ++c) sum[c] += static_cast<double>(colours[i].rgb[c]) * colours[i].count;
    weight += colours[i].count;
  }
  std::array<uint8_t, 3> mean{};
  // The range must hold a colour, as its weight is the divisor.
  for (int c = 0; c < 3; ++c) mean[c] = static_cast<uint8_t>(std::lround(sum[c] / weight));
  return mean;
}

std::size_t nearest(const std::array<int, 3>& rgb,
                    const std::vector<std::array<uint8_t, 3>>& palette) {
  std::size_t best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  // An exact match ends the search; on a tie the earlier entry wins.
  for (std::size_t i = 0; i < palette.size() && bestDistance > 0; ++i) {
    const int d = distance2(rgb, palette[i]);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return best;
}

constexpr int kRefinements = 3;

}  // namespace

IndexedPicture quantise(const Picture& picture, std::size_t colours) {
  IndexedPicture indexed;
  const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
  // An index is one byte, which caps the palette at 256; a request for 0 is treated as 1.
  colours = std::clamp<std::size_t>(colours, 1, 256);
  std::unordered_map<uint32_t, uint32_t> counts;
  for (std::size_t i = 0; i < pixels; ++i) ++counts[key(&picture.rgb[3 * i])];
  std::vector<Weighted> list;
  list.reserve(counts.size());
  for (const auto& [rgb, count] : counts) {
    list.push_back({{int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)}, count});
  }
  // The map's order is not fixed; the picture's colours in their own order make the result so.
  std::sort(list.begin(), list.end(),
            [](const Weighted& a, const Weighted& b) { return a.rgb < b.rgb; });

  if (list.size() <= colours) {
    for (const Weighted& colour : list) {
      indexed.palette.push_back({static_cast<uint8_t>(colour.rgb[0]),
                                 static_cast<uint8_t>(colour.rgb[1]),
                                 static_cast<uint8_t>(colour.rgb[2])});
    }
  } else {
    std::vector<Box> boxes{measured(list, 0, list.size())};
    while (boxes.size() < colours) {
      const auto widest =
          std::max_element(boxes.begin(), boxes.end(),
                           [](const Box& a, const Box& b) { return a.spread < b.spread; });
      if (widest->spread <= 0) break;
      // Copied, because the entry is overwritten below while its old range is still needed for the
      // second half.
      const Box box = *widest;
      const int channel = box.widest;
      std::sort(list.begin() + static_cast<std::ptrdiff_t>(box.begin),
                list.begin() + static_cast<std::ptrdiff_t>(box.end),
                [channel](const Weighted& a, const Weighted& b) {
                  return a.rgb[channel] < b.rgb[channel];
                });
      // The weighted median, kept off both ends so that each half holds a colour.
      uint64_t total = 0;
      for (std::size_t i = box.begin; i < box.end; ++i) total += list[i].count;
      uint64_t running = 0;
      // Counts 5, 1, 1, 1 cut after the first colour, as 2 * 5 reaches the total of 8; counts 1,
      // 1, 1, 5 do not reach it before the loop ends and cut before the last.
      std::size_t cut = box.begin + 1;
      for (std::size_t i = box.begin; i < box.end - 1; ++i) {
        running += list[i].count;
        cut = i + 1;
        if (2 * running >= total) break;
      }
      *widest = measured(list, box.begin, cut);
      boxes.push_back(measured(list, cut, box.end));
    }
    for (const Box& box : boxes) indexed.palette.push_back(meanOf(list, box.begin, box.end));

    std::vector<std::size_t> owner(list.size());
    for (int round = 0; round < kRefinements; ++round) {
      // A round assigns the whole list against an unchanged palette and moves the entries only
      // afterwards. Slot 3 holds the weight.
      std::vector<std::array<double, 4>> sums(indexed.palette.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        owner[i] = nearest(list[i].rgb, indexed.palette);
        for (int c = 0; c < 3; ++c)
          sums[owner[i]][c] += static_cast<double>(list[i].rgb[c]) * list[i].count;
        sums[owner[i]][3] += list[i].count;
      }
      for (std::size_t p = 0; p < indexed.palette.size(); ++p) {
        // An entry that is nearest to no colour keeps its value, since its weight of zero cannot
        // divide.
        if (sums[p][3] == 0) continue;
        for (int c = 0; c < 3; ++c) {
          indexed.palette[p][c] = static_cast<uint8_t>(std::lround(sums[p][c] / sums[p][3]));
        }
      }
    }
  }

  std::unordered_map<uint32_t, uint8_t> indexOf;
  indexOf.reserve(list.size());
  // Searches the palette once a distinct colour, not once a pixel. When the palette holds the
  // colours exactly, each finds itself at distance 0.
  for (const Weighted& colour : list) {
    indexOf[uint32_t(colour.rgb[0]) << 16 | uint32_t(colour.rgb[1]) << 8 |
            uint32_t(colour.rgb[2])] = static_cast<uint8_t>(nearest(colour.rgb, indexed.palette));
  }
  indexed.indices.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i) indexed.indices[i] = indexOf[key(&picture.rgb[3 * i])];
  return indexed;
}

ColourError colourError(const Picture& picture, const IndexedPicture& indexed) {
  ColourError error;
  const std::size_t pixels = indexed.indices.size();
  if (pixels == 0) return error;
  double sum = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::array<int, 3> rgb{picture.rgb[3 * i], picture.rgb[3 * i + 1],
                                 picture.rgb[3 * i + 2]};
    const double d =
        std::sqrt(static_cast<double>(distance2(rgb, indexed.palette[indexed.indices[i]])));
    sum += d;
    error.largest = std::max(error.largest, d);
  }
  error.mean = sum / static_cast<double>(pixels);
  return error;
}

}  // namespace refhost::preview
