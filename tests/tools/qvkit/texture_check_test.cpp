// qvkit check on a character's textures: a note per texture list with the files it holds, a
// warning in compiler form for each file that is there but cannot be drawn, and --strict
// failing on such a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/sample_character.hpp"
#include "conventions/texture_lists.hpp"
#include "tests/tools/qvkit/check_fixture.hpp"
#include "tools/qvkit/commands.hpp"

namespace qvkit::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // Binary mode keeps the bytes exact: text mode on Windows would widen each 0x0A, and the PNG
  // signature itself holds one.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> png(uint32_t width, uint32_t height) {
  refhost::Image image;
  image.width = width;
  image.height = height;
  // Alpha is 128 like the colour channels. The tests look at the size alone, which the notes
  // repeat: 4 x 2 needs 4 * 2 * 4 = 32 bytes here.
  image.rgba.assign(std::size_t{width} * height * 4, 128);
  return refhost::encodePng(image);
}

// The sample character with textures of this test's own.
fs::path texturedFolder(const ScratchFolder& scratch) {
  const fs::path folder = scratch.path() / "character";
  tovik::authoring::writeSampleCharacter(folder);
  const fs::path textures = folder / "system" / "toviktex";
  // The sample's own textures go first, so that the counts in the notes come from the two files
  // written below and nothing else.
  fs::remove_all(textures);
  fs::create_directories(textures);
  writeFile(textures / "standard_0.png", png(4, 2));
  // The capital M and the upper-case extension matter: the first test expects this file in the
  // metal list at index 0, with its name shown as spelt here.
  writeFile(textures / "Metal_0.PNG", png(2, 2));
  return folder;
}

// Keeps the order of the report, which the tests rely on when they index the result. rfind with
// position 0 can match at the start alone, so a code with "texture-" further in is not taken.
std::vector<json> textureFindings(const json& report) {
  std::vector<json> found;
  for (const json& diagnostic : report["diagnostics"]) {
    if (diagnostic["code"].get<std::string>().rfind("texture-", 0) == 0) found.push_back(diagnostic);
  }
  return found;
}

TEST(QvkitCheckTextures, NotesEachListsFilesAndPassesStrict) {
  ScratchFolder scratch;
  const fs::path folder = texturedFolder(scratch);
  // Notes alone must not fail a strict run, so the exit code stays kExitOk although two findings
  // are reported.
  const auto result = runQvkit({"check", folder.string(), "--json", "--strict"});
  EXPECT_EQ(result.exitCode, kExitOk) << result.errors;
  // With exceptions turned off, output that is not JSON gives a discarded value, which the next
  // line reports as a plain failure.
  const json report = json::parse(result.output, nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  const std::vector<json> found = textureFindings(report);
  // An ASSERT, since the lines below index found[0] and found[1].
  ASSERT_EQ(found.size(), 2u) << report["diagnostics"].dump(1);
  EXPECT_EQ(found[0]["severity"], "note");
  EXPECT_EQ(found[0]["file"], "system/toviktex");
  EXPECT_EQ(found[0]["message"], "the standard list holds 1 texture: 0 standard_0.png (4 x 2)");
  EXPECT_EQ(found[1]["message"], "the metal list holds 1 texture: 0 Metal_0.PNG (2 x 2); its other "
                                 "indices use the standard list's textures");
}

TEST(QvkitCheckTextures, WarnsAboutAFileThatCannotBeDrawn) {
  ScratchFolder scratch;
  const fs::path folder = texturedFolder(scratch);
  const fs::path textures = folder / "system" / "toviktex";
  writeFile(textures / "alternate_1.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
  // No bytes at all, which must be told apart from the wrong bytes above: each has its own reason
  // in the warnings.
  writeFile(textures / "metal_2.png", {});
  const auto result = runQvkit({"check", folder.string(), "--strict"});
  EXPECT_EQ(result.exitCode, kExitStrict);
  const std::string prefix = shown(folder.string() + "/system/toviktex/");
  EXPECT_NE(result.errors.find(prefix + "alternate_1.jpg: warning: the texture cannot be drawn: "
                                        "not a PNG or JPEG image, so the faces naming texture 1 of "
                                        "the alternate list are drawn in their colour alone"),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find(prefix + "metal_2.png: warning: the texture cannot be drawn: an "
                                        "empty file"),
            std::string::npos)
      << result.errors;
  // A file that cannot be drawn still counts in its list, but stands there without a size.
  EXPECT_NE(result.errors.find("the metal list holds 2 textures: 0 Metal_0.PNG (2 x 2), 2 "
                               "metal_2.png;"),
            std::string::npos)
      << result.errors;
}

}  // namespace
}  // namespace qvkit::testing
