// The showcase program from folder to GIF, and the GIF read back with stb_image's decoder (not
// giflib's): its size, its frames, its looping, and a frame against preview's still of the same
// trace frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <stb/stb_image.h>

#include "authoring/sample_character.hpp"
#include "tools/showcase/showcase_scenario.hpp"
#include "tests/tools/run_process.hpp"

namespace tovik::showcase_tests {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 360;
constexpr int kHeight = 216;
constexpr int kEvery = 3;

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DecodedGif {
  int width = 0, height = 0, frames = 0;
  std::vector<int> delays;          // milliseconds
  std::vector<unsigned char> rgba;  // frames * height * width * 4

  const unsigned char* frame(int n) const {
    return rgba.data() + static_cast<std::size_t>(n) * width * height * 4;
  }
};

DecodedGif decodeGif(const std::string& bytes) {
  DecodedGif gif;
  int* delays = nullptr;
  int channels = 0;
  stbi_uc* pixels = stbi_load_gif_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &delays, &gif.width,
                                              &gif.height, &gif.frames, &channels, 4);
  if (pixels == nullptr) return gif;
  gif.rgba.assign(pixels,
                  pixels + static_cast<std::size_t>(gif.frames) * gif.width * gif.height * 4);
  gif.delays.assign(delays, delays + gif.frames);
  stbi_image_free(pixels);
  stbi_image_free(delays);
  return gif;
}

// How far a GIF frame is from an RGB picture: the mean difference of a channel, and the share of
// pixels with a channel more than 32 apart.
struct Difference {
  double mean = 0;
  double farShare = 0;
};

Difference differenceOf(const unsigned char* rgba, const unsigned char* rgb, int pixels) {
  Difference d;
  long total = 0;
  int far = 0;
  for (int i = 0; i < pixels; ++i) {
    int largest = 0;
    for (int c = 0; c < 3; ++c) {
      const int delta = std::abs(rgba[4 * i + c] - rgb[3 * i + c]);
      total += delta;
      largest = std::max(largest, delta);
    }
    if (largest > 32) ++far;
  }
  d.mean = static_cast<double>(total) / (3.0 * pixels);
  d.farShare = static_cast<double>(far) / pixels;
  return d;
}

class ShowcaseGif : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(fs::temp_directory_path() /
                         ("tovik-showcase-gif-" + std::to_string(std::random_device{}())));
    authoring::writeSampleCharacter(*root_ / "sample");
    result_ = new testing::ProcessResult(testing::runProcess(
        {SHOWCASE_PROGRAM, (*root_ / "sample").string(), "--brief", "--every",
         std::to_string(kEvery), "--width", std::to_string(kWidth), "--height",
         std::to_string(kHeight), "--out", (*root_ / "showcase.gif").string(), "--trace",
         (*root_ / "showcase.trace.json").string(), "--save-scenario",
         (*root_ / "showcase.json").string(), "--sheet", (*root_ / "sheet.png").string()}));
    gif_ = new DecodedGif(decodeGif(readBytes(*root_ / "showcase.gif")));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(*root_, ignored);
    delete gif_;
    delete result_;
    delete root_;
  }

  // preview's still of trace frame `number` in the showcase's view, as RGB.
  static std::vector<unsigned char> still(int number) {
    const fs::path png = *root_ / ("still-" + std::to_string(number) + ".png");
    const testing::ProcessResult drawn = testing::runProcess(
        {PREVIEW_PROGRAM, (*root_ / "showcase.trace.json").string(), "--frame",
         std::to_string(number), "--follow", "0", "--width", std::to_string(kWidth), "--height",
         std::to_string(kHeight), "--out", png.string()});
    EXPECT_EQ(drawn.exitCode, 0) << drawn.output;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(png.string().c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr) return {};
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    std::vector<unsigned char> rgb(pixels, pixels + static_cast<std::size_t>(width) * height * 3);
    stbi_image_free(pixels);
    return rgb;
  }

  static fs::path* root_;
  static testing::ProcessResult* result_;
  static DecodedGif* gif_;
};

fs::path* ShowcaseGif::root_ = nullptr;
testing::ProcessResult* ShowcaseGif::result_ = nullptr;
DecodedGif* ShowcaseGif::gif_ = nullptr;

