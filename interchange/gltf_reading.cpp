#include "interchange/gltf_reading.hpp"

#include <cstring>

namespace tovik::interchange {
namespace {

int componentSize(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

double component(const unsigned char* at, int componentType, bool normalized) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      int8_t v;
      std::memcpy(&v, at, 1);
      return normalized ? (v < -127 ? -1.0 : v / 127.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
      uint8_t v;
      std::memcpy(&v, at, 1);
      return normalized ? v / 255.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      int16_t v;
      std::memcpy(&v, at, 2);
      return normalized ? (v < -32767 ? -1.0 : v / 32767.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t v;
      std::memcpy(&v, at, 2);
      return normalized ? v / 65535.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_INT: {
      int32_t v;
      std::memcpy(&v, at, 4);
      return v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t v;
      std::memcpy(&v, at, 4);
      return v;
    }
    default: {
      float v;
      std::memcpy(&v, at, 4);
      return v;
    }
  }
}

// Reads `count` elements of `components` components from a buffer view into `values` at
// `first` (element index) onward.
bool readView(const tinygltf::Model& document, int viewIndex, std::size_t byteOffset,
              std::size_t count, int components, int componentType, bool normalized,
              std::vector<double>& values, std::size_t first, std::string& problem) {
  if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= document.bufferViews.size()) {
    problem = "names buffer view " + std::to_string(viewIndex) + ", which does not exist";
    return false;
  }
  const tinygltf::BufferView& view = document.bufferViews[static_cast<std::size_t>(viewIndex)];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= document.buffers.size()) {
    problem =
        "has a buffer view naming buffer " + std::to_string(view.buffer) + ", which does not exist";
    return false;
  }
  const std::vector<unsigned char>& data =
      document.buffers[static_cast<std::size_t>(view.buffer)].data;
  const std::size_t size = static_cast<std::size_t>(componentSize(componentType));
  if (size == 0) {
    problem =
        "has component type " + std::to_string(componentType) + ", which is not one of glTF's";
    return false;
  }
  const std::size_t element = size * static_cast<std::size_t>(components);
  const std::size_t stride = view.byteStride > 0 ? view.byteStride : element;
  if (count == 0) return true;
  // Everything in 64 bits: a damaged file's offsets and counts can overflow 32.
  const uint64_t start = uint64_t{view.byteOffset} + byteOffset;
  const uint64_t end = start + uint64_t{stride} * (count - 1) + element;
  if (stride < element ||
      uint64_t{byteOffset} + uint64_t{stride} * (count - 1) + element > view.byteLength ||
      uint64_t{view.byteOffset} + view.byteLength > data.size() || end > data.size()) {
    problem = "reaches past the end of its buffer";
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* at = data.data() + start + stride * i;
    for (int c = 0; c < components; ++c) {
      values[(first + i) * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)] =
          component(at + size * static_cast<std::size_t>(c), componentType, normalized);
    }
  }
  return true;
}

}  // namespace

int componentsOf(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
      return 4;
    case TINYGLTF_TYPE_MAT4:
      return 16;
    default:
      return 0;
  }
}

bool readAccessor(const tinygltf::Model& document, int index, int components,
                  std::vector<double>& values, std::string& problem) {
  values.clear();
  if (index < 0 || static_cast<std::size_t>(index) >= document.accessors.size()) {
    problem = "accessor " + std::to_string(index) + " does not exist";
    return false;
  }
  const tinygltf::Accessor& accessor = document.accessors[static_cast<std::size_t>(index)];
  const std::string name = "accessor " + std::to_string(index) + " ";
  if (componentsOf(accessor.type) != components) {
    problem = name + "has " + std::to_string(componentsOf(accessor.type)) +
              " components per element where " + std::to_string(components) + " are needed";
    return false;
  }
  // A count beyond what its buffer view holds is refused before anything is allocated for it
  // (an accessor without a view is all zeros: it is held to 2^20 elements).
  const uint64_t elementBytes =
      uint64_t{static_cast<uint32_t>(componentSize(accessor.componentType))} *
      static_cast<uint32_t>(components);
  const bool viewed = accessor.bufferView >= 0 &&
                      static_cast<std::size_t>(accessor.bufferView) < document.bufferViews.size();
  const uint64_t room =
      viewed ? document.bufferViews[static_cast<std::size_t>(accessor.bufferView)].byteLength
             : uint64_t{1} << 20;
  if (elementBytes == 0 || uint64_t{accessor.count} * (viewed ? elementBytes : 1) > room) {
    problem = name + "claims " + std::to_string(accessor.count) +
              " elements, more than its buffer view holds";
    return false;
  }
  values.assign(accessor.count * static_cast<std::size_t>(components), 0.0);
  if (accessor.bufferView >= 0 &&
      !readView(document, accessor.bufferView, accessor.byteOffset, accessor.count, components,
                accessor.componentType, accessor.normalized, values, 0, problem)) {
    problem = name + problem;
    return false;
  }
  if (accessor.sparse.isSparse) {
    const auto& sparse = accessor.sparse;
    const std::size_t count = static_cast<std::size_t>(sparse.count > 0 ? sparse.count : 0);
    if (count > accessor.count) {
      problem = name + "has more sparse elements than elements";
      return false;
    }
    std::vector<double> where(count);
    std::vector<double> replacement(count * static_cast<std::size_t>(components));
    if (!readView(document, sparse.indices.bufferView, sparse.indices.byteOffset, count, 1,
                  sparse.indices.componentType, false, where, 0, problem) ||
        !readView(document, sparse.values.bufferView, sparse.values.byteOffset, count, components,
                  accessor.componentType, accessor.normalized, replacement, 0, problem)) {
      problem = name + "(sparse) " + problem;
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const double at = where[i];
      if (!(at >= 0) || at >= static_cast<double>(accessor.count)) {
        problem = name + "has a sparse index past its elements";
        return false;
      }
      for (int c = 0; c < components; ++c) {
        values[static_cast<std::size_t>(at) * static_cast<std::size_t>(components) +
               static_cast<std::size_t>(c)] =
            replacement[i * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)];
      }
    }
  }
  return true;
}

bool readIndices(const tinygltf::Model& document, int index, std::vector<uint32_t>& indices,
                 std::string& problem) {
  std::vector<double> values;
  if (!readAccessor(document, index, 1, values, problem)) return false;
  const tinygltf::Accessor& accessor = document.accessors[static_cast<std::size_t>(index)];
  if (accessor.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
      accessor.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
      accessor.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
    problem = "index accessor " + std::to_string(index) + " is not of unsigned integers";
    return false;
  }
  indices.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) indices[i] = static_cast<uint32_t>(values[i]);
  return true;
}

}  // namespace tovik::interchange
