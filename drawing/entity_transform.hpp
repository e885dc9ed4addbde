// The turn of an entity as the player display and the after-images apply it to a matrix.
#pragma once

#include <cstdint>

#include "host/host_records.hpp"
#include "host/host_routines.hpp"

namespace tovik {

// Rotates `matrix` (null: the current matrix) by the entity's z, x and y rotation fields, in
// that order. The tests compare the whole 32-bit fields (a field 0x18000 is not 0x8000 and
// still rotates, by angle 0); only the low 16 bits reach the host.
inline void rotateLikeEntity(float* matrix, const EntityRecord& entity) {
  if (entity.rotationZ != 0) hostRotateZ(matrix, entity.rotationZ & 0xFFFF);
  if (entity.rotationX != 0) hostRotateX(matrix, entity.rotationX & 0xFFFF);
  if (entity.rotationY != 0x8000) {
    // Unsigned, so that no field value can overflow.
    const uint32_t turn = (0x8000u - static_cast<uint32_t>(entity.rotationY)) & 0xFFFFu;
    hostRotateY(matrix, static_cast<int32_t>(turn));
  }
}

}  // namespace tovik
