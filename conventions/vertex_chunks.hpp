// Reading the vertices of a vertex chunk list the way the host draws them: chunks of type 41
// hold 24-byte vertices; every other chunk is stepped over by its size.
#pragma once

#include <cstddef>
#include <vector>

#include "conventions/host_definitions.hpp"

namespace refhost {

// The vertices of every type-41 chunk of `list`, in list order. The walk stops at the end word,
// or after `limit` bytes for a list that never ends; a type-41 chunk too short for its vertex
// count contributes none. A null list has no vertices.
std::vector<ChunkVertex> readChunkVertices(const void* list, std::size_t limit = 1 << 20);

}  // namespace refhost
