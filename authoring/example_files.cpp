/*
 * Builds three small file descriptions in memory; no bytes are laid out here. Records refer to
 * each other by index, some returned by an add call and some written as literals, so the order of
 * the add calls decides what each number means.
 */
#include "authoring/example_files.hpp"

#include <vector>

namespace tovik::authoring {
namespace {

const std::vector<Vertex> kTriangle = {
    {{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}}};

}  // namespace

ModelFile exampleChunkModelFile() {
  ModelFile file;
  const int body = file.addChunkModel(kTriangle, vertexChunkList({kTriangle[0]}));
  const int arm = file.addChunkModel(kTriangle);
  // Nodes 1 and 2 do not exist yet; an index is looked up only when the file is written, so
  // forward references work.
  file.addNode({.model = body, .child = 1, .sibling = 2});
  file.addNode({.model = arm, .child = 3});
  file.addNode({.model = arm});
  file.addNode({});
  file.label("root", Target::node(0));
  file.label("arm", Target::node(1));
  // Pushed after the label calls, so the "LABL" chunk that the first of them appended stays ahead
  // of these.
  file.chunks.push_back(textChunk(kTagTool, "tool"));
  file.chunks.push_back(stringListChunk(kTagAnimations, {"run", "jump"}));
  file.chunks.push_back(rawChunk(chunkTag("XTRA"), {1, 2, 3, 4}));
  return file;
}

ModelFile exampleBasicModelFile() {
  ModelFile file;
  file.format = ModelFormat::basic;
  const int blob = file.addBlob({1, 2, 3, 4, 5, 6, 7, 8});
  const int sets = file.addMeshSetArray({{.data = {blob, kNone, kNone, kNone, blob}}, {}});
  file.addBasicModel({.array0 = blob, .meshSets = sets, .array16 = blob});
  file.addBasicModel({.array1 = blob, .meshSets = sets});
  file.addNode({.model = 0, .child = 1});
  file.addNode({.model = 0, .sibling = 2});
  file.addNode({.model = 1});
  file.label("root", Target::node(0));
  return file;
}

MotionFile exampleMotionFile() {
  MotionFile file;
  file.frameCount = 20;
  file.typeFlags = 0x0013;
  file.channelCount = 3;
  file.blobs = {{1, 2, 3, 4}};
  const MotionEntry entry{{vectorKeys({{0, 1, 2, 3}, {19, 4, 5, 6}}),
                           angleKeys({{0, 0, 0x4000, 0}}), pointerKeys({{1, 0}, {2, 0}})}};
  file.entries = {entry, entry};
  file.label = "walk";
  return file;
}

}  // namespace tovik::authoring
