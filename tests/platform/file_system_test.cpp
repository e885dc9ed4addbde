#include "platform/file_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder below the temporary directory, removed with everything in it afterwards.
class FileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("tovik-platform-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The folder as the plug-in writes paths: native text, then backslash-led parts.
  std::string pluginPath(const std::string& backslashed) const {
    return folder_.string() + backslashed;
  }
  void createFile(const fs::path& relative, const std::string& contents = "x") const {
    fs::create_directories((folder_ / relative).parent_path());
    std::ofstream(folder_ / relative, std::ios::binary) << contents;
  }
  std::vector<std::string> matching(const std::string& pattern, bool* found = nullptr) const {
    std::vector<std::string> names;
    const bool any =
        forEachMatchingEntry(pattern, [&](const std::string& name) { names.push_back(name); });
    if (found) *found = any;
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
};

TEST_F(FileSystemTest, EnumerationMatchesTheSuffixIgnoringCase) {
  for (const char* name : {"a.qv2mdl", "B.QV2MDL", "c.Qv2Mdl", ".qv2mdl", "d.qv2mdl.bak",
                           "e.qvanim", "qv2mdl", "f_qv2mdl", "g.qv2md"}) {
    createFile(fs::path("models") / name);
  }
  fs::create_directories(folder_ / "models" / "h.qv2mdl");  // yielded too: no type test

  bool found = false;
  EXPECT_EQ(matching(pluginPath("\\models\\*.qv2mdl"), &found),
            (std::vector<std::string>{".qv2mdl", "B.QV2MDL", "a.qv2mdl", "c.Qv2Mdl", "h.qv2mdl"}));
  EXPECT_TRUE(found);
}

TEST_F(FileSystemTest, EnumerationWithoutAMatchOrFolderReportsNothingFound) {
  createFile(fs::path("models") / "a.qvanim");
  const struct {
    const char* pattern;
  } cases[] = {{"\\models\\*.qv2mdl"}, {"\\absent\\*.qv2mdl"}, {"\\models\\absent\\*.qv2mdl"}};
  for (const auto& c : cases) {
    bool found = true;
    EXPECT_TRUE(matching(pluginPath(c.pattern), &found).empty()) << c.pattern;
    EXPECT_FALSE(found) << c.pattern;
  }
}

TEST_F(FileSystemTest, EnumerationFollowsDoubledSeparators) {
  createFile(fs::path("system") / "m.qv2mdl");
  EXPECT_EQ(matching(pluginPath("\\\\system\\*.qv2mdl")), std::vector<std::string>{"m.qv2mdl"});
}

TEST_F(FileSystemTest, OpenFileTakesBackslashedPaths) {
  createFile(fs::path("system") / "tovikmtn" / "Animation List.ini", "[0]\n");
  for (const char* path :
       {"\\system\\tovikmtn\\Animation List.ini", "\\\\system\\tovikmtn\\\\Animation List.ini"}) {
    FILE* stream = openFile(pluginPath(path), "rb");
    ASSERT_NE(stream, nullptr) << path;
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, stream), 4u) << path;
    EXPECT_STREQ(text, "[0]\n") << path;
    std::fclose(stream);
  }
  EXPECT_EQ(openFile(pluginPath("\\system\\tovikmtn\\absent.ini"), "rb"), nullptr);
}

}  // namespace
}  // namespace tovik::platform
