// Read-only views of what a ModelFileReader built, shared by the dump and check reports. They
// follow only relocated pointers that lie inside the reader's data block, so they are safe on
// any reader, whatever file it loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/model_file_reader.hpp"

namespace qvkit {

// The file offset of `address` when it lies in the reader's data block.
std::optional<uint32_t> fileOffset(const tovik::ModelFileReader& reader, const void* address);

struct TreeNode {
  const tovik::ObjectNode* node;
  uint32_t offset;                 // file offset of the node
  int depth;                       // 0 for the root
  std::optional<uint32_t> parent;  // file offset of the node whose child chain holds it
};

// Every node reached from the root through child and sibling pointers, depth first (a node's
// child subtree before its sibling), each node once however often it is reached.
std::vector<TreeNode> treeNodes(const tovik::ModelFileReader& reader);

// A chunk's header words as they stand; what the two 16-bit fields after the size mean is the
// chunk type's (a vertex chunk's vertexCount is the second, a face chunk's triangle count the
// first).
struct VertexChunkView {
  uint8_t type;
  uint16_t sizeInWords;
  uint16_t hostHalf;
  uint16_t vertexCount;
};

struct ChunkListView {
  uint32_t offset = 0;
  std::vector<VertexChunkView> chunks;
  bool ended = false;  // the end word was found inside the data block
};

// The chunks of the list at `list`, up to the end word or the end of the data block.
std::optional<ChunkListView> chunkList(const tovik::ModelFileReader& reader, const void* list);

}  // namespace qvkit
