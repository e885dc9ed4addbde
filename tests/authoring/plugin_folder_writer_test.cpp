/*
 * Checks the plug-in folder writer by writing real folders under the temporary directory and
 * reading them back. A test fills a PluginFolder, calls writePluginFolder and then looks at the
 * result in one of two ways: through the INI reader, to show that names and values survive the
 * round trip, or as raw bytes, where the reader would hide a difference such as line endings. The
 * fixture gives each test a folder of its own and removes it afterwards.
 */
#include "authoring/plugin_folder_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "catalogue/number_parsing.hpp"
#include "config/ini_file.hpp"
#include "platform/file_system.hpp"

namespace tovik::authoring {
namespace {

namespace fs = std::filesystem;

class PluginFolderWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps tests running at the same time from sharing a folder.
    folder_ = fs::temp_directory_path() /
              ("tovik-folder-writer-" + std::to_string(std::random_device{}()));
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload taking an error code reports a failed removal there instead of throwing out of
    // the teardown.
    fs::remove_all(folder_, ignored);
  }

  // A path as the plug-in builds it: the folder, then backslash-led parts.
  std::string pluginPath(const std::string& rest) const { return folder_.string() + rest; }

  // A failed load is recorded but does not stop the test, since gtest's ASSERT macros need a
  // function returning void; callers therefore check that a group was found before using it.
  IniFile readIni(const std::string& rest) const {
    IniFile file;
    EXPECT_TRUE(loadIniFile(pluginPath(rest), file)) << rest;
    return file;
  }

  bool exists(const std::string& rest) const {
    // Opened by the plug-in's own spelling of the path, backslashes included, so a file that it
    // could not reach counts as absent.
    FILE* stream = platform::openFile(pluginPath(rest), "rb");
    if (stream) std::fclose(stream);
    return stream != nullptr;
  }

  fs::path folder_;
};

TEST_F(PluginFolderWriter, EveryFileLandsWhereTheStartUpOpensIt) {
  PluginFolder description;
  description.modelFiles.push_back({"body.qv2mdl", {1, 2, 3}});
  description.slotIni = IniDocument{{{"0", "root"}}, {}, {}};
  description.standard.animationList = IniDocument{{}, {{"0", {{"Animation", "idle"}}}}, {}};
  description.standard.motions.push_back({"idle.qvanim", {4}});
  description.metal.motions.push_back({"metal.qvanim", {5}});
  // An extra file gives its path from the plug-in folder's root, with forward slashes, and may
  // land in a folder that the writer fills anyway.
  description.extraFiles.push_back({"system/tovikmdl/notes.txt", {6}});
  writePluginFolder(folder_, description);

  EXPECT_TRUE(exists("\\system\\tovikmdl\\body.qv2mdl"));
  EXPECT_TRUE(exists("\\system\\tovikmdl\\tovikmdl.ini"));
  EXPECT_TRUE(exists("\\system\\tovikmdl\\notes.txt"));
  EXPECT_TRUE(exists("\\system\\tovikmtn\\Animation List.ini"));
  EXPECT_TRUE(exists("\\system\\tovikmtn\\idle.qvanim"));
  EXPECT_TRUE(exists("\\system\\metaltovikmtn\\metal.qvanim"));
  // The metal list was not described, so it is absent, but its folder exists.
  EXPECT_FALSE(exists("\\system\\metaltovikmtn\\Animation List.ini"));
  EXPECT_TRUE(fs::is_directory(folder_ / "system" / "metaltovikmtn"));

  FILE* stream = platform::openFile(pluginPath("\\system\\tovikmdl\\body.qv2mdl"), "rb");
  ASSERT_NE(stream, nullptr);
  // Larger than the three bytes written, so that surplus output would show as a higher count.
  uint8_t bytes[8] = {};
  EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, stream), 3u);
  std::fclose(stream);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[2], 3);
}

