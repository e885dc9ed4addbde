// The preview's textured faces: the image a draw's "faceTextures" names, read from the
// character's folder, mapped through the model's "uvs" perspective-correctly, filtered
// bilinearly in linear light and wrapped per axis; a face without its image keeps its colour;
// an after-image's constant material over a texture; colours through linear light and back; a
// skin's bent joint shaded without a seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "conventions/texture_lists.hpp"
#include "tools/preview/canvas.hpp"
#include "tools/preview/scene.hpp"

namespace refhost::preview {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The sRGB curve, written out here so that the test does not lean on the preview's own.
double decoded(double byte) {
  const double c = byte / 255;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double encoded(double linear) {
  const double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return 255 * c;
}

const json kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Corner normals towards the preview's light: every corner fully lit, so a picture shows the
// surface's colour itself.
const json kLit = {-0.45, 0.8, 0.55};

// A character folder of its own for each test, removed at the end.
class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("tovik-preview-textures-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_ / "system" / "toviktex");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Writes the grey image of `width` x `height` texels given row by row as sRGB bytes, or, for
  // a coloured one, as RGB triples.
  void writeImage(const std::string& name, uint32_t width, uint32_t height,
                  const std::vector<std::array<uint8_t, 3>>& texels) {
    Image image{width, height, {}};
    for (const auto& t : texels) image.rgba.insert(image.rgba.end(), {t[0], t[1], t[2], 255});
    const std::vector<uint8_t> png = encodePng(image);
    std::ofstream(folder_ / "system" / "toviktex" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }

  // A trace of one quad model: corners (-1, -1, z0), (1, -1, z0), (1, 1, z1), (-1, 1, z1), two
  // triangles facing +z, texture coordinates u from uLow (left) to uHigh (right), v from 0 (top)
  // to 1 (bottom); its one face chunk textured (`wrap` given) or plain (`wrap` null).
  json quadTrace(double uLow, double uHigh, const json& wrap, double z1 = 0) const {
    json chunk = {{"colour", {255, 255, 255, 255}}, {"triangles", {{0, 1, 2}, {0, 2, 3}}}};
    if (wrap.is_null()) {
      chunk["texture"] = nullptr;
    } else {
      chunk["texture"] = 0;
      chunk["wrap"] = wrap;
    }
    return {{"format", "tovik-refhost-trace"},
            {"textures", {{"folder", folder_.string()}}},
            {"models",
             {{"quad",
               {{"vertices", {{-1, -1, 0}, {1, -1, 0}, {1, 1, z1}, {-1, 1, z1}}},
                {"normals", {kLit, kLit, kLit, kLit}},
                {"uvs", {{uLow, 1}, {uHigh, 1}, {uHigh, 0}, {uLow, 0}}},
                {"faces", {chunk}}}}}}};
  }

  // A frame with one draw of the quad; `file` the faceTextures entry's file (null: the list
  // lacks the texture), or no faceTextures at all for a plain chunk.
  static json quadFrame(const json& file, const std::string& object = "player 0",
                        bool textured = true) {
    json draw = {{"object", object}, {"pass", "visible"}, {"model", "quad"}, {"matrix", kIdentity}};
    if (object.starts_with("after-image")) draw["constantMaterial"] = {-0.5, 1, 1, 1};
    if (textured) {
      draw["faceTextures"] = {{{"list", "standard"}, {"texture", 0}, {"file", file}}};
    }
    return {{"draws", {draw}}};
  }

  fs::path folder_;
};

// The quad straight on (orthographic), its left edge on the picture's left edge at x = -0.5 and
// its right edge at width - 0.5, so that pixel column x samples u at uLow + (x + 1) / width x
// (uHigh - uLow); on a black background, without supersampling.
Picture drawnStraightOn(const json& trace, const json& frame, int width, TextureFiles& files) {
  Camera camera(0, 0);
  camera.scale = width / 2.0;
  camera.offsetX = width / 2.0 - 0.5;
  camera.offsetY = 15.5;
  Canvas canvas(width, 32, 1);
  canvas.fillBackground({0, 0, 0}, {0, 0, 0});
  drawShapes(canvas, camera, shapesOf(trace, frame, &files));
  return canvas.picture();
}

std::array<int, 3> pixel(const Picture& picture, int x, int y) {
  const std::size_t i = 3 * (static_cast<std::size_t>(y) * picture.width + x);
  return {picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]};
}

TEST_F(TextureTest, TexelsAreFilteredBilinearlyInLinearLight) {
  // Four texels, black and white in turn, across 64 columns: each texel 16 columns wide, its
  // centre at column 16 i + 7; between two texel centres the light mixes.
  writeImage("standard_0.png", 4, 1, {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}});
  const json trace = quadTrace(0, 1, {"repeat", "repeat"});
  TextureFiles files(trace);
  const Picture picture =
      drawnStraightOn(trace, quadFrame("system/toviktex/standard_0.png"), 64, files);
  ASSERT_TRUE(files.problems().empty()) << files.problems()[0].reason;
  const struct {
    const char* what;
    int column;
    double light;  // linear
  } cases[] = {
      {"a black texel's centre", 7, 0},
      {"a white texel's centre", 23, 1},
      {"half way between them: half the light, not half the code", 15, 0.5},
      {"a quarter of the way", 11, 0.25},
      {"three quarters of the way", 19, 0.75},
      {"past the last texel's centre, the first texel's light mixes in", 61, 0.625},
  };
  for (const auto& one : cases) {
    const std::array<int, 3> got = pixel(picture, one.column, 16);
    EXPECT_NEAR(got[0], encoded(one.light), 1.0) << one.what;
    EXPECT_EQ(got[0], got[2]) << one.what;
  }
}

TEST_F(TextureTest, AnImageShrunkOnAFaceShowsItsMeanLightNotAScatterOfItsTexels) {
  // Stripes of single black and white texel columns, 256 x 256, on a quad of 64 x 64 pixels:
  // four texels a pixel along each axis, each pixel's centre on a black texel's centre. Every
  // pixel shows the stripes' mean: half the light.
  std::vector<std::array<uint8_t, 3>> stripes;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const uint8_t value = x % 2 == 0 ? 0 : 255;
      stripes.push_back({value, value, value});
    }
  }
  writeImage("standard_0.png", 256, 256, stripes);
  const json trace = quadTrace(0.5 / 256, 1 + 0.5 / 256, {"repeat", "repeat"});
  TextureFiles files(trace);
  const Picture picture =
      drawnStraightOn(trace, quadFrame("system/toviktex/standard_0.png"), 64, files);
  int lowest = 255, highest = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      lowest = std::min(lowest, pixel(picture, x, y)[0]);
      highest = std::max(highest, pixel(picture, x, y)[0]);
    }
  }
  EXPECT_NEAR(lowest, encoded(0.5), 2.0);
  EXPECT_NEAR(highest, encoded(0.5), 2.0);
}

