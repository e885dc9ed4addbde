// Writes the seed corpora of the model and motion file fuzzers, made by the authoring writers:
//   write_seed_corpus FOLDER     (FOLDER/model/*.qv2mdl, FOLDER/motion/*.qvanim)
// Each seed is small and reaches a different part of its reader.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/example_files.hpp"
#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"

namespace {

using namespace tovik::authoring;

const std::vector<Vertex> kTriangle = {
    {{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}}};

// The example chunk-model tree with node transforms, a label on a chunk list and one chunk of
// each other metadata kind.
ModelFile chunkTree() {
  ModelFile file = exampleChunkModelFile();
  file.nodes[0].position(0, 1, 0);
  file.nodes[1].rotation(0x4000, 0, 0);
  file.label("list", Target::chunkList(0));
  file.chunks.push_back(textChunk(kTagAuthor, "tovik"));
  file.chunks.push_back(textChunk(kTagDescription, "a small tree"));
  file.chunks.push_back(stringListChunk(kTagMorphs, {"smile"}));
  return file;
}

// The example basic-model tree with labels on a model and a mesh-set array as well.
ModelFile basicTree() {
  ModelFile file = exampleBasicModelFile();
  file.meshSetArrays[0][0].data[2] = file.meshSetArrays[0][0].data[0];  // a third array
  file.label("model", Target::basicModel(0));
  file.label("sets", Target::meshSetArray(0));
  return file;
}

ModelFile cyclicTree() {
  ModelFile file;
  const int model = file.addChunkModel(kTriangle);
  file.addNode({.model = model, .child = 1});
  file.addNode({.model = model, .child = 0, .sibling = 1});
  return file;
}

ModelFile onlyEnd() {
  ModelFile file;
  file.addNode({});
  return file;
}

MotionFile walkCycle() {
  MotionFile file;
  file.frameCount = 30;
  file.entries = {
      {{vectorKeys({{0, 1, 2, 3}, {29, 4, 5, 6}}), angleKeys({{0, 0, 0x4000, 0}}),
        vectorKeys({{0, 1, 1, 1}})}},
      {{Channel{}, angleKeys({{10, 1, 2, 3}})}},
  };
  file.label = "walk";
  return file;
}

MotionFile pointerChannels() {
  MotionFile file;
  file.typeFlags = 0x0031;
  file.channelCount = 3;
  file.blobs = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  file.entries = {
      {{vectorKeys({{0, 1, 2, 3}}), pointerKeys({{1, 0}, {2, 1}}), pointerKeys({{3, kNone}})}}};
  file.label = "pointers";
  return file;
}

MotionFile noTable() {
  MotionFile file;
  file.channelTable = false;
  file.partCount = 3;
  file.label = "none";
  return file;
}

MotionFile noParts() {
  MotionFile file = walkCycle();
  file.partCount = 0;
  return file;
}

void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  writeFile(path.string(), bytes);
  std::printf("%s (%zu bytes)\n", path.string().c_str(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder / "model");
  std::filesystem::create_directories(folder / "motion");
  write(folder / "model" / "chunk_tree.qv2mdl", writeModelFile(chunkTree()).bytes);
  write(folder / "model" / "basic_tree.qv1mdl", writeModelFile(basicTree()).bytes);
  write(folder / "model" / "cyclic_tree.qv2mdl", writeModelFile(cyclicTree()).bytes);
  write(folder / "model" / "only_end.qv2mdl", writeModelFile(onlyEnd()).bytes);
  write(folder / "motion" / "walk_cycle.qvanim", writeMotionFile(walkCycle()).bytes);
  write(folder / "motion" / "pointer_channels.qvanim", writeMotionFile(pointerChannels()).bytes);
  write(folder / "motion" / "no_table.qvanim", writeMotionFile(noTable()).bytes);
  write(folder / "motion" / "no_parts.qvanim", writeMotionFile(noParts()).bytes);
  return 0;
}