TEST_F(PluginFolderWriter, KeysAndValuesReadBackExactlyThroughTheIniReader) {
  // Every byte the grammar gives a meaning of its own, in keys, values and group names.
  const IniEntry entries[] = {
      {"plain", "value"},
      {"semi;colon", "a;b"},
      {"back\\slash", "c:\\path\\"},
      {"equals=in key", "x=y=z"},
      {"[bracket", "[not a header]"},
      {" spaced ", " both ends "},
      {"line\nfeed", "carriage\rreturn"},
      {"", "empty key"},
      {"empty value", ""},
      {"high\xe9", "bytes\xff"},
  };
  IniDocument document;
  // Root entries stand before any header; the reader returns them as the group with the empty
  // name.
  for (const IniEntry& entry : entries) document.rootEntries.push_back(entry);
  document.sections.push_back({"odd]name;[x]", {{"k", "v"}}});
  // The leading space is part of the name: the lookups at the end find " 7" but not "7", so
  // neither writer nor reader may trim it.
  document.sections.push_back({" 7", {{"Model", "3"}}});
  PluginFolder description;
  description.slotIni = document;
  writePluginFolder(folder_, description);

  const IniFile file = readIni("\\system\\tovikmdl\\tovikmdl.ini");
  const IniGroup* root = file.findGroup("");
  ASSERT_NE(root, nullptr);
  // Equal counts show that no entry was lost, merged with another or split in two, as an unescaped
  // line feed would do.
  EXPECT_EQ(root->size(), std::size(entries));
  for (const auto& [key, value] : entries) {
    const std::pmr::string* found = root->find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(std::string_view(*found), value) << key;
  }
  const IniGroup* odd = file.findGroup("odd]name;[x]");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(*odd->find("k"), "v");
  ASSERT_NE(file.findGroup(" 7"), nullptr);
  EXPECT_EQ(file.findGroup("7"), nullptr);
}

// Records the line of each header and entry, as qvkit's diagnostics take them.
struct LineRecorder final : IniLoadObserver {
  // Headers and entries share one list, so their order in the file is checked along with their
  // numbers.
  std::vector<std::pair<std::string, int>> lines;
  void groupHeader(const std::string& name, int line) override {
    lines.push_back({"[" + name + "]", line});
  }
  void entry(const std::string& key, const std::string& value, int line) override {
    lines.push_back({key + "=" + value, line});
  }
};

TEST_F(PluginFolderWriter, LinesEndWithCarriageReturnAndLineFeedAndCountOnceEach) {
  // Windows editors (an older Notepad among them) need "\r\n"; a byte of either kind inside a
  // value is escaped, so none stands alone.
  PluginFolder description;
  description.standard.animationList = IniDocument{
      {}, {{"0", {{"Animation", "idle"}, {"Model", "0"}}}, {"1", {{"Animation", "a\nb\rc"}}}}, {}};
  writePluginFolder(folder_, description);
  std::FILE* stream =
      platform::openFile(pluginPath("\\system\\tovikmtn\\Animation List.ini"), "rb");
  ASSERT_NE(stream, nullptr);
  std::string bytes;
  // An int holds the result because a char could not tell the byte 0xFF from EOF.
  for (int c; (c = std::fgetc(stream)) != EOF;) bytes += static_cast<char>(c);
  std::fclose(stream);
  // The control bytes in the last value appear as a backslash and a letter, which leaves exactly
  // five line ends for five lines.
  EXPECT_EQ(bytes, "[0]\r\nAnimation=idle\r\nModel=0\r\n[1]\r\nAnimation=a\\nb\\rc\r\n");

  // Read as the plug-in reads it (text mode), each line keeps its own number.
  LineRecorder recorder;
  IniFile file;
  ASSERT_TRUE(loadIniFile(pluginPath("\\system\\tovikmtn\\Animation List.ini"), file, &recorder));
  EXPECT_EQ(recorder.lines, (std::vector<std::pair<std::string, int>>{{"[0]", 1},
                                                                      {"Animation=idle", 2},
                                                                      {"Model=0", 3},
                                                                      {"[1]", 4},
                                                                      {"Animation=a\nb\rc", 5}}));
  EXPECT_EQ(*file.findGroup("0")->find("Model"), "0");
}