TEST_F(ShowcaseGif, OneCommandTurnsTheFolderIntoALoopingGifOfTheSizeAsked) {
  ASSERT_EQ(result_->exitCode, 0) << result_->output;
  ASSERT_GT(gif_->frames, 0) << "stb_image cannot decode the GIF: " << stbi_failure_reason();
  EXPECT_EQ(gif_->width, kWidth);
  EXPECT_EQ(gif_->height, kHeight);
  // Every third frame of the trace's frames 1 .. N, N from the scenario the showcase ran.
  std::ifstream in(*root_ / "showcase.json", std::ios::binary);
  const auto scenario = nlohmann::json::parse(in);
  const int traceFrames = scenario["frames"].get<int>();
  EXPECT_EQ(gif_->frames, (traceFrames + kEvery - 1) / kEvery);
  EXPECT_GE(gif_->frames, 60);
  // Three frames of the host's 60 a second: 5/100 s.
  for (const int delay : gif_->delays) EXPECT_EQ(delay, 50);
  // Viewers loop it for ever: the application extension with a loop count of 0.
  const std::string bytes = readBytes(*root_ / "showcase.gif");
  const auto loop = bytes.find("NETSCAPE2.0");
  ASSERT_NE(loop, std::string::npos);
  EXPECT_EQ(bytes.substr(loop + 11, 4), std::string("\x03\x01\x00\x00", 4));
}

TEST_F(ShowcaseGif, AFrameIsPreviewsStillOfTheSameTraceFrameUpToTheColourQuantisation) {
  ASSERT_GT(gif_->frames, 40);
  const int pixels = kWidth * kHeight;
  // GIF frame 30 is trace frame 1 + 30 * 3 = 91 (running, turning).
  const std::vector<unsigned char> same = still(1 + 30 * kEvery);
  ASSERT_EQ(same.size(), static_cast<std::size_t>(pixels) * 3);
  const Difference d = differenceOf(gif_->frame(30), same.data(), pixels);
  // Each frame has a palette of its own chosen to keep the colours faithful (this frame: 1.3 of
  // 255 a channel on average, where giflib's quantiser, which cuts channels to 5 bits, gave
  // 4.5), so the tolerance: on average within 2 a channel, and at most 1 % of the pixels off by
  // more than 32 (0.6 % differ that much whatever the palette).
  EXPECT_LT(d.mean, 2.0) << "far share " << d.farShare;
  EXPECT_LT(d.farShare, 0.01) << "mean " << d.mean;
  // The comparison tells frames apart: the next drawn frame is far further from this still.
  const Difference next = differenceOf(gif_->frame(31), same.data(), pixels);
  EXPECT_GT(next.farShare, 4 * std::max(d.farShare, 0.005))
      << "same: " << d.mean << " " << d.farShare << ", next: " << next.mean << " " << next.farShare;
}

TEST_F(ShowcaseGif, TheContactSheetHoldsAFrameOfEveryEntryPlayedAtHalfSize) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load((*root_ / "sheet.png").string().c_str(), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr);
  stbi_image_free(pixels);
  // The sample plays six entries of the standard table and two of the metal one: a frame of
  // each, three to a row.
  std::ifstream in(*root_ / "showcase.trace.json", std::ios::binary);
  const auto trace = nlohmann::json::parse(in);
  std::set<std::string> played;
  for (std::size_t i = 1; i < trace["frames"].size(); i += kEvery) {
    const auto& player = trace["frames"][i]["players"][0];
    played.insert(player["animationTable"].get<std::string>() + " " + player["entry"].dump());
  }
  EXPECT_EQ(played.size(), 8u);
  const int rows = static_cast<int>(played.size() + 2) / 3;
  EXPECT_EQ(width, 3 * (kWidth / 2) + 4 * 4);
  EXPECT_EQ(height, rows * (kHeight / 2) + (rows + 1) * 4);
}

