/*
 * Turns glTF accessors into packed arrays of doubles or 32-bit indices, or into pointers to their
 * bytes where they lie in the loaded buffers. An accessor first passes checkedAccessor, which
 * tests its index, shape and claimed count; locateElements then finds its bytes and bounds them
 * exactly. readAccessor and readIndices share readElements, which copies through readView and then
 * lays the sparse substitutions over the result. floatElements and indexElements make the same
 * checks but copy nothing, and drop the reason for a refusal so that the caller can fall back on
 * the copying reader. No state is kept between calls: a failure travels up as false or null with a
 * problem text.
 */
#include "interchange/gltf_reading.hpp"

#include <cstring>
#include <type_traits>

namespace tovik::interchange {
namespace {

// Bytes per component, or 0 for a type not listed here; locateElements and checkedAccessor both
// take that 0 as a refusal.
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

// One component as `Out`: normalized integers mapped to 0..1 or -1..1, others as they are.
template <typename Raw, typename Out>
Out converted(Raw value, bool normalized) {
  // Floats ignore the normalized flag; only integers are ever scaled.
  if constexpr (std::is_same_v<Raw, float>) {
    return static_cast<Out>(value);
  } else {
    if (!normalized) return static_cast<Out>(value);
    // The signed range has one value more below zero than above, so -128 would give -1.008 without
    // the clamp; -127 and -128 both give -1.0. The 16-bit case does the same with -32768.
    if constexpr (std::is_same_v<Raw, int8_t>) {
      return static_cast<Out>(value < -127 ? -1.0 : value / 127.0);
    } else if constexpr (std::is_same_v<Raw, uint8_t>) {
      return static_cast<Out>(value / 255.0);
    } else if constexpr (std::is_same_v<Raw, int16_t>) {
      return static_cast<Out>(value < -32767 ? -1.0 : value / 32767.0);
    } else if constexpr (std::is_same_v<Raw, uint16_t>) {
      return static_cast<Out>(value / 65535.0);
    } else {
      return static_cast<Out>(value);  // 32-bit integers are never normalized
    }
  }
}

// The loop for one component type, so that the type is decided once per accessor rather than
// once per component.
template <typename Raw, typename Out>
void copyElements(const unsigned char* from, std::size_t stride, std::size_t count,
                  std::size_t components, bool normalized, Out* to) {
  // Only the source moves by the stride, so interleaved data comes out packed: components of
  // element i land at to[i * components] onward.
  for (std::size_t i = 0; i < count; ++i, from += stride) {
    for (std::size_t c = 0; c < components; ++c) {
      Raw value;
      // Copied bytewise because a damaged file's offsets or stride may leave the address unaligned
      // for Raw.
      std::memcpy(&value, from + sizeof(Raw) * c, sizeof(Raw));
      *to++ = converted<Raw, Out>(value, normalized);
    }
  }
}

// Where `count` elements of `components` components lie in a buffer view (the first one and the
// stride), every byte of them checked to lie inside the buffer.
bool locateElements(const tinygltf::Model& document, int viewIndex, std::size_t byteOffset,
                    std::size_t count, int components, int componentType,
                    const unsigned char*& from, std::size_t& stride, std::string& problem) {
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
  // A stride of 0 means the elements are packed, so three floats are then 12 bytes apart.
  stride = view.byteStride > 0 ? view.byteStride : element;
  from = nullptr;
  // Nothing to locate: `from` stays null, and returning here keeps count - 1 below from wrapping
  // round.
  if (count == 0) return true;
  // Everything in 64 bits: a damaged file's offsets and counts can overflow 32.
  const uint64_t start = uint64_t{view.byteOffset} + byteOffset;
  // The last element needs only its own bytes, not a whole stride. With a view at 100, an offset
  // of 12, a stride of 32 and 3 elements of 12 bytes, start is 112 and end is 112 + 64 + 12 = 188.
  const uint64_t end = start + uint64_t{stride} * (count - 1) + element;
  // The elements must fit their view, and the view its buffer; either test alone would let a read
  // stray into another view's bytes or past the data. A stride shorter than an element is refused
  // because elements would overlap.
  if (stride < element ||
      uint64_t{byteOffset} + uint64_t{stride} * (count - 1) + element > view.byteLength ||
      uint64_t{view.byteOffset} + view.byteLength > data.size() || end > data.size()) {
    problem = "reaches past the end of its buffer";
    return false;
  }
  from = data.data() + start;
  return true;
}

// Reads `count` elements of `components` components from a buffer view into `values` at
// `first` (element index) onward.
template <typename Out>
bool readView(const tinygltf::Model& document, int viewIndex, std::size_t byteOffset,
              std::size_t count, int components, int componentType, bool normalized,
              std::vector<Out>& values, std::size_t first, std::string& problem) {
  const unsigned char* from = nullptr;
  std::size_t stride = 0;
  if (!locateElements(document, viewIndex, byteOffset, count, components, componentType, from,
                      stride, problem)) {
    return false;
  }
  if (count == 0) return true;
  const auto width = static_cast<std::size_t>(components);
  // The caller must have sized `values` to at least (first + count) * components; nothing here
  // grows it.
  Out* to = values.data() + first * width;
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
      copyElements<int8_t>(from, stride, count, width, normalized, to);
      break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      copyElements<uint8_t>(from, stride, count, width, normalized, to);
      break;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
      copyElements<int16_t>(from, stride, count, width, normalized, to);
      break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      copyElements<uint16_t>(from, stride, count, width, normalized, to);
      break;
    case TINYGLTF_COMPONENT_TYPE_INT:
      copyElements<int32_t>(from, stride, count, width, normalized, to);
      break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
      copyElements<uint32_t>(from, stride, count, width, normalized, to);
      break;
    // Float is the only type left, since locateElements has refused every type without a size.
    default:
      copyElements<float>(from, stride, count, width, normalized, to);
      break;
  }
  return true;
}

}  // namespace

