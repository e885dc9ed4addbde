// The host's texture lists as it loads them from a character folder: which files it takes
// (names in any letter case, as on Windows; this test runs natively and under Wine, so both
// builds are held to the same files), the fallback to the standard list, what it refuses and
// why, and the texture each face chunk draws with.
#include "refhost/routines/texture_store.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/host_variables.hpp"
#include "refhost/routines/image.hpp"

namespace refhost {
namespace {

namespace fs = std::filesystem;

Image flat(uint32_t width, uint32_t height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.assign(std::size_t{width} * height * 4, 200);
  return image;
}

class TextureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(layImage(error)) << error;  // the three texture lists' addresses
    root_ = fs::temp_directory_path() / ("tovik-textures-" + std::to_string(std::random_device{}()));
    folder_ = root_ / "system" / "toviktex";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void writeImage(const std::string& name, uint32_t width, uint32_t height) {
    write(name, encodePng(flat(width, height)));
  }

  fs::path root_;
  fs::path folder_;
};

struct Expected {
  const char* file;  // null: no entry
  uint32_t width;    // 0: present with `error`
  const char* error = "";
};

void expectList(const TextureStore& store, TextureListKind kind,
                const std::vector<Expected>& expected) {
  SCOPED_TRACE(textureListName(kind));
  ASSERT_EQ(store.span(), expected.size());
  for (std::size_t index = 0; index < expected.size(); ++index) {
    SCOPED_TRACE(index);
    const HostTexture* texture = store.entry(kind, index);
    if (expected[index].file == nullptr) {
      EXPECT_EQ(texture, nullptr);
      continue;
    }
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->file, std::string("system/toviktex/") + expected[index].file);
    if (expected[index].width == 0) {
      EXPECT_FALSE(texture->image);
      EXPECT_EQ(texture->error.substr(0, std::strlen(expected[index].error)), expected[index].error);
    } else {
      ASSERT_TRUE(texture->image) << texture->error;
      EXPECT_EQ(texture->image->width, expected[index].width);
    }
  }
}

