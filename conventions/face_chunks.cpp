#include "conventions/face_chunks.hpp"

#include <cstring>

#include "conventions/host_definitions.hpp"

namespace refhost {

namespace {

// A drawable face chunk as the walk finds it, pointing into the list.
struct FaceChunkView {
  std::array<uint8_t, 4> colour{};
  std::optional<uint16_t> texture;
  TextureWrap wrapU = TextureWrap::repeat;
  TextureWrap wrapV = TextureWrap::repeat;
  uint32_t baseVertex = 0;
  uint16_t triangleCount = 0;
  const uint8_t* indices = nullptr;  // triangleCount * 3 little-endian uint16, unaligned
};

bool isFaceChunk(uint8_t type) { return type == kFaceChunkType || type == kTexturedFaceChunkType; }

// The chunk of `length` bytes at `chunk` as drawn, or nothing when it is not drawable.
std::optional<FaceChunkView> viewOf(const uint8_t* chunk, std::size_t length,
                                    std::size_t vertexCount) {
  FaceChunkHeader header;
  if (length < sizeof header) return std::nullopt;
  std::memcpy(&header, chunk, sizeof header);
  if (kFaceIndexOffset + 6 * std::size_t{header.triangleCount} > length) return std::nullopt;
  const uint8_t* indices = chunk + kFaceIndexOffset;
  for (std::size_t i = 0; i < 3 * std::size_t{header.triangleCount}; ++i) {
    uint16_t value;
    std::memcpy(&value, indices + 2 * i, 2);
    // 64-bit sum: a base near 2^32 must not wrap back into the vertex list.
    if (uint64_t{header.baseVertex} + value >= vertexCount) return std::nullopt;
  }
  FaceChunkView view;
  std::memcpy(view.colour.data(), header.colour, 4);
  if (header.type == kTexturedFaceChunkType) {
    TexturedFaceChunkHeader textured;
    std::memcpy(&textured, chunk, sizeof textured);
    view.texture = textured.texture;
    view.wrapU = wrapOf(textured.wrap, kWrapUShift);
    view.wrapV = wrapOf(textured.wrap, kWrapVShift);
  }
  view.baseVertex = header.baseVertex;
  view.triangleCount = header.triangleCount;
  view.indices = indices;
  return view;
}

}  // namespace

FaceList readFaceList(const void* list, std::size_t limit, std::size_t vertexCount) {
  FaceList faces;
  if (list == nullptr) {
    faces.ended = true;
    return faces;
  }
  const auto* bytes = static_cast<const uint8_t*>(list);
  std::size_t offset = 0;
  while (limit >= 4 && offset <= limit - 4) {
    uint32_t firstWord;
    std::memcpy(&firstWord, bytes + offset, 4);
    if (firstWord == tovik::kChunkListEndWord) {
      faces.ended = true;
      break;
    }
    const uint8_t type = bytes[offset];
    uint16_t sizeInWords;
    std::memcpy(&sizeInWords, bytes + offset + 2, 2);
    const std::size_t length = 4 + 4 * std::size_t{sizeInWords};
    if (length > limit - offset) {
      if (isFaceChunk(type)) ++faces.skippedChunks;
      break;
    }
    if (isFaceChunk(type)) {
      if (const auto view = viewOf(bytes + offset, length, vertexCount)) {
        FaceChunk chunk;
        chunk.colour = view->colour;
        chunk.texture = view->texture;
        chunk.wrapU = view->wrapU;
        chunk.wrapV = view->wrapV;
        chunk.triangles.resize(view->triangleCount);
        const uint8_t* index = view->indices;
        for (auto& triangle : chunk.triangles) {
          for (uint32_t& corner : triangle) {
            uint16_t value;
            std::memcpy(&value, index, 2);
            index += 2;
            corner = view->baseVertex + value;
          }
        }
        faces.chunks.push_back(std::move(chunk));
      } else {
        ++faces.skippedChunks;
      }
    }
    offset += length;
  }
  return faces;
}

}  // namespace refhost
