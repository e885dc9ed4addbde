// Sorting rest vertices into runs of one bend path each.
#include "jiggle/bend_paths.hpp"

#include <cmath>
#include <cstring>

#include "formats/scene_records.hpp"

namespace tovik {
namespace {

// Copies the bytes out because the vertices may sit at any alignment; y at offset 4 is skipped
// since no path depends on it.
BendPath pathAt(const uint8_t* vertex) {
  float x;
  float z;
  std::memcpy(&x, vertex, sizeof x);
  std::memcpy(&z, vertex + 8, sizeof z);
  return bendPathOf(x, z);
}

// Calls `emit(path, count)` for each run, in vertex order.
template <class Emit>
void walkRuns(const uint8_t* rest, std::size_t vertexCount, Emit emit) {
  // Must come before the first pathAt, which would read a vertex that does not exist, and it keeps
  // the closing emit from reporting an empty run.
  if (vertexCount == 0) return;
  BendPath current = pathAt(rest);
  std::size_t length = 1;
  for (std::size_t i = 1; i < vertexCount; ++i) {
    const BendPath path = pathAt(rest + i * kChunkVertexBytes);
    if (path == current) {
      ++length;
      continue;
    }
    emit(current, length);
    current = path;
    length = 1;
  }
  emit(current, length);
}

}  // namespace

BendPath bendPathOf(float x, float z) {
  if (x >= kUnbentFrom) return BendPath::unbent;
  // Holds for both zones, as the side zone's first joint (-1.6) lies below this one. At x = -1.55,
  // z = 2 gives firstSegment through the side branch, z = 0 centreSecondSegment.
  if (x >= kCentreJoint1) return BendPath::firstSegment;
  if (x < kSideZoneBelow && std::fabs(z) > kSideZoneBeyond) {
    if (x >= kSideJoint1) return BendPath::firstSegment;
    return x >= kSideJoint2 ? BendPath::sideSecondSegment : BendPath::sideThirdSegment;
  }
  return x >= kCentreJoint2 ? BendPath::centreSecondSegment : BendPath::centreThirdSegment;
}

std::size_t countVertexRuns(const uint8_t* rest, std::size_t vertexCount) {
  std::size_t runs = 0;
  walkRuns(rest, vertexCount, [&runs](BendPath, std::size_t) { ++runs; });
  return runs;
}

void fillVertexRuns(const uint8_t* rest, std::size_t vertexCount, VertexRun* runs) {
  // The by-reference capture advances `runs` itself, one entry per run, so the caller must have
  // sized the table with countVertexRuns.
  walkRuns(rest, vertexCount, [&runs](BendPath path, std::size_t count) {
    *runs++ = VertexRun{static_cast<uint16_t>(count), path};
  });
}

}  // namespace tovik