TEST_F(TextureStoreTest, FindsItsFilesInAnyCaseAndFallsBackToTheStandardList) {
  writeImage("Standard_0.PNG", 2, 2);
  writeImage("standard_1.jpg", 3, 1);  // named by its extension, read by its content
  writeImage("STANDARD_2.Jpeg", 4, 1);
  write("standard_3.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  fs::create_directory(folder_ / "standard_4.png");  // not a file
  writeImage("standard_5.png", 5, 1);
  writeImage("standard_5.jpg", 6, 1);  // .png comes first
  writeImage("alternate_0.png", 7, 1);
  writeImage("metal_1.png", 8, 1);
  writeImage("metal_6.png", 9, 1);
  // Names the host does not take.
  for (const char* ignored : {"standard_01.png", "standard_64.png", "standard_7.gif",
                              "standard_8.png.bak", "metallic_9.png", "standard_.png",
                              "standard-10.png", "alternate_11"}) {
    writeImage(ignored, 1, 1);
  }

  TextureStore store;
  store.load(root_.string());
  const Expected none{nullptr, 0};
  const Expected standard0{"Standard_0.PNG", 2}, standard1{"standard_1.jpg", 3},
      standard2{"STANDARD_2.Jpeg", 4}, standard5{"standard_5.png", 5};
  const Expected damaged{"standard_3.png", 0, "not a PNG or JPEG image"};
  const Expected notAFile{"standard_4.png", 0, "cannot be opened as a file"};
  expectList(store, TextureListKind::standard,
             {standard0, standard1, standard2, damaged, notAFile, standard5, none});
  expectList(store, TextureListKind::alternate,
             {{"alternate_0.png", 7}, standard1, standard2, damaged, notAFile, standard5, none});
  expectList(store, TextureListKind::metal,
             {standard0, {"metal_1.png", 8}, standard2, damaged, notAFile, standard5,
              {"metal_6.png", 9}});
  EXPECT_EQ(store.texelBytes(), 4u * (2 * 2 + 3 + 4 + 5 + 7 + 8 + 9));
}

// A link could lead anywhere; the host reads only what the folder itself holds. (Windows
// needs a privilege to make links, so this runs natively only.)
TEST_F(TextureStoreTest, ALinkIsNotRead) {
#if defined(_WIN32)
  GTEST_SKIP() << "links need a privilege on Windows";
#else
  const fs::path outside = root_ / "outside.png";
  {
    std::ofstream out(outside, std::ios::binary);
    const std::vector<uint8_t> bytes = encodePng(flat(2, 2));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  fs::create_symlink(outside, folder_ / "standard_0.png");
  writeImage("standard_1.png", 1, 1);
  TextureStore store;
  store.load(root_.string());
  const HostTexture* linked = store.entry(TextureListKind::standard, 0);
  ASSERT_NE(linked, nullptr);
  EXPECT_FALSE(linked->image);
  EXPECT_EQ(linked->error, "a link, not a file of the folder");
  EXPECT_TRUE(store.entry(TextureListKind::standard, 1)->image);
#endif
}

TEST_F(TextureStoreTest, AFolderWithoutTexturesHasNone) {
  TextureStore store;
  store.load((root_ / "elsewhere").string());
  EXPECT_EQ(store.span(), 0u);
  fs::remove_all(root_ / "system");
  store.load(root_.string());
  EXPECT_EQ(store.span(), 0u);
  EXPECT_EQ(store.entry(TextureListKind::metal, 0), nullptr);
}

TEST_F(TextureStoreTest, KeepsTexelsUpToItsTotalInListOrder) {
  writeImage("standard_0.png", 2, 2);   // 16 bytes
  writeImage("standard_1.png", 2, 2);   // 32
  writeImage("alternate_0.png", 1, 1);  // 36
  writeImage("metal_0.png", 2, 2);      // past 40
  TextureStore store;
  store.load(root_.string(), 40);
  EXPECT_TRUE(store.entry(TextureListKind::standard, 1)->image);
  EXPECT_TRUE(store.entry(TextureListKind::alternate, 0)->image);
  const HostTexture* metal = store.entry(TextureListKind::metal, 0);
  ASSERT_NE(metal, nullptr);
  EXPECT_EQ(metal->file, "system/toviktex/metal_0.png");
  EXPECT_FALSE(metal->image);
  EXPECT_NE(metal->error.find("texels the host keeps"), std::string::npos) << metal->error;
  EXPECT_EQ(store.texelBytes(), 36u);
  // Loading again starts afresh.
  store.load(root_.string());
  EXPECT_TRUE(store.entry(TextureListKind::metal, 0)->image);
}

// Each face chunk of a list under each texture list: plain, a texture every list has, one only
// the standard list has, a damaged one and an index no list holds.
TEST_F(TextureStoreTest, EachFaceChunkDrawsWithTheCurrentListsTexture) {
  writeImage("standard_0.png", 1, 1);
  writeImage("alternate_0.png", 1, 1);
  writeImage("metal_0.png", 1, 1);
  writeImage("standard_1.png", 1, 1);
  write("standard_2.png", {1, 2, 3});
  TextureStore store;
  store.load(root_.string());

  FaceList faces;
  faces.chunks.resize(5);
  faces.chunks[1].texture = 0;
  faces.chunks[2].texture = 1;
  faces.chunks[3].texture = 2;
  faces.chunks[4].texture = 9;
  const tovik::HostTexlist* stranger = reinterpret_cast<const tovik::HostTexlist*>(&faces);
  struct Row {
    const tovik::HostTexlist* list;
    std::optional<TextureListKind> kind;
    std::vector<const char*> files;  // per textured chunk; null: drawn in its colour
  };
  const Row rows[] = {
      {&tovik::hostTexlistStandard, TextureListKind::standard,
       {"standard_0.png", "standard_1.png", nullptr, nullptr}},
      {&tovik::hostTexlistAlternate, TextureListKind::alternate,
       {"alternate_0.png", "standard_1.png", nullptr, nullptr}},
      {&tovik::hostTexlistMetal, TextureListKind::metal,
       {"metal_0.png", "standard_1.png", nullptr, nullptr}},
      {nullptr, std::nullopt, {nullptr, nullptr, nullptr, nullptr}},
      {stranger, std::nullopt, {nullptr, nullptr, nullptr, nullptr}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind ? textureListName(*row.kind) : "no list of the host's");
    const auto uses = faceTexturesOf(faces, row.list, store);
    ASSERT_EQ(uses.size(), 5u);
    EXPECT_FALSE(uses[0]);
    for (std::size_t i = 1; i < 5; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(uses[i]);
      EXPECT_EQ(uses[i]->list, row.kind);
      EXPECT_EQ(uses[i]->texture, *faces.chunks[i].texture);
      if (row.files[i - 1] == nullptr) {
        EXPECT_EQ(uses[i]->drawn, nullptr);
      } else {
        ASSERT_NE(uses[i]->drawn, nullptr);
        EXPECT_EQ(uses[i]->drawn->file, std::string("system/toviktex/") + row.files[i - 1]);
      }
    }
  }
}

}  // namespace
}  // namespace refhost
