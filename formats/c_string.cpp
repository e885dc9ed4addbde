#include "formats/c_string.hpp"

#include <memory>

namespace tovik {

bool readCString(FILE* stream, std::string& out) {
  out.clear();
  const long start = std::ftell(stream);
  if (start < 0) return false;

  // First pass: find the length, counting the 0 byte.
  std::size_t length = 0;
  bool terminated = false;
  for (int c; (c = std::fgetc(stream)) != EOF;) {
    ++length;
    if (c == 0) {
      terminated = true;
      break;
    }
  }
  if (length == 0) return false;

  // Second pass: the whole string in one read.
  if (std::fseek(stream, start, SEEK_SET) != 0) return false;
  const std::unique_ptr<char[]> bytes(new char[length]);
  const std::size_t got = std::fread(bytes.get(), 1, length, stream);
  if (!terminated || got != length) {
    out.assign(bytes.get(), got);
    return false;
  }
  out.assign(bytes.get(), length - 1);
  return true;
}

}  // namespace tovik
