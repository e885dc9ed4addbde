#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/paths.hpp"
#include "platform/file_system.hpp"
#include "tests/os/os_scratch.hpp"

namespace tovik::os {
namespace {

namespace fs = std::filesystem;

// Names a Windows user has every day: a letter of the ANSI code page, one outside it, a space.
const std::vector<std::string> kNames = {"Jos\xc3\xa9", "\xd0\x96\xd0\xb5\xd0\xbd\xd1\x8f",
                                         "my char \xc3\xa9\xd0\x96"};

TEST(Utf8Paths, NameFilesAsWrittenAndComeBackTheSame) {
  const testing::ScratchFolder scratch;
  for (const std::string& name : kNames) {
    const fs::path file = scratch.path() / pathOf(name + ".txt");
    {
      std::ofstream out(file, std::ios::binary);
      out << name;
    }
    std::ifstream in(pathOf(textOf(file)), std::ios::binary);
    std::string read;
    std::getline(in, read);
    EXPECT_EQ(read, name);
    // The folder lists it under the same UTF-8 name.
    bool listed = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path())) {
      listed = listed || textOf(entry.path().filename()) == name + ".txt";
    }
    EXPECT_TRUE(listed) << name;
    EXPECT_TRUE(isRegularFile(textOf(file)));
    EXPECT_FALSE(isFolder(textOf(file)));
  }
}

TEST(Utf8Paths, StreamsAndDescriptorsOpenBeyondAscii) {
  const testing::ScratchFolder scratch;
  const fs::path file = scratch.path() / pathOf(kNames[1] + ".bin");
  const int descriptor = createForWriting(file);
  ASSERT_GE(descriptor, 0);
  std::FILE* written = fdopen(descriptor, "wb");
  ASSERT_NE(written, nullptr);
  std::fputs("bytes\r\n", written);
  std::fclose(written);
  std::FILE* read = openStream(file, "rb");
  ASSERT_NE(read, nullptr);
  char buffer[16] = {};
  // Binary both ways: the CR stays.
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, read), 7u);
  std::fclose(read);
  EXPECT_STREQ(buffer, "bytes\r\n");
}

// The plug-in's layer (ANSI calls on Windows) reaches a folder by the form ansiPath gives, both
// for a name its code page holds and for one it does not (the short form).
TEST(AnsiPaths, ThePluginsFileLayerFindsAFolderBeyondAscii) {
  const testing::ScratchFolder scratch;
  for (const std::string& name : kNames) {
    const fs::path folder = scratch.path() / pathOf(name);
    fs::create_directories(folder);
    std::ofstream(folder / "body.qv2mdl", std::ios::binary) << "QV2MDL";
    const std::string handed = ansiPath(folder);
    std::vector<std::string> found;
    EXPECT_TRUE(platform::forEachMatchingEntry(
        handed + "\\*.qv2mdl", [&](const std::string& entry) { found.push_back(entry); }))
        << name;
    EXPECT_EQ(found, std::vector<std::string>{"body.qv2mdl"}) << name;
    std::shared_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    EXPECT_TRUE(platform::readWholeFile(handed + "\\body.qv2mdl", bytes, size)) << name;
    EXPECT_EQ(size, 6u);
  }
}

}  // namespace
}  // namespace tovik::os
