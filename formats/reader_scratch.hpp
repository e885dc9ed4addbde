// Working memory of the file readers that lives for a whole start-up instead of one file: the
// checker's notes, the walk's stack and the table of records reached. Each read clears what it
// uses and keeps the capacity, so a start-up allocates bookkeeping only while its files grow.
// One scratch serves one read at a time; a reader made without one uses its own.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/offset_table.hpp"

namespace tovik {

struct NJS_MODEL_OKRX;
struct NJS_MESHSET_OKRX;

namespace detail {

struct Rewrite {
  uint32_t field;
  const void* address;
};

struct KeptValue {
  uint32_t offset;
  uint32_t length;
};

// A mesh-set array that models name with a count above 0; converted after the walk.
struct MeshSetArray {
  uint32_t offset;
  uint32_t count;  // the largest count reached; its sets' pointers are checked
  NJS_MESHSET_OKRX* copy;
};

struct WalkFrame {
  uint32_t node;
  bool childDone;
};

// A converted model and the offset of the mesh-set array it names.
struct ModelMeshSets {
  NJS_MODEL_OKRX* model;
  uint32_t offset;
};

}  // namespace detail

struct ReaderScratch {
  std::vector<detail::Rewrite> rewrites;
  std::vector<detail::KeptValue> values;
  // Model files: what each reached offset holds, by kind and index.
  detail::OffsetTable records;
  detail::OffsetTable emptyArrays;  // offset of an array of 0 sets -> index in `copies`
  std::vector<void*> copies;        // host-layout copies, by index
  std::vector<detail::MeshSetArray> meshSetArrays;
  std::vector<detail::ModelMeshSets> modelMeshSets;
  std::vector<detail::WalkFrame> walkStack;
  std::vector<uint32_t> pending;
  std::vector<const void*> chunkModels;
};

}  // namespace tovik
