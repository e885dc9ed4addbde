/*
 * Searches for the terminator with a single memchr bounded by the bytes left, so no read passes
 * the end.
 */
#include "tests/previous_readers/c_string.hpp"

#include <cstring>

namespace tovik::previous {

bool readCString(const uint8_t* bytes, std::size_t size, std::size_t at, std::string& out,
                 std::size_t& end) {
  out.clear();
  // Checked first, as size - at below would otherwise wrap.
  if (at >= size) {
    end = size;
    return false;
  }
  const auto* first = reinterpret_cast<const char*>(bytes + at);
  const auto* zero = static_cast<const char*>(std::memchr(first, 0, size - at));
  if (zero == nullptr) {
    out.assign(first, size - at);
    end = size;
    return false;
  }
  out.assign(first, static_cast<std::size_t>(zero - first));
  // Skips the 0 byte too: "ab" at 4 gives 7.
  end = at + out.size() + 1;
  return true;
}

}  // namespace tovik::previous
