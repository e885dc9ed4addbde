// Start-up-only map from a label name (exact bytes) to the address of the record it labels.
// The addresses belong to the model file readers; the map owns none of them. A lookup with
// insertion enters a missing name with a null address.
#pragma once

#include <string>
#include <unordered_map>

namespace tovik {

using LabelMap = std::unordered_map<std::string, void*>;

}  // namespace tovik
