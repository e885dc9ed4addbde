#include "catalogue/model_slot_map.hpp"

namespace tovik {
namespace {

// Namespace scope rather than a function-local static: constructed at load and destroyed at
// unload as a plain global, and no guard check on the host's per-frame lookups.
ModelSlotMap::Map slots;

}  // namespace

bool ModelSlotMap::contains(int32_t slot) { return slots.find(slot) != slots.end(); }

ObjectNode*& ModelSlotMap::node(int32_t slot) { return slots[slot]; }

const ModelSlotMap::Map& ModelSlotMap::entries() { return slots; }

void ModelSlotMap::clear() { slots.clear(); }

}  // namespace tovik
