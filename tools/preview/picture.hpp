// A finished picture: 8-bit RGB, rows from the top, and its PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace refhost::preview {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes
};

// False when the file cannot be written.
bool writePng(const std::string& path, const Picture& picture);

}  // namespace refhost::preview
