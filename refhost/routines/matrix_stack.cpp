/*
 * Keeps a fixed array of matrices and points hostCurrentMatrix at the top one whenever the number
 * of levels changes. The exported routines log their call, then act on the one shared stack or on
 * the matrix that resolveMatrix picks. reset() must run before the first push or pop, since a new
 * stack has no level for top() to return.
 */
#include "refhost/routines/matrix_stack.hpp"

#include <algorithm>

#include "host/host_variables.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/routines/routines.hpp"

namespace refhost {

void MatrixStack::reset() {
  levels_[0] = identityMatrix();
  size_ = 1;
  faults_ = 0;
  publishTop();
}

bool MatrixStack::push(const float* matrix) {
  if (size_ == kDepth) {
    ++faults_;
    return false;
  }
  // Chosen before size_ grows, while top() is still the level to copy.
  const float* source = matrix != nullptr ? matrix : top();
  std::copy_n(source, 16, levels_[size_].data());
  ++size_;
  publishTop();
  return true;
}

void MatrixStack::pop(std::size_t levels) {
  // With 3 levels, a pop of 2 leaves the bottom one; a pop of 3 is refused whole, not cut down to
  // 2.
  if (levels >= size_) {
    ++faults_;
    return;
  }
  size_ -= levels;
  publishTop();
}

void MatrixStack::publishTop() { tovik::hostCurrentMatrix = top(); }

MatrixStack& matrixStack() {
  static MatrixStack stack;
  return stack;
}

float* resolveMatrix(float* matrix) {
  return matrix != nullptr ? matrix : tovik::hostCurrentMatrix;
}

const float* resolveMatrix(const float* matrix) {
  return matrix != nullptr ? matrix : tovik::hostCurrentMatrix;
}

void TOVIK_HOST_CALL hostPushMatrix(float* matrix) {
  logCall(HostRoutine::pushMatrix, {callWord(matrix)});
  matrixStack().push(matrix);
}

void TOVIK_HOST_CALL hostPopMatrix(uint32_t levels) {
  logCall(HostRoutine::popMatrix, {levels});
  matrixStack().pop(levels);
}

void TOVIK_HOST_CALL hostApplyMatrix(float* target, const float* matrix) {
  logCall(HostRoutine::applyMatrix, {callWord(target), callWord(matrix)});
  float* changed = resolveMatrix(target);
  multiplyMatrices(changed, matrix, changed);
}

}  // namespace refhost
