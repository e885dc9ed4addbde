/*
 * Reads and edits little-endian fields directly in a byte vector. The bounds are checked before
 * anything changes, so an edit that throws leaves the bytes as they were.
 */
#include "authoring/file_corruptor.hpp"

#include <stdexcept>

namespace tovik::authoring {

uint32_t readWord(const std::vector<uint8_t>& bytes, std::size_t offset) {
  // Testing the offset first keeps the unsigned subtraction from wrapping.
  if (offset > bytes.size() || bytes.size() - offset < 4) throw std::out_of_range("readWord");
  uint32_t value = 0;
  // Starts at the highest byte: 78 56 34 12 reads as 0x12345678.
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[offset + static_cast<std::size_t>(i)];
  return value;
}

void patchWord(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
  if (offset > bytes.size() || bytes.size() - offset < 4) throw std::out_of_range("patchWord");
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void patchByte(std::vector<uint8_t>& bytes, std::size_t offset, uint8_t value) {
  bytes.at(offset) = value;
}

void truncate(std::vector<uint8_t>& bytes, std::size_t size) {
  // Without this check resize would lengthen the file with zeros.
  if (size > bytes.size()) throw std::out_of_range("truncate");
  bytes.resize(size);
}

}  // namespace tovik::authoring
