// The image codecs and the sRGB transfer the host's textures rest on.
#include "conventions/texture_lists.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using refhost::Image;

Image pattern(uint32_t width, uint32_t height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < image.rgba.size(); ++i) {
    image.rgba[i] = static_cast<uint8_t>(i * 37 + i / 4 * 11);
  }
  return image;
}

std::optional<Image> decode(const std::vector<uint8_t>& bytes, std::string& error) {
  return refhost::decodeImage(bytes.data(), bytes.size(), error);
}

TEST(TextureImages, APngReadsBackTexelForTexelAndEncodesTheSameEveryTime) {
  const Image image = pattern(5, 3);
  const std::vector<uint8_t> png = refhost::encodePng(image);
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(refhost::encodePng(image), png);
  std::string error;
  const auto read = decode(png, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->width, 5u);
  EXPECT_EQ(read->height, 3u);
  EXPECT_EQ(read->rgba, image.rgba);
}

TEST(TextureImages, AJpegDecodesToOpaqueRgbaCloseToWhatWasWritten) {
  // A flat colour survives JPEG's quantisation within a few levels.
  Image flat;
  flat.width = 16;
  flat.height = 8;
  for (std::size_t i = 0; i < 16 * 8; ++i) flat.rgba.insert(flat.rgba.end(), {200, 120, 40, 255});
  const std::vector<uint8_t> jpeg = refhost::encodeJpeg(flat, 95);
  ASSERT_FALSE(jpeg.empty());
  std::string error;
  const auto read = decode(jpeg, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->width, 16u);
  EXPECT_EQ(read->height, 8u);
  ASSERT_EQ(read->rgba.size(), 16u * 8 * 4);
  for (std::size_t i = 0; i < read->rgba.size(); i += 4) {
    EXPECT_NEAR(read->rgba[i], 200, 4);
    EXPECT_NEAR(read->rgba[i + 1], 120, 4);
    EXPECT_NEAR(read->rgba[i + 2], 40, 4);
    EXPECT_EQ(read->rgba[i + 3], 255);
  }
}

// A PNG signature and header chunk only, claiming `width` x `height`: decoding its pixels
// would fail, so a size error shows the size was checked first.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = refhost::encodePng(pattern(1, 1));
  png.resize(8 + 8 + 13 + 4);  // signature, IHDR length and type, IHDR data, its CRC
  auto put = [&png](std::size_t at, uint32_t value) {
    for (int b = 0; b < 4; ++b) png[at + b] = static_cast<uint8_t>(value >> (24 - 8 * b));
  };
  put(16, width);
  put(20, height);
  return png;
}

// A PNG whose header is followed by a chunk that claims almost 2 GiB: its length added to a
// position in the bytes runs past the end of a 32-bit address space.
std::vector<uint8_t> pngWithAHugeChunk() {
  std::vector<uint8_t> png = pngHeaderOnly(4, 4);
  const uint8_t chunk[] = {0x7F, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't', 0, 0, 0, 0, 0, 0, 0, 0};
  png.insert(png.end(), std::begin(chunk), std::end(chunk));
  return png;
}

TEST(TextureImages, WhatIsNoUsableImageIsRefusedWithItsReason) {
  std::vector<uint8_t> truncated = refhost::encodePng(pattern(40, 40));
  truncated.resize(truncated.size() / 2);
  std::vector<uint8_t> corrupted = refhost::encodePng(pattern(40, 40));
  for (std::size_t i = 40; i < corrupted.size() - 12; ++i) corrupted[i] ^= 0x5A;
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reasonStart;
  };
  const Row rows[] = {
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a PNG or JPEG image"},
      {"a GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "not a PNG or JPEG image"},
      {"empty", {}, "an empty file"},
      {"4096 a side", pngHeaderOnly(4096, 4096), "4096 x 4096 pixels, more than 2048 a side"},
      {"too wide", pngHeaderOnly(2049, 1), "2049 x 1 pixels, more than 2048 a side"},
      {"too tall", pngHeaderOnly(1, 2049), "1 x 2049 pixels, more than 2048 a side"},
      {"cut in half", truncated, "a damaged image ("},
      {"corrupted data", corrupted, "a damaged image ("},
      {"a chunk longer than the file", pngWithAHugeChunk(), "a damaged image ("},
      {"a JPEG marker longer than the file", {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 'J', 'F', 'I', 'F'},
       "not a PNG or JPEG image"},
      {"larger than a file may be", std::vector<uint8_t>(refhost::kMaxTextureFileBytes + 1, 0x89),
       "larger than 32 MiB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    EXPECT_FALSE(decode(row.bytes, error));
    EXPECT_EQ(error.substr(0, row.reasonStart.size()), row.reasonStart) << error;
  }
  // At the limit a side is fine.
  std::string error;
  const auto edge = decode(refhost::encodePng(pattern(2048, 1)), error);
  ASSERT_TRUE(edge) << error;
  EXPECT_EQ(edge->width, 2048u);
}

TEST(TextureColour, EverySrgbLevelComesBackFromLinearLight) {
  for (int level = 0; level <= 255; ++level) {
    const float linear = refhost::srgbToLinear(static_cast<float>(level) / 255.0f);
    EXPECT_EQ(refhost::linearToSrgb8(linear), level) << level;
    if (level > 0) {
      EXPECT_GT(linear, refhost::srgbToLinear(static_cast<float>(level - 1) / 255.0f)) << level;
    }
  }
}

TEST(TextureColour, TheTransferHasTheSrgbCurve) {
  // Reference values of the sRGB definition: the linear segment below 0.04045, the 2.4 power
  // above; mid grey 0.5 encoded is 21.4 % of the light, half the light encodes as 0.7354.
  struct Row {
    float encoded, linear;
  };
  const Row rows[] = {{0.0f, 0.0f},           {0.04045f, 0.0031308f}, {0.02f, 0.02f / 12.92f},
                      {0.5f, 0.2140411f},     {0.7353570f, 0.5f},     {1.0f, 1.0f}};
  for (const Row& row : rows) {
    EXPECT_NEAR(refhost::srgbToLinear(row.encoded), row.linear, 2e-6f) << row.encoded;
    EXPECT_NEAR(refhost::linearToSrgb(row.linear), row.encoded, 2e-6f) << row.linear;
  }
  // A belly of linear (0.92, 0.78, 0.38) stores as sRGB, not as the linear values scaled.
  EXPECT_EQ(refhost::linearToSrgb8(0.92f), 246);
  EXPECT_EQ(refhost::linearToSrgb8(0.78f), 229);
  EXPECT_EQ(refhost::linearToSrgb8(0.38f), 166);
  // Out of range and not a number are clamped.
  EXPECT_EQ(refhost::linearToSrgb8(-0.5f), 0);
  EXPECT_EQ(refhost::linearToSrgb8(7.0f), 255);
  EXPECT_EQ(refhost::linearToSrgb8(std::nanf("")), 0);
  EXPECT_EQ(refhost::srgbToLinear(2.0f), 1.0f);
}

}  // namespace
