// Per-frame bend of a jiggle instance's working copy (rule 18, the only rule there is).
#pragma once

#include <cstdint>

#include "jiggle/jiggle_instance.hpp"

namespace tovik {

// One frame of rule 18 (any other type leaves the instance unchanged): advances phase by
// 1024, decays speed by 0.99 (the product formed in double precision and rounded once to
// float; 0 when its magnitude falls below 0.001), counts slowBlendFrames down, and rewrites
// the positions (first 12 bytes) of the working copy's vertexTotal 24-byte vertices, the run
// starting 8 bytes into both lists, from the source's rest positions (of a list that
// isJiggleSource refuses, only the vertices inside its chunks); normals stay (with vertexTotal 0
// or below only the phase, speed and countdown change). Which segment bends a vertex comes from
// the instance's run table (vertexRunsOf), sorted from the rest x and z when the instance was
// made: those must not change afterwards, and only an instance that createJiggleInstance made
// can be deformed. The run table's vertices are taken four at a time
// with SSE2, each lane rounded exactly as a single vertex is, so the positions written are the
// same bits as a vertex-by-vertex loop would write; z is copied as bits. Joints, zone limits and
// blend weights are single-precision constants compared with the single-precision rest
// positions: a rest x of exactly -0.1f is not bent, nor is one of -1.0f in the side zone. Calls
// hostSin four times and hostCos three times, before the vertex loop, and allocates nothing. The
// phase grows without bound in long play: the addition wraps modulo 2^32 (done in uint32), never
// overflowing; as a binary angle only its low 16 bits matter, so the wrap changes nothing the host
// sees. A NaN speed counts as amplitude -1.
void deformJiggle(JiggleInstance* instance);

// The bend angle in binary angle units for sine value `sine` (hostSin of the phase) and
// amplitude `amplitude` (speed limited to -1..1): trunc(float(atan(double(v) / 2.5)) *
// 10430.38043493439) with v = sine * amplitude in single precision; the quotient and the
// product are formed in double precision, as atan's argument and the factor's digits are.
// Needs no host.
int32_t jiggleBendAngle(float sine, float amplitude);

// The three segment angles of a bend angle: bend >> 2, bend >> 1 and bend itself, shifted
// arithmetically (a negative bend rounds toward minus infinity: -5 gives -2 and -3).
struct SegmentAngles {
  int32_t a1, a2, a3;
};
SegmentAngles jiggleSegmentAngles(int32_t bend);

}  // namespace tovik
