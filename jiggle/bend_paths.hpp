// Which part of the chain bend moves a rest vertex. The answer depends on the vertex's rest x
// and z alone, and the rest positions never change, so an instance sorts its vertices into runs
// of one path each when it is made; every frame then bends each run with one loop that takes no
// decision per vertex.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovik {

// The bend's zones and joints, in the node's own coordinates. Every limit is a single-precision
// constant compared with the single-precision rest x, so x = -0.1f itself is not bent (against
// the double -0.1 it would be: -0.1f lies just below it).
inline constexpr float kUnbentFrom = -0.1f;     // centre-zone points from here up keep their place
inline constexpr float kSideZoneBelow = -1.0f;  // side zone: x below this ...
inline constexpr float kSideZoneBeyond = 1.0f;  // ... and |z| above this (a NaN z never is)
inline constexpr float kSideJoint1 = -1.6f;
inline constexpr float kSideJoint2 = -2.2f;
inline constexpr float kCentreJoint1 = -1.5f;
inline constexpr float kCentreJoint2 = -2.5f;

// The first segment turns the same way in both zones, so it is one path; the unbent points all
// lie in the centre zone. A NaN x fails every comparison and lands on the centre's third
// segment.
enum class BendPath : uint8_t {
  unbent,
  firstSegment,
  centreSecondSegment,
  centreThirdSegment,
  sideSecondSegment,
  sideThirdSegment,
};

BendPath bendPathOf(float x, float z);

// `count` consecutive vertices (at least 1) that share `path`. A run table lists the runs in
// vertex order, each run as long as the vertices allow.
struct VertexRun {
  uint16_t count;
  BendPath path;
};
static_assert(sizeof(VertexRun) == 4);

// The number of runs that `vertexCount` vertices of 24 bytes each, starting at `rest` (position
// x, y, z as the first 12 bytes; any alignment), fall into: 0 for no vertex. `vertexCount` is at
// most 65535.
std::size_t countVertexRuns(const uint8_t* rest, std::size_t vertexCount);

// Writes the runs that countVertexRuns counted for the same vertices into `runs`.
void fillVertexRuns(const uint8_t* rest, std::size_t vertexCount, VertexRun* runs);

}  // namespace tovik