TEST_F(PluginFolderWriter, AnimationSectionSpeedsReadBackAsTheSameFloat) {
  // Values that lose bits easily in text: fractions with no exact binary form, the largest finite
  // float, the smallest subnormal (1e-45 rounds to it) and 2 to the power 24.
  const float speeds[] = {0.1f, 1.0f / 3.0f, -2.5e-8f, 3.4028235e38f, 1e-45f, 16777216.0f};
  IniDocument list;
  for (std::size_t i = 0; i < std::size(speeds); ++i) {
    AnimationSpec spec;
    spec.index = static_cast<int>(i);
    spec.animation = "m" + std::to_string(i);
    // 4294967317, which would come back as 21 if any step cut it to 32 bits.
    spec.model = (int64_t{1} << 32) + 21;
    spec.property = -1;
    spec.nextAnimation = 134;
    spec.transitionSpeed = speeds[i];
    // Negated, so that every magnitude is tried with both signs.
    spec.animationSpeed = -speeds[i];
    list.sections.push_back(animationSection(spec));
  }
  PluginFolder description;
  description.standard.animationList = list;
  writePluginFolder(folder_, description);

  const IniFile file = readIni("\\system\\tovikmtn\\Animation List.ini");
  for (std::size_t i = 0; i < std::size(speeds); ++i) {
    const IniGroup* section = file.findGroup(std::to_string(i));
    ASSERT_NE(section, nullptr) << i;
    EXPECT_EQ(std::string_view(*section->find("Animation")), "m" + std::to_string(i));
    EXPECT_EQ(parseInteger(*section->find("Model")), (int64_t{1} << 32) + 21);
    EXPECT_EQ(parseInteger(*section->find("Property")), -1);
    EXPECT_EQ(parseInteger(*section->find("NextAnimation")), 134);
    const float transition = parseFloat(*section->find("TransitionSpeed"));
    const float animation = parseFloat(*section->find("AnimationSpeed"));
    // Comparing the bits catches a value one step off as well as 1e-45 read back as zero.
    EXPECT_EQ(std::memcmp(&transition, &speeds[i], sizeof transition), 0) << i;
    const float negated = -speeds[i];
    EXPECT_EQ(std::memcmp(&animation, &negated, sizeof animation), 0) << i;
  }
}

TEST_F(PluginFolderWriter, RawTextIsWrittenByteForByte) {
  // Text that the writer would not produce from entries: a line with no equals sign, an empty key,
  // an unclosed header, mixed line ends and a backslash at the very end.
  const std::string raw = "21\n=label\n[5\nModel=x;\r\n\\";
  PluginFolder description;
  // The root entry is there to show that raw text replaces the entries: the file must hold nothing
  // but the raw bytes.
  description.slotIni = IniDocument{{{"0", "ignored"}}, {}, raw};
  writePluginFolder(folder_, description);

  FILE* stream = platform::openFile(pluginPath("\\system\\tovikmdl\\tovikmdl.ini"), "rb");
  ASSERT_NE(stream, nullptr);
  std::string read(64, '\0');
  // The buffer's 64 bytes exceed the 24 of the raw text, so extra output would be read too and
  // fail the comparison; the resize keeps just what was read.
  read.resize(std::fread(read.data(), 1, read.size(), stream));
  std::fclose(stream);
  EXPECT_EQ(read, raw);
}

TEST_F(PluginFolderWriter, NulByteInAnEntryIsRefused) {
  PluginFolder description;
  // The explicit length is needed because building the string from the literal alone would stop at
  // the NUL and leave "a", a valid value.
  description.slotIni = IniDocument{{{"0", std::string("a\0b", 3)}}, {}, {}};
  EXPECT_THROW(writePluginFolder(folder_, description), std::invalid_argument);
}

}  // namespace
}  // namespace tovik::authoring
