// The host's matrix stack. hostCurrentMatrix always points at the top level; the bottom level
// is the view (identity after a reset). The stack's levels live in the host's own memory.
#pragma once

#include <array>
#include <cstddef>

#include "conventions/matrix.hpp"

namespace refhost {

class MatrixStack {
 public:
  static constexpr std::size_t kDepth = 64;

  // One level holding identity, and hostCurrentMatrix pointing at it.
  void reset();

  // The new top starts as a copy of `matrix`, or of the current top when null. Refused (and
  // counted as a fault) when the stack is full; returns whether the level was pushed.
  bool push(const float* matrix);
  // Removes `levels` levels; never the bottom one (a pop that would is refused and counted).
  void pop(std::size_t levels);

  float* top() { return levels_[size_ - 1].data(); }
  std::size_t size() const { return size_; }
  std::size_t faults() const { return faults_; }

 private:
  void publishTop();

  std::array<Matrix4, kDepth> levels_{};
  std::size_t size_ = 0;
  std::size_t faults_ = 0;
};

MatrixStack& matrixStack();

// The matrix a routine works on: `matrix`, or the current one when null.
float* resolveMatrix(float* matrix);
const float* resolveMatrix(const float* matrix);

}  // namespace refhost
