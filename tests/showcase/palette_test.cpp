// The GIF frames' palette: few colours are kept exactly; a shaded picture of many colours
// keeps them within a small distance; every pixel names a palette entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

#include "tools/preview/canvas.hpp"
#include "tools/preview/palette.hpp"

namespace refhost::preview {
namespace {

Picture withColours(int width, int height, int distinct) {
  Picture picture{width, height,
                  std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int i = 0; i < width * height; ++i) {
    const int colour = i % distinct;
    picture.rgb[3 * i] = static_cast<uint8_t>(colour * 37);
    picture.rgb[3 * i + 1] = static_cast<uint8_t>(colour * 11 + 3);
    picture.rgb[3 * i + 2] = static_cast<uint8_t>(colour / 3);
  }
  return picture;
}

// Smoothly shaded triangles of several hues over a gradient, outlined and supersampled as the
// preview draws: tens of thousands of colours.
Picture shadedScene() {
  Canvas canvas(320, 200, 3);
  canvas.fillBackground({0.80f, 0.86f, 0.95f}, {0.97f, 0.97f, 0.95f});
  canvas.beginLayer();
  const Colour hues[] = {{0.92f, 0.74f, 0.59f},
                         {0.23f, 0.43f, 0.77f},
                         {0.25f, 0.25f, 0.33f},
                         {0.91f, 0.50f, 0.16f},
                         {0.44f, 0.28f, 0.16f}};
  int face = 0;
  for (int i = 0; i < 5; ++i) {
    const float x = 20.0f + 60.0f * i;
    const Colour dark{hues[i].r * 0.42f, hues[i].g * 0.42f, hues[i].b * 0.42f};
    canvas.triangle(
        {ScreenPoint{x, 20, 1}, ScreenPoint{x + 55, 40, 2}, ScreenPoint{x + 10, 180, 3}},
        {hues[i], dark, hues[i]}, face++);
    canvas.triangle(
        {ScreenPoint{x + 55, 40, 2}, ScreenPoint{x + 50, 190, 1}, ScreenPoint{x + 10, 180, 3}},
        {dark, hues[i], hues[i]}, face++);
  }
  canvas.endLayer(1.0f);
  return canvas.picture();
}

std::size_t distinctColours(const Picture& picture) {
  std::set<std::array<uint8_t, 3>> colours;
  for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
    colours.insert({picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]});
  }
  return colours.size();
}

TEST(Palette, KeepsFewColoursExactlyAndManyWithinASmallDistance) {
  const struct {
    const char* what;
    Picture picture;
    std::size_t paletteSize;  // 0: the picture's own number of colours
    double meanLimit, largestLimit;
    double offShareLimit;  // share of the pixels whose colour may change
  } cases[] = {
      {"one colour", withColours(16, 8, 1), 0, 0, 0, 0},
      {"256 colours", withColours(64, 32, 256), 0, 0, 0, 0},
      // One colour too many: only two of them share an entry.
      {"257 colours", withColours(64, 32, 257), 256, 0.2, 30, 2.0 / 257 + 0.001},
      // Limits in 0-255 RGB distance: 1.5 on average is below a step the eye tells apart in a
      // gradient, and no pixel moves by more than 20 (about one shade of the preview's light).
      {"shaded scene", shadedScene(), 256, 1.5, 20, 1},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    const std::size_t colours = distinctColours(one.picture);
    const IndexedPicture indexed = quantise(one.picture);
    ASSERT_EQ(indexed.indices.size(), one.picture.rgb.size() / 3);
    EXPECT_EQ(indexed.palette.size(), one.paletteSize == 0 ? colours : one.paletteSize);
    for (const uint8_t index : indexed.indices) ASSERT_LT(index, indexed.palette.size());
    const ColourError error = colourError(one.picture, indexed);
    EXPECT_LE(error.mean, one.meanLimit) << colours << " colours, largest " << error.largest;
    EXPECT_LE(error.largest, one.largestLimit) << colours << " colours, mean " << error.mean;
    if (one.paletteSize == 0) {
      EXPECT_EQ(error.largest, 0.0);
    }
    std::size_t off = 0;
    for (std::size_t i = 0; i < indexed.indices.size(); ++i) {
      const auto& entry = indexed.palette[indexed.indices[i]];
      off += entry[0] != one.picture.rgb[3 * i] || entry[1] != one.picture.rgb[3 * i + 1] ||
             entry[2] != one.picture.rgb[3 * i + 2];
    }
    EXPECT_LE(static_cast<double>(off) / indexed.indices.size(), one.offShareLimit);
  }
}

TEST(Palette, AFewColoursLeftToChooseStillCoverThePicture) {
  // Asked for fewer entries, the error grows but the picture's extremes stay covered: the
  // darkest and the lightest pixels are mapped to entries near them.
  const Picture scene = shadedScene();
  double previousMean = 0;
  for (const std::size_t size : {256u, 64u, 16u}) {
    SCOPED_TRACE(size);
    const IndexedPicture indexed = quantise(scene, size);
    EXPECT_EQ(indexed.palette.size(), size);
    const ColourError error = colourError(scene, indexed);
    EXPECT_GE(error.mean, previousMean);
    previousMean = error.mean;
    EXPECT_LE(error.largest, 96.0);
  }
}

}  // namespace
}  // namespace refhost::preview
