// Trees for the jiggle tests, written with the authoring writer and loaded through the model
// reader, registered as the start-up scan registers every reader, so that the jiggle sees real
// reader-owned blocks.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "authoring/model_file_writer.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/scene_records.hpp"
#include "host/host_records.hpp"

namespace tovik::jiggle_test {

// Lays the reference host's image afresh (host routines and variables at the binding's
// addresses) and empties its call record.
class HostImageTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

// Writes `file`, loads it and, unless told otherwise, registers the reader. The reader lives
// until the process ends, as the plug-in's readers do.
enum class Registration { registered, unregistered };
const ModelFileReader& loadModelFile(const authoring::ModelFile& file,
                                     Registration registration = Registration::registered);

// A chunk-model file of a root node (the node of slot 21) whose first child carries a chunk
// model with `list` as its vertex list and a one-vertex second list.
authoring::ModelFile jiggleTree(const authoring::ChunkList& list);

// The first child of the loaded root: the node the jiggle copies.
ObjectNode* loadJiggleChild(const authoring::ChunkList& list);
ObjectNode* loadJiggleChild(const std::vector<authoring::Vertex>& vertices);

// Rest vertices at the given positions, normal (0, 1, 0).
std::vector<authoring::Vertex> verticesAt(const std::vector<Vector3>& positions);

// Vertex i of the one run of 24-byte vertices that starts 8 bytes into a node's vertex list.
Vector3 positionOf(const ObjectNode* node, int i);
Vector3 normalOf(const ObjectNode* node, int i);
void setPosition(ObjectNode* node, int i, const Vector3& position);

}  // namespace tovik::jiggle_test
