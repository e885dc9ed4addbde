// The one global map from a host model-table slot to the plug-in's node for it.
//
// The map does not own the nodes: they live in the buffers of the model file readers, which are
// never released. An entry may hold a null node (a label that no model file defines, or a slot
// that was only looked up). The map is constructed empty when the library is loaded and
// destroyed when it is unloaded, releasing only its entries. It is filled at start-up
// (assignModelSlots, buildAnimationTable) and read by the host's calls on its single thread;
// nothing is locked.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "formats/scene_records.hpp"

namespace tovik {

class ModelSlotMap {
 public:
  using Map = std::unordered_map<int32_t, ObjectNode*>;

  // Whether the slot has an entry, even one whose node is null. Never changes the map.
  static bool contains(int32_t slot);

  // The node stored for the slot, by reference so that start-up can store through it. A slot
  // without an entry first gets one with a null node. The reference stays valid for the life
  // of the entry (the map is node-based: adding other slots does not move it).
  static ObjectNode*& node(int32_t slot);

  // Every entry, in the hash map's order; for tools and tests.
  static const Map& entries();

  // Removes every entry. Tools and tests only: the plug-in never removes an entry.
  static void clear();

  ModelSlotMap() = delete;
};

}  // namespace tovik
