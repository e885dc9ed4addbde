// A frame of the sample drawn from the end: the reference host runs the real plug-in library
// (libtovik.so, or tovik.dll with refhost.exe under Wine) on scenarios/lean.json, preview draws
// one frame, and the picture is compared with the committed reference picture
// tests/showcase/reference/lean_frame_30.png, player 0 in the showcase's view: the figure's
// solid shaded meshes, its colours and its lean into the turn. The lines of text above and
// below the scene are left out of the comparison (their wording is not what this pins).
//
// The reference is made by the same commands (see kFrame and the sizes below) with the
// linux-i386 tree's programs, SAMPLE written by `qvkit sample`:
//   refhost libtovik.so SAMPLE --scenario scenarios/lean.json --trace lean.trace.json
//   preview lean.trace.json --frame 30 --follow 0 --width 360 --height 216
//     --out tests/showcase/reference/lean_frame_30.png   (one command line)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "authoring/sample_character.hpp"
#include "tests/tools/run_process.hpp"

namespace tovik::showcase_tests {
namespace {

namespace fs = std::filesystem;

constexpr int kFrame = 30;
constexpr int kWidth = 360;
constexpr int kHeight = 216;
// The rows compared: below the two lines of text at the top, above the one at the bottom.
constexpr int kFirstRow = 34;
constexpr int kEndRow = 200;

struct Rgb {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

Rgb load(const std::string& path) {
  Rgb picture;
  int channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 3);
  if (data == nullptr) return picture;
  picture.pixels.assign(data, data + static_cast<std::size_t>(picture.width) * picture.height * 3);
  stbi_image_free(data);
  return picture;
}

// The mean difference of a channel (0-255), and the share of pixels with a channel more than
// 48 apart.
struct Difference {
  double mean = 0;
  double farShare = 0;
};

Difference differenceOf(const Rgb& a, const Rgb& b) {
  Difference d;
  const std::size_t first = static_cast<std::size_t>(kFirstRow) * kWidth;
  const std::size_t end = static_cast<std::size_t>(kEndRow) * kWidth;
  const std::size_t pixels = end - first;
  long total = 0;
  std::size_t far = 0;
  for (std::size_t i = first; i < end; ++i) {
    int largest = 0;
    for (int c = 0; c < 3; ++c) {
      const int delta = std::abs(a.pixels[3 * i + c] - b.pixels[3 * i + c]);
      total += delta;
      largest = std::max(largest, delta);
    }
    if (largest > 48) ++far;
  }
  d.mean = static_cast<double>(total) / (3.0 * static_cast<double>(pixels));
  d.farShare = static_cast<double>(far) / static_cast<double>(pixels);
  return d;
}

class ReferencePicture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(fs::temp_directory_path() /
                         ("tovik-reference-" + std::to_string(std::random_device{}())));
    authoring::writeSampleCharacter(*root_ / "sample");
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(*root_, ignored);
    delete root_;
  }

  // Runs the scenario and draws `frame`; an empty picture when either program failed.
  static Rgb drawn(int frame) {
    const fs::path trace = *root_ / "lean.trace.json";
    if (!fs::exists(trace)) {
      const testing::ProcessResult run = testing::runProcess(
          {REFHOST_PROGRAM, TOVIK_PLUGIN_LIBRARY, (*root_ / "sample").string(), "--scenario",
           std::string(SCENARIO_FOLDER) + "/lean.json", "--trace", trace.string()});
      EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
      if (run.exitCode != 0) return {};
    }
    const fs::path png = *root_ / ("frame-" + std::to_string(frame) + ".png");
    const testing::ProcessResult draw =
        testing::runProcess({PREVIEW_PROGRAM, trace.string(), "--frame", std::to_string(frame),
                             "--follow", "0", "--width", std::to_string(kWidth), "--height",
                             std::to_string(kHeight), "--out", png.string()});
    EXPECT_EQ(draw.exitCode, 0) << draw.output << draw.errors;
    return load(png.string());
  }

  static fs::path* root_;
};
fs::path* ReferencePicture::root_ = nullptr;

TEST_F(ReferencePicture, TheSampleLeaningIntoTheTurnIsDrawnAsTheReferenceShowsIt) {
  const Rgb reference = load(REFERENCE_PICTURE);
  ASSERT_EQ(reference.width, kWidth) << REFERENCE_PICTURE;
  ASSERT_EQ(reference.height, kHeight);
  const Rgb picture = drawn(kFrame);
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  // The tolerance is for rounding alone: another compiler or floating-point unit moves an edge
  // by a fraction of a pixel, which changes the colour of the edge's pixels but not the
  // shading of a face. So: within 1.5 of 255 a channel on average, and at most 1.5 % of the
  // pixels (the edge pixels of about a tenth of the outlines) off by more than 48.
  const Difference same = differenceOf(picture, reference);
  std::printf("against the reference: mean %.3f, far share %.4f\n", same.mean, same.farShare);
  EXPECT_LT(same.mean, 1.5) << "far share " << same.farShare;
  EXPECT_LT(same.farShare, 0.015) << "mean " << same.mean;

  // The comparison tells poses apart: ten frames later every figure has turned on and the
  // picture is far from the reference.
  const Rgb later = drawn(kFrame + 10);
  ASSERT_EQ(later.pixels.size(), reference.pixels.size());
  const Difference other = differenceOf(later, reference);
  EXPECT_GT(other.farShare, 3 * std::max(same.farShare, 0.005))
      << "same: " << same.mean << " " << same.farShare << ", later: " << other.mean << " "
      << other.farShare;
}

}  // namespace
}  // namespace tovik::showcase_tests
