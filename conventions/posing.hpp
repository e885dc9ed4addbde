// How the host poses a node tree by a Motion (rules in host_definitions.hpp). The records come
// from the plug-in's files at any alignment, so every field is copied out, never cast.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conventions/host_definitions.hpp"

namespace refhost {

// The frame as the host samples it: wrapped into [0, frame count) when the count is not 0.
float wrapFrame(const tovik::Motion& motion, float frame);

// Value of `count` keyframes at `keys` at the (already wrapped) frame.
Vector3 sampleVectorKeys(const void* keys, int32_t count, float frame);
void sampleAngleKeys(const void* keys, int32_t count, float frame, int32_t angles[3]);

// The transform of `node` at `frame`: its own values, overridden by the channels of entry
// `entry` of the motion's channel table. A null motion or channel table poses nothing.
NodeTransform poseNode(const tovik::ObjectNode& node, const tovik::Motion* motion,
                       std::size_t entry, float frame);

// from + (to - from) x weight per channel: positions and scales linearly, angles along the
// shorter way round the 16-bit circle.
NodeTransform blendNodeTransforms(const NodeTransform& from, const NodeTransform& to, float weight);

// matrix = parent x Translate x RotZ x RotY x RotX x Scale, composed in place.
void applyNodeTransform(float* matrix, const NodeTransform& transform);

}  // namespace refhost