TEST_F(TextureTest, EachWrapReadsCoordinatesOutsideTheImageAsItSays) {
  // u runs from -1 to 2 across 96 columns: three spans of the image, each texel 8 columns wide
  // with its centre at column 8 k + 3 (k = 0 .. 11, texel k % 4 of span k / 4 - 1).
  const std::array<uint8_t, 4> texels{20, 90, 160, 240};
  std::vector<std::array<uint8_t, 3>> image;
  for (const uint8_t t : texels) image.push_back({t, t, t});
  writeImage("standard_0.png", 4, 1, image);
  const struct {
    const char* wrap;
    std::array<int, 12> texelAt;  // which texel each centre shows
  } cases[] = {
      {"repeat", {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}},
      {"clampToEdge", {0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3}},
      {"mirroredRepeat", {3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.wrap);
    // The wrap of v is the other one's; the image has one row, so only u's tells.
    const json trace = quadTrace(-1, 2, {one.wrap, "clampToEdge"});
    TextureFiles files(trace);
    const Picture picture =
        drawnStraightOn(trace, quadFrame("system/toviktex/standard_0.png"), 96, files);
    for (int k = 0; k < 12; ++k) {
      EXPECT_NEAR(pixel(picture, 8 * k + 3, 16)[0], texels[one.texelAt[k]], 1.0)
          << "texel centre " << k;
    }
  }
}

TEST_F(TextureTest, ACheckerOnAQuadGoingAwayKeepsItsSquaresWherePerspectivePutsThem) {
  // 8 x 8 squares of 4 x 4 texels, red where the square's column and row add up to an even
  // number, blue elsewhere.
  std::vector<std::array<uint8_t, 3>> checker;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool red = (x / 4 + y / 4) % 2 == 0;
      checker.push_back(red ? std::array<uint8_t, 3>{220, 30, 30}
                            : std::array<uint8_t, 3>{30, 30, 220});
    }
  }
  writeImage("standard_0.png", 32, 32, checker);
  // The top edge 3 units farther than the bottom; the eye 2 units in front of the bottom edge,
  // so the top edge is drawn at 1 / 2.5 of the bottom's width.
  constexpr double kEye = 2, kFar = 3, kScale = 50, kCentreX = 64, kCentreY = 64;
  const json trace = quadTrace(0, 1, {"repeat", "repeat"}, -kFar);
  TextureFiles files(trace);
  Camera camera(0, 0);
  camera.eyeDistance = kEye;
  camera.scale = kScale;
  camera.offsetX = kCentreX;
  camera.offsetY = kCentreY;
  Canvas canvas(128, 128, 1);
  canvas.fillBackground({0, 0, 0}, {0, 0, 0});
  drawShapes(canvas, camera, shapesOf(trace, quadFrame("system/toviktex/standard_0.png"), &files));
  const Picture picture = canvas.picture();
  // Each square's centre on the quad, projected here: the point at t of the way up lies at
  // depth 3 t, where the projection divides by (2 + 3 t) / 2.
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      const double u = (column + 0.5) / 8, v = (row + 0.5) / 8, t = 1 - v;
      const double x = -1 + 2 * u, y = -1 + 2 * t, w = (kEye + kFar * t) / kEye;
      const int px = static_cast<int>(std::floor(kCentreX + x * kScale / w));
      const int py = static_cast<int>(std::floor(kCentreY - y * kScale / w));
      const std::array<int, 3> got = pixel(picture, px, py);
      const bool red = (column + row) % 2 == 0;
      EXPECT_EQ(got[0] > got[2], red) << "square " << column << ", " << row << " at " << px << ", "
                                      << py << ": " << got[0] << " " << got[2];
      EXPECT_NEAR(std::max(got[0], got[2]), 220, 2) << "square " << column << ", " << row;
    }
  }
}

