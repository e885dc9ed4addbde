// The host's sine, cosine and vector length.
#include <cmath>

#include "conventions/matrix.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/routines/routines.hpp"

namespace refhost {

float TOVIK_HOST_CALL hostSin(int32_t angle) {
  logCall(HostRoutine::sin, {callWord(angle)});
  return binaryAngleSin(angle);
}

float TOVIK_HOST_CALL hostCos(int32_t angle) {
  logCall(HostRoutine::cos, {callWord(angle)});
  return binaryAngleCos(angle);
}

// In double precision, rounded once to float.
float TOVIK_HOST_CALL hostVectorLength(const Vector3* vector) {
  logCall(HostRoutine::vectorLength, {callWord(vector)}, vector);
  const double x = vector->x;
  const double y = vector->y;
  const double z = vector->z;
  return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

}  // namespace refhost
