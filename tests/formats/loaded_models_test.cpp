/*
 * Checks that the address of a chunk model leads back to the registered reader whose data it
 * belongs to, while basic models and nodes lead to no reader. The registry outlives a test, so the
 * test clears it before registering and again at the end, while the readers it points to are still
 * alive.
 */
#include "formats/loaded_models.hpp"

#include <gtest/gtest.h>

#include "authoring/model_file_writer.hpp"
#include "tests/formats/reader_fixture.hpp"

namespace tovik {
namespace {

using namespace authoring;

authoring::ModelFile oneModel(ModelFormat format) {
  ModelFile file;
  file.format = format;
  if (format == ModelFormat::chunk) {
    file.addChunkModel({{{0, 0, 0}, {0, 1, 0}}});
  } else {
    file.addBasicModel();
  }
  file.addNode({.model = 0});
  return file;
}

TEST(LoadedModels, ChunkModelOwnerIsTheReaderThatRelocatedIt) {
  clearLoadedModelFiles();
  // Both readers get identical bytes, so only the models' addresses can tell the first owner from
  // the second.
  const auto first = fixtures::readModel(writeModelFile(oneModel(ModelFormat::chunk)).bytes);
  const auto second = fixtures::readModel(writeModelFile(oneModel(ModelFormat::chunk)).bytes);
  const auto basic = fixtures::readModel(writeModelFile(oneModel(ModelFormat::basic)).bytes);
  ASSERT_EQ(first->format(), 2);
  ASSERT_EQ(basic->format(), 1);
  registerLoadedModelFile(first.get());
  registerLoadedModelFile(second.get());
  registerLoadedModelFile(basic.get());

  EXPECT_EQ(loadedModelFiles().size(), 3u);
  EXPECT_EQ(findChunkModelOwner(first->root()->model), first.get());
  EXPECT_EQ(findChunkModelOwner(second->root()->model), second.get());
  EXPECT_EQ(findChunkModelOwner(basic->root()->model), nullptr);
  // The node comes from a registered chunk file, so belonging to that file is not enough for a
  // match.
  EXPECT_EQ(findChunkModelOwner(first->root()), nullptr) << "a node is no chunk model";
  clearLoadedModelFiles();
  EXPECT_EQ(findChunkModelOwner(first->root()->model), nullptr);
  EXPECT_TRUE(loadedModelFiles().empty());
}

}  // namespace
}  // namespace tovik
