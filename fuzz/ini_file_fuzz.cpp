// The INI reader over arbitrary bytes: every group and key it stores must be found again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/ini_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (stream == nullptr) return 0;
  tovik::IniFile file;
  file.load(stream);
  std::fclose(stream);
  for (const auto& [name, group] : file)
    for (const auto& [key, value] : group)
      if (file.findGroup(name) != &group || group.find(key) != &value) std::abort();
  return 0;
}
