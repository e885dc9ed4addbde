// Calling the probe routines of patch sites 2, 5 and 6 (values in host_definitions.hpp).
#pragma once

#include <cstdint>

#include "refhost/recorder/recorder.hpp"

namespace refhost {

// The value of the probe of site 2, 5 or 6; 0 for any other number.
int32_t callProbe(int site);
ProbeValues readProbes();

}  // namespace refhost
