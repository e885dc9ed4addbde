// The transform routines: each works on the given matrix, or on the current one when null.
#include "refhost/routines/matrix_stack.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/routines/routines.hpp"

namespace refhost {

// The offset is read without a null check, both for the log and for the translation, so only the
// matrix may be null. As in every routine here, the call is logged before anything is written.
void TOVIK_HOST_CALL hostTranslate(float* matrix, const Vector3* offset) {
  logCall(HostRoutine::translate, {callWord(matrix), callWord(offset)}, offset);
  translateMatrix(resolveMatrix(matrix), offset->x, offset->y, offset->z);
}

void TOVIK_HOST_CALL hostTranslateXYZ(float* matrix, float x, float y, float z) {
  logCall(HostRoutine::translateXYZ, {callWord(matrix), callWord(x), callWord(y), callWord(z)});
  translateMatrix(resolveMatrix(matrix), x, y, z);
}

// The angle is passed on as the integer it came as, without conversion, so the log and
// rotateMatrixX get the same value.
void TOVIK_HOST_CALL hostRotateX(float* matrix, int32_t angle) {
  logCall(HostRoutine::rotateX, {callWord(matrix), callWord(angle)});
  rotateMatrixX(resolveMatrix(matrix), angle);
}

void TOVIK_HOST_CALL hostRotateY(float* matrix, int32_t angle) {
  logCall(HostRoutine::rotateY, {callWord(matrix), callWord(angle)});
  rotateMatrixY(resolveMatrix(matrix), angle);
}

void TOVIK_HOST_CALL hostRotateZ(float* matrix, int32_t angle) {
  logCall(HostRoutine::rotateZ, {callWord(matrix), callWord(angle)});
  rotateMatrixZ(resolveMatrix(matrix), angle);
}

// Null factors are not allowed, as they are read component by component.
void TOVIK_HOST_CALL hostScale(float* matrix, const Vector3* factors) {
  logCall(HostRoutine::scale, {callWord(matrix), callWord(factors)}, factors);
  scaleMatrix(resolveMatrix(matrix), factors->x, factors->y, factors->z);
}

void TOVIK_HOST_CALL hostTransformPoint(const float* matrix, const Vector3* in, Vector3* out) {
  // Logging has to come first: when in and out are the same vector, the assignment below replaces
  // the input the log is meant to show.
  logCall(HostRoutine::transformPoint, {callWord(matrix), callWord(in), callWord(out)}, in);
  *out = transformPoint(resolveMatrix(matrix), *in);
}

void TOVIK_HOST_CALL hostTransformDirection(const float* matrix, const Vector3* in, Vector3* out) {
  // Logged ahead of the write for the same reason as in hostTransformPoint.
  logCall(HostRoutine::transformDirection, {callWord(matrix), callWord(in), callWord(out)}, in);
  *out = transformDirection(resolveMatrix(matrix), *in);
}

}  // namespace refhost
