// The GIF frames' palette: few colours are kept exactly; a shaded picture of many colours
// keeps them within a small distance; every pixel names a palette entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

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

// A texture of scales: cells of a jittered grid in hues of green and brown, darker towards
// their edges, with fine grain; the same every time.
Texture scales() {
  constexpr uint32_t kSide = 128, kCells = 8;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  std::array<std::array<float, 2>, kCells * kCells> centres;
  std::array<Colour, kCells * kCells> hues;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    centres[i] = {(static_cast<float>(i % kCells) + 0.2f + 0.6f * next()) / kCells,
                  (static_cast<float>(i / kCells) + 0.2f + 0.6f * next()) / kCells};
    const float t = next();
    hues[i] = {0.35f + 0.35f * t, 0.55f - 0.15f * t, 0.20f + 0.1f * next()};
  }
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / kSide,
                  v = (static_cast<float>(y) + 0.5f) / kSide;
      float nearest = 1e9f, second = 1e9f;
      std::size_t cell = 0;
      for (std::size_t i = 0; i < centres.size(); ++i) {
        float du = std::fabs(u - centres[i][0]), dv = std::fabs(v - centres[i][1]);
        du = std::min(du, 1 - du), dv = std::min(dv, 1 - dv);
        const float d = std::sqrt(du * du + dv * dv);
        if (d < nearest)
          second = nearest, nearest = d, cell = i;
        else if (d < second)
          second = d;
      }
      const float edge = std::clamp((second - nearest) * kCells * 2.5f, 0.0f, 1.0f);
      const float grain = 0.9f + 0.2f * next();
      const Colour c = hues[cell];
      for (const float channel : {c.r, c.g, c.b}) {
        rgba.push_back(static_cast<uint8_t>(
            std::clamp(channel * (0.35f + 0.65f * edge) * grain, 0.0f, 1.0f) * 255));
      }
      rgba.push_back(255);
    }
  }
  return Texture(kSide, kSide, std::move(rgba));
}

// The showcase's picture size and supersampling, half of it covered by textured quads lit from
// bright to dark across them, over the showcase's background.
Picture texturedScene() {
  static const Texture texture = scales();
  Canvas canvas(720, 400, 2);
  canvas.fillBackground({0.82f, 0.87f, 0.94f}, {0.95f, 0.96f, 0.95f});
  canvas.beginLayer();
  Surface surface;
  surface.texture = &texture;
  const Colour tints[] = {{1, 1, 1}, {1.0f, 0.85f, 0.7f}, {0.8f, 0.9f, 1.0f}};
  for (int i = 0; i < 6; ++i) {
    const float x = 30.0f + 112.0f * i, top = 40.0f + 20.0f * (i % 3);
    surface.colour = tints[i % 3];
    const ScreenPoint a{x, top, 1}, b{x + 100, top + 30, 1}, c{x + 90, top + 330, 1},
        d{x - 10, top + 300, 1};
    const float repeats = 1.0f + static_cast<float>(i % 3);
    canvas.shadedTriangle({a, b, c}, {1.0f, 0.55f, 0.15f},
                          {{{0, 0}, {repeats, 0}, {repeats, repeats}}}, surface, 2 * i);
    canvas.shadedTriangle({a, c, d}, {1.0f, 0.15f, 0.4f},
                          {{{0, 0}, {repeats, repeats}, {0, repeats}}}, surface, 2 * i + 1);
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
      // Textures bring ten times the colours: half the picture a scaly texture (2.63 on average
      // and 18.9 at most measured), bounded with half as much again.
      {"textured scene", texturedScene(), 256, 4.0, 28, 1},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    const std::size_t colours = distinctColours(one.picture);
    const IndexedPicture indexed = quantise(one.picture);
    ASSERT_EQ(indexed.indices.size(), one.picture.rgb.size() / 3);
    EXPECT_EQ(indexed.palette.size(), one.paletteSize == 0 ? colours : one.paletteSize);
    for (const uint8_t index : indexed.indices) ASSERT_LT(index, indexed.palette.size());
    const ColourError error = colourError(one.picture, indexed);
    std::printf("%s: %zu colours, mean error %.2f, largest %.1f\n", one.what, colours, error.mean,
                error.largest);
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