// Types without a case, 2x2 and 3x3 matrices among them, give 0, so checkedAccessor refuses them
// for any caller asking for one component or more.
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

namespace {

// The accessor if it exists, has `components` components and claims no more elements than its
// buffer view holds; else null with `problem` set.
const tinygltf::Accessor* checkedAccessor(const tinygltf::Model& document, int index,
                                          int components, std::string& problem) {
  if (index < 0 || static_cast<std::size_t>(index) >= document.accessors.size()) {
    problem = "accessor " + std::to_string(index) + " does not exist";
    return nullptr;
  }
  const tinygltf::Accessor& accessor = document.accessors[static_cast<std::size_t>(index)];
  const std::string name = "accessor " + std::to_string(index) + " ";
  if (componentsOf(accessor.type) != components) {
    problem = name + "has " + std::to_string(componentsOf(accessor.type)) +
              " components per element where " + std::to_string(components) + " are needed";
    return nullptr;
  }
  // A count beyond what its buffer view holds is refused before anything is allocated for it
  // (an accessor without a view is all zeros: it is held to 2^20 elements).
  const uint64_t elementBytes =
      uint64_t{static_cast<uint32_t>(componentSize(accessor.componentType))} *
      static_cast<uint32_t>(components);
  // A view index past the end counts as no view here and is held to the 2^20 limit; locateElements
  // then refuses it by name.
  const bool viewed = accessor.bufferView >= 0 &&
                      static_cast<std::size_t>(accessor.bufferView) < document.bufferViews.size();
  const uint64_t room =
      viewed ? document.bufferViews[static_cast<std::size_t>(accessor.bufferView)].byteLength
             : uint64_t{1} << 20;
  // A coarse bound that leaves out offset and stride, which locateElements checks later. A view of
  // 1200 bytes admits 100 elements of three floats and refuses 101. An unknown component type has
  // elementBytes 0, whose product would pass any limit, so it is tested by itself.
  if (elementBytes == 0 || uint64_t{accessor.count} * (viewed ? elementBytes : 1) > room) {
    problem = name + "claims " + std::to_string(accessor.count) +
              " elements, more than its buffer view holds";
    return nullptr;
  }
  return &accessor;
}

// readAccessor's rules with elements of type `Out`: unsigned indices go straight into uint32_t,
// which gives what a trip through double gives, without the doubles.
template <typename Out>
bool readElements(const tinygltf::Model& document, int index, int components,
                  std::vector<Out>& values, std::string& problem) {
  // Cleared first, so a refused accessor leaves no old values behind. A failure further down can
  // leave zeros or half-substituted elements, so the contents count only when true is returned.
  values.clear();
  const tinygltf::Accessor* checked = checkedAccessor(document, index, components, problem);
  if (checked == nullptr) return false;
  const tinygltf::Accessor& accessor = *checked;
  const std::string name = "accessor " + std::to_string(index) + " ";
  // The zeros are the final values of an accessor without a view, and the base its sparse elements
  // are written over.
  values.assign(accessor.count * static_cast<std::size_t>(components), Out{});
  if (accessor.bufferView >= 0 &&
      !readView(document, accessor.bufferView, accessor.byteOffset, accessor.count, components,
                accessor.componentType, accessor.normalized, values, 0, problem)) {
    problem = name + problem;
    return false;
  }
  if (accessor.sparse.isSparse) {
    const auto& sparse = accessor.sparse;
    const std::size_t count = static_cast<std::size_t>(sparse.count > 0 ? sparse.count : 0);
    // Tested before the two vectors below are allocated, so the sparse count can claim no more
    // memory than the accessor's own checked count allows.
    if (count > accessor.count) {
      problem = name + "has more sparse elements than elements";
      return false;
    }
    // Doubles hold every 32-bit index exactly, so one type serves whatever integer type the file
    // uses. They are read as not normalized, which keeps them whole numbers.
    std::vector<double> where(count);
    std::vector<Out> replacement(count * static_cast<std::size_t>(components));
    if (!readView(document, sparse.indices.bufferView, sparse.indices.byteOffset, count, 1,
                  sparse.indices.componentType, false, where, 0, problem) ||
        !readView(document, sparse.values.bufferView, sparse.values.byteOffset, count, components,
                  accessor.componentType, accessor.normalized, replacement, 0, problem)) {
      problem = name + "(sparse) " + problem;
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const double at = where[i];
      // Written as !(at >= 0) so that NaN is caught too: the index type is not restricted to
      // integers, and converting NaN or a negative to std::size_t would be undefined.
      if (!(at >= 0) || at >= static_cast<double>(accessor.count)) {
        problem = name + "has a sparse index past its elements";
        return false;
      }
      // With 3 components, the replacement i = 2 for element 5 copies replacement[6..8] to
      // values[15..17]. If an index occurs twice, the later one wins.
      for (int c = 0; c < components; ++c) {
        values[static_cast<std::size_t>(at) * static_cast<std::size_t>(components) +
               static_cast<std::size_t>(c)] =
            replacement[i * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)];
      }
    }
  }
  return true;
}

}  // namespace

