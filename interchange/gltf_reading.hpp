// Reading a loaded document's accessors with every offset checked against its buffer, so a
// damaged file gives a problem, never a read outside the bytes tinygltf loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interchange/gltf_document.hpp"

namespace tovik::interchange {

// The accessor's elements as doubles, `components` per element (normalized integers mapped to
// 0..1 or -1..1, other integers as they are), sparse substitutions applied. False, with
// `problem` set, when the accessor is missing, of another shape, or reaches outside its buffer.
bool readAccessor(const tinygltf::Model& document, int accessor, int components,
                  std::vector<double>& values, std::string& problem);

// Float elements where they lie in a loaded buffer: `count` elements `stride` bytes apart.
struct FloatElements {
  const unsigned char* first = nullptr;
  std::size_t stride = 0;
  std::size_t count = 0;
  float at(std::size_t element, std::size_t component) const {
    float value;
    std::memcpy(&value, first + stride * element + sizeof(float) * component, sizeof(float));
    return value;
  }
};

// True, with `elements` set, for an accessor of plain floats (in a buffer view, not sparse) that
// readAccessor reads without a problem: the same values, without a copy into doubles. False for
// any other accessor, which is readAccessor's to read or refuse.
bool floatElements(const tinygltf::Model& document, int accessor, int components,
                   FloatElements& elements);

// Index elements where they lie in a loaded buffer: `count` unsigned integers of `size` bytes
// (1, 2 or 4), `stride` bytes apart.
struct IndexElements {
  const unsigned char* first = nullptr;
  std::size_t stride = 0;
  std::size_t count = 0;
  std::size_t size = 0;
};

// True, with `elements` set, for an index accessor (unsigned bytes, shorts or ints in a buffer
// view, not sparse, not normalized) that readIndices reads without a problem. False for any
// other, which is readIndices' to read or refuse.
bool indexElements(const tinygltf::Model& document, int accessor, IndexElements& elements);

// An index accessor (unsigned byte, short or int scalars).
bool readIndices(const tinygltf::Model& document, int accessor, std::vector<uint32_t>& indices,
                 std::string& problem);

// Number of components of an accessor type (TINYGLTF_TYPE_*); 0 when unknown.
int componentsOf(int type);

}  // namespace tovik::interchange
