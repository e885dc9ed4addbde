/*
 * Runs the probe routines inside the image by casting their addresses to functions without
 * arguments, so the image must have been laid first.
 */
#include "refhost/routines/probes.hpp"

#include TOVIK_HOST_BINDING_HEADER

namespace refhost {

namespace {

int32_t callAt(uintptr_t address) {
  using Probe = int32_t TOVIK_HOST_CALL (*)();
  return reinterpret_cast<Probe>(address)();
}

}  // namespace

int32_t callProbe(int site) {
  switch (site) {
    case 2:
      return callAt(TOVIK_HOST_DOUBLING_PROBE);
    case 5:
      return callAt(TOVIK_HOST_NEGATION_PROBE);
    case 6:
      return callAt(TOVIK_HOST_FORCED_BRANCH_PROBE);
    default:
      return 0;
  }
}

// A braced list is evaluated left to right, so the probes run in this order.
ProbeValues readProbes() { return {callProbe(2), callProbe(5), callProbe(6)}; }

}  // namespace refhost