bool readAccessor(const tinygltf::Model& document, int index, int components,
                  std::vector<double>& values, std::string& problem) {
  return readElements(document, index, components, values, problem);
}

// Sparse accessors and those without a view are left out because no run of bytes in the buffer
// holds their final values.
bool floatElements(const tinygltf::Model& document, int index, int components,
                   FloatElements& elements) {
  std::string problem;
  const tinygltf::Accessor* accessor = checkedAccessor(document, index, components, problem);
  if (accessor == nullptr || accessor->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT ||
      accessor->sparse.isSparse || accessor->bufferView < 0) {
    return false;
  }
  // Set before the bytes are located, so `elements` may be changed even when the result is false.
  // On success `first` points into the document's own buffer and is good only while that data
  // stays put; it is null when the count is 0.
  elements.count = accessor->count;
  return locateElements(document, accessor->bufferView, accessor->byteOffset, accessor->count,
                        components, accessor->componentType, elements.first, elements.stride,
                        problem);
}

bool indexElements(const tinygltf::Model& document, int index, IndexElements& elements) {
  std::string problem;
  const tinygltf::Accessor* accessor = checkedAccessor(document, index, 1, problem);
  // Normalized indices are excluded because the copying reader may scale them, and the raw
  // integers would then differ from what it gives.
  if (accessor == nullptr || accessor->sparse.isSparse || accessor->bufferView < 0 ||
      accessor->normalized ||
      (accessor->componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
       accessor->componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
       accessor->componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
    return false;
  }
  elements.count = accessor->count;
  // The reader needs this width to decode each element, since the bytes keep the file's own type.
  elements.size = static_cast<std::size_t>(componentSize(accessor->componentType));
  return locateElements(document, accessor->bufferView, accessor->byteOffset, accessor->count, 1,
                        accessor->componentType, elements.first, elements.stride, problem);
}

bool readIndices(const tinygltf::Model& document, int index, std::vector<uint32_t>& indices,
                 std::string& problem) {
  // Looked up ahead of the usual checks only to choose the path. A missing accessor gets type 0
  // and falls through to readElements, which reports that it does not exist.
  const bool exists = index >= 0 && static_cast<std::size_t>(index) < document.accessors.size();
  const int componentType =
      exists ? document.accessors[static_cast<std::size_t>(index)].componentType : 0;
  if (componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
      componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
      componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
    return readElements(document, index, 1, indices, problem);
  }
  // Any other type is refused, after the problems every accessor is checked for.
  std::vector<double> values;
  // Read only for its checks, so a damaged accessor is reported as such before its type is; the
  // values are thrown away.
  if (!readElements(document, index, 1, values, problem)) return false;
  problem = "index accessor " + std::to_string(index) + " is not of unsigned integers";
  return false;
}

}  // namespace tovik::interchange
