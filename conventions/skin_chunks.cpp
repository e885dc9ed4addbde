/*
 * Gathers weighted entries from successive vertex lists into per-vertex sums and turns them into
 * finished vertices when a skin end chunk arrives. addList walks a list and hands its chunks to
 * addChunk, which adds to the sums, or to close, which resolves them. The sums carry over from one
 * addList call to the next until a skin closes or reset runs, so the end chunk must come after all
 * the lists that contribute.
 */
#include "conventions/skin_chunks.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "conventions/matrix.hpp"

namespace refhost {

namespace {

Vector3 scaled(const Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

void addTo(Vector3& sum, const Vector3& v) {
  sum.x += v.x;
  sum.y += v.y;
  sum.z += v.z;
}

// A zero vector stays zero instead of being divided by its length.
Vector3 normalised(const Vector3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return length > 0.0f ? scaled(v, 1.0f / length) : Vector3{0.0f, 0.0f, 0.0f};
}

}  // namespace

SkinBuffer::Storage& SkinBuffer::storage() {
  if (!storage_) storage_ = std::make_unique<Storage>();
  return *storage_;
}

// Clears just the used front part of the sums. The resolved vertices are left alone, so they can
// still be read after a close.
void SkinBuffer::clearSums() {
  if (storage_) std::fill_n(storage_->sums.begin(), used_, Sum{});
  used_ = 0;
}

void SkinBuffer::reset() {
  clearSums();
  resolvedCount_ = 0;
  counts_ = SkinCounts{};
}

bool SkinBuffer::addChunk(const uint8_t* chunk, std::size_t length, uint16_t entries,
                          const float* matrix) {
  if (kWeightedVertexOffset + sizeof(WeightedVertex) * entries > length) return false;
  // Checked whole before any entry is added, so a bad chunk leaves the buffer as it was.
  for (uint16_t i = 0; i < entries; ++i) {
    WeightedVertex entry;
    std::memcpy(&entry, chunk + kWeightedVertexOffset + sizeof entry * i, sizeof entry);
    // Written as a negated range test so that a NaN weight is refused too.
    if (entry.skinVertex >= kMaxSkinVertices || !(entry.weight >= 0.0f && entry.weight <= 1.0f)) {
      return false;
    }
  }
  for (uint16_t i = 0; i < entries; ++i) {
    WeightedVertex entry;
    std::memcpy(&entry, chunk + kWeightedVertexOffset + sizeof entry * i, sizeof entry);
    Sum& sum = storage().sums[entry.skinVertex];
    // A dropped entry adds nothing to the weight either, so the division in close spreads the
    // vertex over the entries kept.
    if (sum.influences >= kMaxInfluences) {
      ++counts_.droppedInfluences;
      continue;
    }
    ++sum.influences;
    sum.weight += entry.weight;
    addTo(sum.position, scaled(transformPoint(matrix, entry.position), entry.weight));
    addTo(sum.normal, scaled(transformDirection(matrix, entry.normal), entry.weight));
    // One past the highest vertex touched; clearSums relies on it to reach every nonzero sum.
    used_ = std::max<std::size_t>(used_, entry.skinVertex + std::size_t{1});
  }
  return true;
}

// Both refusals come before any write, so a failed close keeps the previous resolved skin and the
// open sums.
bool SkinBuffer::close(uint16_t vertexCount, const float* matrix) {
  float inverse[16];
  if (vertexCount > kMaxSkinVertices || !invertAffineMatrix(inverse, matrix)) return false;
  Storage& buffer = storage();
  for (std::size_t i = 0; i < vertexCount; ++i) {
    const Sum& sum = buffer.sums[i];
    ChunkVertex& out = buffer.resolved[i];
    if (sum.influences == 0 || !(sum.weight > 0.0f)) {
      ++counts_.unweightedVertices;
      out = ChunkVertex{};
      continue;
    }
    // Weights of 0.25 and 0.25 sum to 0.5, so the position is doubled before it leaves the shared
    // space. The normal needs no division, as it is brought to unit length anyway.
    out.position = transformPoint(inverse, scaled(sum.position, 1.0f / sum.weight));
    out.normal = normalised(transformDirection(inverse, sum.normal));
  }
  resolvedCount_ = vertexCount;
  return true;
}

SkinBuffer::Step SkinBuffer::addList(const void* list, std::size_t limit, const float* matrix) {
  Step step;
  if (list == nullptr) return step;
  const auto* bytes = static_cast<const uint8_t*>(list);
  bool& closed = step.closed;
  std::size_t offset = 0;
  // Testing the limit first keeps the unsigned `limit - 4` from wrapping.
  while (limit >= 4 && offset <= limit - 4) {
    uint32_t firstWord;
    std::memcpy(&firstWord, bytes + offset, 4);
    if (firstWord == tovik::kChunkListEndWord) break;
    const uint8_t type = bytes[offset];
    const bool skinType = type == kWeightedChunkType || type == kSkinEndChunkType;
    uint16_t sizeInWords;
    std::memcpy(&sizeInWords, bytes + offset + 2, 2);
    // At least 4 even for a size of 0, so the walk always moves on.
    const std::size_t length = 4 + 4 * std::size_t{sizeInWords};
    step.skinChunks = step.skinChunks || skinType;
    if (length > limit - offset) {
      if (skinType) ++counts_.skippedChunks;
      break;
    }
    if (skinType) {
      tovik::VertexChunkHeader header{};
      bool used = length >= sizeof header;
      if (used) std::memcpy(&header, bytes + offset, sizeof header);
      if (used && type == kWeightedChunkType) {
        used = addChunk(bytes + offset, length, header.vertexCount, matrix);
      } else if (used) {
        // A second close would overwrite the vertices the first one resolved for this list.
        used = !closed && close(header.vertexCount, matrix);
        if (used) {
          closed = true;
          // Must follow close, which reads these sums. Weighted chunks later in the list then
          // count towards the next skin.
          clearSums();
        }
      }
      if (!used) ++counts_.skippedChunks;
    }
    offset += length;
  }
  return step;
}

// Neither the sums nor a matrix are consulted, so the count can be nonzero where close would fail
// for want of an inverse. An end chunk with too large a count is passed over and the search goes
// on.
std::size_t skinVertexCount(const void* list, std::size_t limit) {
  if (list == nullptr) return 0;
  const auto* bytes = static_cast<const uint8_t*>(list);
  std::size_t offset = 0;
  while (limit >= 4 && offset <= limit - 4) {
    uint32_t firstWord;
    std::memcpy(&firstWord, bytes + offset, 4);
    if (firstWord == tovik::kChunkListEndWord) break;
    uint16_t sizeInWords;
    std::memcpy(&sizeInWords, bytes + offset + 2, 2);
    const std::size_t length = 4 + 4 * std::size_t{sizeInWords};
    if (length > limit - offset) break;
    if (bytes[offset] == kSkinEndChunkType && length >= kSkinEndChunkSize) {
      uint16_t count;
      std::memcpy(&count, bytes + offset + 6, 2);
      if (count <= kMaxSkinVertices) return count;
    }
    offset += length;
  }
  return 0;
}

}  // namespace refhost
