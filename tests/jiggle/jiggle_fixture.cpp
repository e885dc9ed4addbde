/*
 * Builds model files in memory, writes them to temporary paths and reads them back, so that tests
 * work on nodes laid out by the real reader. jiggleTree describes the tree, loadModelFile turns it
 * into a reader kept in a static list, and the accessors then read or change vertices by byte
 * offset in the loaded list. Nodes handed out stay valid because their readers are never released.
 */
#include "tests/jiggle/jiggle_fixture.hpp"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "formats/loaded_models.hpp"
#include "refhost/routines/image.hpp"
#include "refhost/recorder/recorder.hpp"

namespace tovik::jiggle_test {
namespace {

std::filesystem::path uniqueModelPath() {
  // Test cases run as parallel processes, so the name carries a random part.
  static const unsigned long long processPart = std::random_device{}();
  // Separates the files of one process, as the random part separates processes.
  static std::atomic<int> counter{0};
  return std::filesystem::temp_directory_path() / ("tovik-jiggle-" + std::to_string(processPart) +
                                                   "-" + std::to_string(counter++) + ".qv2mdl");
}

uint8_t* vertexAt(const ObjectNode* node, int i) {
  const auto* model = static_cast<const ChunkModel*>(node->model);
  // Vertex 2 starts at byte 8 + 48 = 56. The index is not checked, so it must lie within the first
  // chunk.
  return static_cast<uint8_t*>(model->vertexChunks) + 8 + 24 * i;
}

}  // namespace

void HostImageTest::SetUp() {
  std::string error;
  ASSERT_TRUE(refhost::layImage(error)) << error;
  refhost::recorder().reset();
}

const ModelFileReader& loadModelFile(const authoring::ModelFile& file, Registration registration) {
  static std::vector<std::unique_ptr<ModelFileReader>> readers;
  const std::filesystem::path path = uniqueModelPath();
  authoring::writeFile(path.string(), authoring::writeModelFile(file).bytes);
  // Growing the vector moves only the pointers, so references and nodes from earlier calls stay
  // valid.
  readers.push_back(std::make_unique<ModelFileReader>(path.string().c_str()));
  std::filesystem::remove(path);
  if (registration == Registration::registered) registerLoadedModelFile(readers.back().get());
  return *readers.back();
}

authoring::ModelFile jiggleTree(const authoring::ChunkList& list) {
  authoring::ModelFile file;
  const int second = file.addChunkList(authoring::vertexChunkList({{{0, 0, 0}, {0, 0, 1}}}));
  const int model = file.addChunkModel({file.addChunkList(list), second, {}});
  const int root = file.addNode();
  const int child = file.addNode({.model = model});
  // Linked by index once both nodes exist, since a reference kept from the first addNode might not
  // survive the second.
  file.nodes[root].child = child;
  file.root = root;
  return file;
}

ObjectNode* loadJiggleChild(const authoring::ChunkList& list) {
  return loadModelFile(jiggleTree(list)).root()->child;
}

ObjectNode* loadJiggleChild(const std::vector<authoring::Vertex>& vertices) {
  return loadJiggleChild(authoring::vertexChunkList(vertices));
}

std::vector<authoring::Vertex> verticesAt(const std::vector<Vector3>& positions) {
  std::vector<authoring::Vertex> vertices;
  for (const Vector3& p : positions) vertices.push_back({{p.x, p.y, p.z}, {0, 1, 0}});
  return vertices;
}

Vector3 positionOf(const ObjectNode* node, int i) {
  Vector3 position;
  std::memcpy(&position, vertexAt(node, i), sizeof position);
  return position;
}

Vector3 normalOf(const ObjectNode* node, int i) {
  Vector3 normal;
  // The normal follows the three position floats: for vertex 1 it starts at byte 8 + 24 + 12 = 44.
  std::memcpy(&normal, vertexAt(node, i) + 12, sizeof normal);
  return normal;
}

void setPosition(ObjectNode* node, int i, const Vector3& position) {
  std::memcpy(vertexAt(node, i), &position, sizeof position);
}

}  // namespace tovik::jiggle_test