TEST_F(TextureTest, AJiggleCopyIsTexturedThroughTheCoordinatesOfItsModel) {
  // The copy's draw carries the vertices (here as the model has them) and names the model whose
  // faces, and so whose coordinates, it draws with: the same picture as the model's own draw.
  writeImage("standard_0.png", 4, 1, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
  const json trace = quadTrace(0, 1, {"repeat", "repeat"});
  TextureFiles files(trace);
  const json own = quadFrame("system/toviktex/standard_0.png");
  json copy = own;
  json& draw = copy["draws"][0];
  draw["model"] = "jiggle/0";
  draw["facesOf"] = "quad";
  draw["vertices"] = trace["models"]["quad"]["vertices"];
  draw["normals"] = trace["models"]["quad"]["normals"];
  const Picture expected = drawnStraightOn(trace, own, 64, files);
  EXPECT_EQ(drawnStraightOn(trace, copy, 64, files).rgb, expected.rgb);
  EXPECT_NE(pixel(expected, 23, 16), pixel(expected, 39, 16)) << "the texture is drawn";
}

TEST_F(TextureTest, APlainColourUnderFullLightComesOutAsItWent) {
  // Through linear light and back: every code of each channel comes out as it went in.
  for (int value = 0; value < 256; ++value) {
    const json trace = [&] {
      json t = quadTrace(0, 1, nullptr);
      t["models"]["quad"]["faces"][0]["colour"] = {value, 255 - value, value / 2, 255};
      return t;
    }();
    TextureFiles files(trace);
    const Picture picture =
        drawnStraightOn(trace, quadFrame(nullptr, "player 0", false), 64, files);
    const std::array<int, 3> got = pixel(picture, 32, 16);
    EXPECT_EQ(got[0], value);
    EXPECT_EQ(got[1], 255 - value);
    EXPECT_EQ(got[2], value / 2);
  }
}

TEST_F(TextureTest, AFaceWhoseImageIsMissingOrDamagedIsDrawnInItsColour) {
  writeImage("standard_0.png", 4, 1, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
  std::ofstream(folder_ / "system" / "toviktex" / "metal_0.png", std::ios::binary)
      << "not an image at all";
  const auto drawn = [&](const json& frame, TextureFiles& files) {
    json trace = quadTrace(0, 1, {"repeat", "repeat"});
    trace["models"]["quad"]["faces"][0]["colour"] = {200, 120, 40, 255};
    return drawnStraightOn(trace, frame, 64, files);
  };
  json plainTrace = quadTrace(0, 1, nullptr);
  plainTrace["models"]["quad"]["faces"][0]["colour"] = {200, 120, 40, 255};
  TextureFiles none(plainTrace);
  const Picture plain =
      drawnStraightOn(plainTrace, quadFrame(nullptr, "player 0", false), 64, none);
  const struct {
    const char* what;
    json file;
    const char* problem;  // the file named among the problems, or null
  } cases[] = {
      {"the list lacks the texture", nullptr, nullptr},
      {"no such file", "system/toviktex/alternate_0.png", "alternate_0.png"},
      {"not an image", "system/toviktex/metal_0.png", "metal_0.png"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    TextureFiles files(quadTrace(0, 1, nullptr));
    const Picture picture = drawn(quadFrame(one.file), files);
    EXPECT_EQ(picture.rgb, plain.rgb);
    if (one.problem == nullptr) {
      EXPECT_TRUE(files.problems().empty());
    } else {
      ASSERT_EQ(files.problems().size(), 1u);
      EXPECT_NE(files.problems()[0].path.find(one.problem), std::string::npos);
      EXPECT_FALSE(files.problems()[0].reason.empty());
    }
  }
  // The image that is there is drawn: the same face with it differs from its plain colour.
  TextureFiles files(plainTrace);
  EXPECT_NE(drawn(quadFrame("system/toviktex/standard_0.png"), files).rgb, plain.rgb);
  EXPECT_TRUE(files.problems().empty());
}

TEST_F(TextureTest, AFolderOnDriveZOfATraceWrittenUnderWineIsFoundFromTheRoot) {
  const std::string posix = fs::absolute(folder_).generic_string();
  if (!posix.starts_with("/")) GTEST_SKIP() << "the folder has a drive of its own: " << posix;
  writeImage("standard_0.png", 4, 1, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
  const json trace = quadTrace(0, 1, {"repeat", "repeat"});
  TextureFiles files(trace);
  const json frame = quadFrame("system/toviktex/standard_0.png");
  const Picture expected = drawnStraightOn(trace, frame, 64, files);
  // The folder as the Windows programs under Wine name it: Z:\tmp\..., from the root.
  std::string windows = "Z:" + posix;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  json underWine = trace;
  underWine["textures"]["folder"] = windows;
  TextureFiles wineFiles(underWine);
  EXPECT_EQ(drawnStraightOn(underWine, frame, 64, wineFiles).rgb, expected.rgb);
  EXPECT_TRUE(wineFiles.problems().empty()) << wineFiles.problems()[0].path;
}

TEST_F(TextureTest, AnAfterImageTintsTheTextureAndLetsWhatIsBehindItShowThrough) {
  // Black and white texels; the after-image at opacity 0.5 over a black background: its
  // constant material moves the texel's light 0.6 of the way to the pale after-image colour,
  // and half of that light reaches the picture.
  writeImage("standard_0.png", 4, 1, {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}});
  const json trace = quadTrace(0, 1, {"repeat", "repeat"});
  TextureFiles files(trace);
  const Picture picture = drawnStraightOn(
      trace, quadFrame("system/toviktex/standard_0.png", "after-image 1"), 64, files);
  const Colour pale = PlayerColours::kAfterImage;
  const std::array<double, 3> tint{decoded(255 * pale.r), decoded(255 * pale.g),
                                   decoded(255 * pale.b)};
  for (const auto& [column, texel] : {std::pair{7, 0.0}, std::pair{23, 1.0}}) {
    const std::array<int, 3> got = pixel(picture, column, 16);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(got[c], encoded(0.5 * (0.4 * texel + 0.6 * tint[c])), 1.0)
          << "column " << column << " channel " << c;
    }
  }
}

// A skin bent at a joint, seen from outside the bend: two segments of a strip meeting at a
// crease (x = 0) at 45 degrees, each a face chunk of its own. With `blended` the normals are a
// skin's: the crease's vertices face the viewer, the outer ones 45 degrees away, so that the
// normals turn by 45 degrees across each triangle; else each segment's vertices have its own
// plane's normal, as two rigid boxes would.
json bentTrace(bool blended) {
  const double c = std::cos(3.14159265358979 / 8), s = std::sin(3.14159265358979 / 8);
  const json left = {-3 * c, 0, -3 * s}, right = {3 * c, 0, -3 * s};
  json vertices = json::array(), normals = json::array();
  const double r = std::sqrt(0.5);
  for (const double y : {-2.0, 2.0}) {
    vertices.push_back({left[0], y, left[2]});
    vertices.push_back({0, y, 0});
    vertices.push_back({0, y, 0});
    vertices.push_back({right[0], y, right[2]});
    if (blended) {
      for (const json& n : {json{-r, 0, r}, json{0, 0, 1}, json{0, 0, 1}, json{r, 0, r}}) {
        normals.push_back(n);
      }
    } else {
      for (const json& n : {json{-s, 0, c}, json{-s, 0, c}, json{s, 0, c}, json{s, 0, c}}) {
        normals.push_back(n);
      }
    }
  }
  // Vertices 0-3 along the bottom, 4-7 along the top.
  const json faces = {{{"colour", {180, 160, 140, 255}}, {"triangles", {{0, 1, 5}, {0, 5, 4}}}},
                      {{"colour", {180, 160, 140, 255}}, {"triangles", {{2, 3, 7}, {2, 7, 6}}}}};
  return {{"models",
           {{"arm",
             {{"vertices", json::array()},
              {"normals", json::array()},
              {"uvs", nullptr},
              {"faces", faces}}}}},
          {"vertices", vertices},
          {"normals", normals}};
}

// The middle row of the strip drawn straight on; `skin` marks the draw as the one that closed
// the skin.
std::vector<int> middleRow(bool blended, bool skin) {
  const json model = bentTrace(blended);
  json draw = {{"object", "player 0"},
               {"pass", "visible"},
               {"model", "arm"},
               {"matrix", kIdentity},
               {"vertices", model["vertices"]},
               {"normals", model["normals"]}};
  if (skin) draw["skin"] = {{"closed", true}};
  const json trace = {{"models", model["models"]}};
  Camera camera(0, 0);
  camera.scale = 20;
  camera.offsetX = 64;
  camera.offsetY = 32;
  Canvas canvas(128, 64, 2);
  canvas.fillBackground({0, 0, 0}, {0, 0, 0});
  drawShapes(canvas, camera, shapesOf(trace, {{"draws", {draw}}}));
  const Picture picture = canvas.picture();
  std::vector<int> row;
  for (int x = 0; x < picture.width; ++x) row.push_back(pixel(picture, x, 32)[0]);
  return row;
}

// The largest change from one column to the next inside the strip (columns 14 to 113 of its 9
// to 119, clear of its silhouette's outline).
int largestStep(const std::vector<int>& row) {
  int largest = 0;
  for (int x = 14; x < 113; ++x) largest = std::max(largest, std::abs(row[x + 1] - row[x]));
  return largest;
}

TEST(SkinShading, ABentJointIsShadedWithoutASeam) {
  // The skin: light changing a little from column to column, no line at the crease.
  EXPECT_LE(largestStep(middleRow(true, true)), 4);
  // Two rigid segments: flat each, a step of light at the crease.
  EXPECT_GE(largestStep(middleRow(false, false)), 20);
  // The same normals drawn as two models' chunks: the outline between them marks the crease.
  EXPECT_GE(largestStep(middleRow(true, false)), 20);
}

}  // namespace
}  // namespace refhost::preview