TEST_F(ShowcaseGif, TakesAScenarioInsteadOfTheBuiltInShowcase) {
  // scenarios/jiggle.json: 60 frames. Every second one is drawn: a host frame alone (1/60 s) is
  // shorter than the 2/100 s viewers show.
  const fs::path gif = *root_ / "jiggle.gif";
  const testing::ProcessResult run = testing::runProcess(
      {SHOWCASE_PROGRAM, (*root_ / "sample").string(), "--scenario",
       std::string(SCENARIO_FOLDER) + "/jiggle.json", "--width", std::to_string(kWidth), "--height",
       std::to_string(kHeight), "--out", gif.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const DecodedGif decoded = decodeGif(readBytes(gif));
  EXPECT_EQ(decoded.frames, 30);
  EXPECT_EQ(decoded.width, kWidth);
  // Two host frames are 3.33/100 s: the delays take turns so that the second the host ran
  // plays in a second.
  int total = 0;
  for (const int delay : decoded.delays) {
    EXPECT_TRUE(delay == 30 || delay == 40) << delay;
    total += delay;
  }
  EXPECT_NEAR(total, 1000, 10);
}

TEST_F(ShowcaseGif, PreviewNamesTheFramesATraceHoldsWhenAskedForAnother) {
  ASSERT_EQ(result_->exitCode, 0);
  const testing::ProcessResult missing =
      testing::runProcess({PREVIEW_PROGRAM, (*root_ / "showcase.trace.json").string(), "--frame",
                           "5000", "--out", (*root_ / "missing.png").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_FALSE(fs::exists(*root_ / "missing.png"));
}

TEST_F(ShowcaseGif, PlaysOneEntryAloneUpToWhereItsNextEntryHasBlendedIn) {
  const fs::path gif = *root_ / "spin.gif";
  const fs::path trace = *root_ / "spin.trace.json";
  const testing::ProcessResult run =
      testing::runProcess({SHOWCASE_PROGRAM, (*root_ / "sample").string(), "--animation", "14",
                           "--width", std::to_string(kWidth), "--height", std::to_string(kHeight),
                           "--out", gif.string(), "--trace", trace.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  std::ifstream in(trace, std::ios::binary);
  const int end = refhost::showcase::entryShowcaseEnd(nlohmann::json::parse(in), 14, 0);
  // Idle, the spin, idle blending in again: every frame of it while it keeps 60 frames.
  ASSERT_GT(end, refhost::showcase::kEntryLeadFrames + refhost::showcase::kEntryAfterFrames);
  const int every = std::clamp(end / 60, 2, 3);
  const DecodedGif decoded = decodeGif(readBytes(gif));
  EXPECT_EQ(decoded.frames, (end + every - 1) / every);
  // It plays in the time the host took, to within a hundredth of a second.
  int total = 0;
  for (const int delay : decoded.delays) total += delay;
  EXPECT_NEAR(total, decoded.frames * every * 1000.0 / 60, 10) << "every " << every;
  // Standard error is no terminal here: a plain line every 25 frames drawn and at the end.
  EXPECT_NE(
      run.errors.find("showcase: drawn 25 of " + std::to_string(decoded.frames) + " frames\n"),
      std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("showcase: drawn " + std::to_string(decoded.frames) + " of " +
                            std::to_string(decoded.frames) + " frames\n"),
            std::string::npos);
  EXPECT_EQ(run.errors.find('\r'), std::string::npos);
  // The scenario it made lay in a temporary folder that is gone now: no line names it.
  EXPECT_EQ((run.output + run.errors).find("showcase.json"), std::string::npos)
      << run.output << run.errors;
}

TEST_F(ShowcaseGif, WhatCannotBeWrittenOrShownIsToldBeforeAnythingRuns) {
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string message;
  };
  const fs::path missing = *root_ / "no such folder";
  fs::create_directories(*root_ / "a folder.gif");
  const std::vector<Case> cases = {
      {"--out in a folder that does not exist",
       {"--out", (missing / "x.gif").string()},
       "cannot write " + (missing / "x.gif").string() + ": there is no folder " + missing.string()},
      {"--out naming a folder", {"--out", (*root_ / "a folder.gif").string()}, "is a folder"},
      {"--sheet in a folder that does not exist",
       {"--out", (*root_ / "x.gif").string(), "--sheet", (missing / "x.png").string()},
       "there is no folder"},
      {"--trace in a folder that does not exist",
       {"--out", (*root_ / "x.gif").string(), "--trace", (missing / "x.json").string()},
       "there is no folder"},
      // Entry 50 has no section: it is a copy of entry 0, whose idle it would show as "50".
      {"--animation of an entry without a section",
       {"--out", (*root_ / "x.gif").string(), "--animation", "50"},
       "entry 50 of the standard table has no section of its own in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> command = {SHOWCASE_PROGRAM, (*root_ / "sample").string()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const testing::ProcessResult run = testing::runProcess(command);
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    // The check's notes on the folder (its texture lists) may come first; the error is the
    // first line of showcase's own.
    const std::size_t error = run.errors.find("showcase: error: ");
    ASSERT_NE(error, std::string::npos) << run.errors;
    std::istringstream before(run.errors.substr(0, error));
    for (std::string line; std::getline(before, line);) {
      EXPECT_NE(line.find(": note: "), std::string::npos) << line;
    }
    EXPECT_TRUE(error == 0 || run.errors[error - 1] == '\n') << run.errors;
    EXPECT_EQ(run.errors.find("showcase: ", 0), error) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    // Nothing ran: no scenario was made, no frame drawn, no file written.
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(fs::exists(*root_ / "x.gif"));
  }
  // The entries it could play instead.
  const testing::ProcessResult run =
      testing::runProcess({SHOWCASE_PROGRAM, (*root_ / "sample").string(), "--animation", "50",
                           "--out", (*root_ / "x.gif").string()});
  EXPECT_NE(run.errors.find("the entries with a motion of their own: 0, 1, 2, 14, 32, 134"),
            std::string::npos)
      << run.errors;
}

TEST_F(ShowcaseGif, AFolderThePluginDrawsNothingOfFailsWithTheReasonAndNoGif) {
  struct Case {
    std::string name;
    std::string file;  // of the folder, written anew
    std::string text;
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string list = "system/tovikmtn/Animation List.ini";
  std::ifstream listIn(*root_ / "sample" / list, std::ios::binary);
  std::string listText{std::istreambuf_iterator<char>(listIn), std::istreambuf_iterator<char>()};
  const std::string numberError = listText.replace(listText.find("Model=0"), 7, "Model=zero");
  const std::vector<Case> cases = {
      {"a rejected body file",
       "system/tovikmdl/tovik_body.qv2mdl",
       "garbage",
       {"--brief"},
       "system/tovikmdl/tovik_body.qv2mdl: the model file was rejected"},
      {"a start-up stopped by a number error",
       list,
       numberError,
       {"--brief"},
       "Model=zero is not a number"},
      {"a rejected body file, one entry",
       "system/tovikmdl/tovik_body.qv2mdl",
       "garbage",
       {"--animation", "0"},
       "system/tovikmdl/tovik_body.qv2mdl: the model file was rejected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = *root_ / "damaged";
    fs::remove_all(folder);
    fs::copy(*root_ / "sample", folder, fs::copy_options::recursive);
    std::ofstream(folder / c.file, std::ios::binary | std::ios::trunc) << c.text;
    const fs::path gif = *root_ / "damaged.gif";
    std::vector<std::string> command = {SHOWCASE_PROGRAM, folder.string(), "--out", gif.string()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const testing::ProcessResult run = testing::runProcess(command);
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("showcase: error: the plug-in drew nothing of " + folder.string()),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(gif));
  }
}

TEST_F(ShowcaseGif, AnEntryWithoutAMotionIsRefusedByName) {
  // Without its motion file the crouch (entry 134) has no motion; every other entry keeps one.
  const fs::path folder = *root_ / "no_crouch";
  fs::remove_all(folder);
  fs::copy(*root_ / "sample", folder, fs::copy_options::recursive);
  fs::remove(folder / "system/tovikmtn/crouch.qvanim");
  const testing::ProcessResult run =
      testing::runProcess({SHOWCASE_PROGRAM, folder.string(), "--animation", "134", "--out",
                           (*root_ / "134.gif").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("entry 134 of the standard table has no motion"), std::string::npos)
      << run.errors;
  EXPECT_FALSE(fs::exists(*root_ / "134.gif"));
}

}  // namespace
}  // namespace tovik::showcase_tests
