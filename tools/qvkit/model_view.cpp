/*
 * Turns the pointers of a loaded model into values that a report can print: file offsets, a flat
 * list of tree nodes and the headers of a chunk list. Each step first asks the reader how many
 * bytes remain from an address, and stops or skips when too few do.
 */
#include "tools/qvkit/model_view.hpp"

#include <cstring>
#include <unordered_set>
#include <utility>

namespace qvkit {

std::optional<uint32_t> fileOffset(const tovik::ModelFileReader& reader, const void* address) {
  if (address == nullptr || reader.bytesFrom(address) == 0) return std::nullopt;
  const auto distance = static_cast<const uint8_t*>(address) - reader.dataBlock();
  // The data block begins 16 bytes into the file, so an address 32 bytes into the block gives
  // offset 48.
  return static_cast<uint32_t>(distance) + 16;
}

std::vector<TreeNode> treeNodes(const tovik::ModelFileReader& reader) {
  std::vector<TreeNode> nodes;
  std::unordered_set<const void*> seen;
  std::vector<TreeNode> pending;
  auto push = [&](const tovik::ObjectNode* node, int depth, std::optional<uint32_t> parent) {
    // A node must fit whole before its links are read; fileOffset then has a value to dereference
    // below.
    if (node == nullptr || reader.bytesFrom(node) < sizeof(tovik::ObjectNode)) return;
    pending.push_back(TreeNode{node, *fileOffset(reader, node), depth, parent});
  };
  push(reader.root(), 0, std::nullopt);
  while (!pending.empty()) {
    const TreeNode current = pending.back();
    pending.pop_back();
    // A node may be pending twice; dropping it here also ends loops in the links.
    if (!seen.insert(current.node).second) continue;
    nodes.push_back(current);
    // The sibling goes under the child so that the whole child subtree comes first.
    push(current.node->sibling, current.depth, current.parent);
    push(current.node->child, current.depth + 1, current.offset);
  }
  return nodes;
}

std::optional<ChunkListView> chunkList(const tovik::ModelFileReader& reader, const void* list) {
  const std::optional<uint32_t> offset = fileOffset(reader, list);
  if (!offset) return std::nullopt;
  ChunkListView view;
  view.offset = *offset;
  const auto* at = static_cast<const uint8_t*>(list);
  std::size_t left = reader.bytesFrom(list);
  while (left >= 4) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    if (word == tovik::kChunkListEndWord) {
      view.ended = true;
      break;
    }
    if (left < sizeof(tovik::VertexChunkHeader)) break;
    tovik::VertexChunkHeader header;
    std::memcpy(&header, at, sizeof header);
    // Recorded before its length is checked, so a chunk cut off by the block's end is still
    // listed, with `ended` false.
    view.chunks.push_back(
        VertexChunkView{header.type, header.sizeInWords, header.hostHalf, header.vertexCount});
    // The size leaves out the first four bytes: 6 words make 28 bytes, and 0 words still move on
    // by 4.
    const std::size_t length = 4 + 4 * std::size_t{header.sizeInWords};
    if (length > left) break;
    at += length;
    left -= length;
  }
  return view;
}

}  // namespace qvkit
