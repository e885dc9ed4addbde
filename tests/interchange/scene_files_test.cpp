// The files a scene names are read only inside its folder and only when they are regular files:
// a URI that leads outside is refused by its code, with the option that allows it, and nothing
// about the file outside reaches a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "interchange/interchange.hpp"
#include "interchange/regular_file.hpp"
#include "interchange/scene_files.hpp"

namespace tovik::interchange {
namespace {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch()
      : path_(fs::temp_directory_path() /
              ("tovik-scene-files-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_ / "scene" / "sub");
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Nine floats of one triangle, the 36 bytes the scene's buffer claims.
std::string triangleBytes() {
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  return std::string(reinterpret_cast<const char*>(positions), sizeof positions);
}

// A scene of one triangle whose buffer is the file `uri`.
void writeScene(const fs::path& path, const std::string& uri) {
  write(path, R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
    "nodes": [{"name": "body", "mesh": 0}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}],
    "bufferViews": [{"buffer": 0, "byteLength": 36}],
    "buffers": [{"byteLength": 36, "uri": ")" +
                  uri + R"("}]})");
}

std::string allMessages(const Report& report) {
  std::string text;
  for (const auto& finding : report.findings) text += finding.message + "\n";
  return text;
}

TEST(SceneFiles, UrisAreJudgedOutsideByTheirText) {
  const struct {
    const char* uri;
    bool outside;
  } cases[] = {
      {"a.bin", false},
      {"sub/a.bin", false},
      {"sub\\a.bin", false},
      {"sub/../a.bin", false},
      {"./sub/./a.bin", false},
      {"../a.bin", true},
      {"..\\a.bin", true},
      {"sub/../../a.bin", true},
      {"sub\\..\\..\\a.bin", true},
      {"/etc/passwd", true},
      {"\\\\server\\share\\a.bin", true},
      {"C:/Windows/win.ini", true},
      {"c:a.bin", true},
      {"file:///etc/passwd", true},
      {"a.bin:stream", true},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(!outsideByText(item.uri).empty(), item.outside) << item.uri;
  }
}

// The file outside holds exactly the bytes the buffer claims, so without the check it would be
// read into the model; its size must not reach a message either.
TEST(SceneFiles, AUriOutsideTheFolderIsRefusedUnlessAllowed) {
  Scratch scratch;
  write(scratch / "secret.bin", triangleBytes());
  for (const std::string uri : {"../secret.bin", "..%2Fsecret.bin", "..%5Csecret.bin"}) {
    writeScene(scratch / "scene" / "scene.gltf", uri);
    const ImportResult refused = importFile(scratch / "scene" / "scene.gltf", {});
    EXPECT_TRUE(refused.report.has("uri-outside")) << uri << "\n" << allMessages(refused.report);
    EXPECT_FALSE(refused.report.has("unreadable")) << uri;
    EXPECT_NE(allMessages(refused.report).find(kAllowOutsideOption), std::string::npos);
    EXPECT_EQ(allMessages(refused.report).find("36"), std::string::npos)
        << allMessages(refused.report);
  }
  writeScene(scratch / "scene" / "scene.gltf", "../secret.bin");
  ImportOptions allowed;
  allowed.allowOutsideUris = true;
  const ImportResult read = importFile(scratch / "scene" / "scene.gltf", allowed);
  EXPECT_FALSE(read.report.refused()) << allMessages(read.report);
}

TEST(SceneFiles, AFileInsideTheFolderIsReadAndAMissingOneIsNotLookedForElsewhere) {
  Scratch scratch;
  write(scratch / "scene" / "sub" / "mesh.bin", triangleBytes());
  writeScene(scratch / "scene" / "scene.gltf", "sub/mesh.bin");
  EXPECT_FALSE(importFile(scratch / "scene" / "scene.gltf", {}).report.refused());

  // tinygltf would try the working folder next; a file there is outside the scene.
  const fs::path before = fs::current_path();
  fs::current_path(scratch / "scene" / "sub");
  writeScene(scratch / "scene" / "scene.gltf", "mesh.bin");
  const ImportResult missing = importFile(scratch / "scene" / "scene.gltf", {});
  fs::current_path(before);
  EXPECT_TRUE(missing.report.refused());
  EXPECT_TRUE(missing.report.has("unreadable")) << allMessages(missing.report);
}

TEST(SceneFiles, AnImageUriOutsideTheFolderIsRefusedToo) {
  Scratch scratch;
  write(scratch / "scene" / "sub" / "mesh.bin", triangleBytes());
  writeScene(scratch / "scene" / "scene.gltf", "sub/mesh.bin");
  std::ifstream in(scratch / "scene" / "scene.gltf");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.insert(text.rfind('}'), R"(, "images": [{"uri": "..%2F..%2Fphoto.png"}])");
  write(scratch / "scene" / "scene.gltf", text);
  EXPECT_TRUE(importFile(scratch / "scene" / "scene.gltf", {}).report.has("uri-outside"));
}

TEST(SceneFiles, OnlyRegularFilesWithinTheLimitAreRead) {
  Scratch scratch;
  std::vector<uint8_t> bytes;
  EXPECT_EQ(readRegularFile(scratch / "none.bin", 100, bytes), FileRead::missing);
  EXPECT_EQ(readRegularFile(scratch / "scene", 100, bytes), FileRead::notRegular);
  // A device opens like a file and would read as one (or without end): its type refuses it.
#ifdef _WIN32
  EXPECT_EQ(readRegularFile("NUL", 100, bytes), FileRead::notRegular);
#else
  EXPECT_EQ(readRegularFile("/dev/null", 100, bytes), FileRead::notRegular);
  EXPECT_EQ(readRegularFile("/dev/zero", 100, bytes), FileRead::notRegular);
#endif
  write(scratch / "ten.bin", "0123456789");
  EXPECT_EQ(readRegularFile(scratch / "ten.bin", 9, bytes), FileRead::tooLarge);
  EXPECT_TRUE(bytes.empty());
  ASSERT_EQ(readRegularFile(scratch / "ten.bin", 10, bytes), FileRead::ok);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");

  fs::create_directories(scratch / "scene" / "folder.bin");
  writeScene(scratch / "scene" / "scene.gltf", "folder.bin");
  EXPECT_TRUE(importFile(scratch / "scene" / "scene.gltf", {}).report.has("not-a-file"));
  EXPECT_TRUE(importFile(scratch / "scene", {}).report.has("not-a-file"));
}

#ifndef _WIN32
// A FIFO with no writer would block an open for reading forever.
TEST(SceneFiles, AFifoIsRefusedWithoutWaitingForAWriter) {
  Scratch scratch;
  ASSERT_EQ(mkfifo((scratch / "scene" / "pipe.bin").c_str(), 0600), 0);
  writeScene(scratch / "scene" / "scene.gltf", "pipe.bin");
  EXPECT_TRUE(importFile(scratch / "scene" / "scene.gltf", {}).report.has("not-a-file"));
  EXPECT_TRUE(importFile(scratch / "scene" / "pipe.bin", {}).report.has("not-a-file"));
}

TEST(SceneFiles, ALinkInsideThatLeadsOutsideIsRefused) {
  Scratch scratch;
  write(scratch / "secret.bin", triangleBytes());
  fs::create_symlink(scratch / "secret.bin", scratch / "scene" / "link.bin");
  fs::create_directory_symlink(scratch / "", scratch / "scene" / "up");
  for (const char* uri : {"link.bin", "up/secret.bin"}) {
    writeScene(scratch / "scene" / "scene.gltf", uri);
    EXPECT_TRUE(importFile(scratch / "scene" / "scene.gltf", {}).report.has("uri-outside")) << uri;
  }
  // A link that stays inside is followed.
  write(scratch / "scene" / "sub" / "mesh.bin", triangleBytes());
  fs::create_symlink("sub/mesh.bin", scratch / "scene" / "inside.bin");
  writeScene(scratch / "scene" / "scene.gltf", "inside.bin");
  EXPECT_FALSE(importFile(scratch / "scene" / "scene.gltf", {}).report.refused());
}
#endif

}  // namespace
}  // namespace tovik::interchange
