// The motion file reader over arbitrary bytes (ASan and UBSan watch every access).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/motion_file_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/tovik-motion-fuzz-" + std::to_string(getpid());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const tovik::MotionFileReader reader(path);
  if ((reader.motion == nullptr) != reader.buffers.empty()) std::abort();
  return 0;
}
