// Little-endian byte building shared by the file writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tovik::authoring::detail {

// Appends values to one growing buffer, lowest byte first on any machine, because the wider writes
// split by shifting down to u8. size() is also the offset of the next byte, which a caller can
// note and later give to patch32.
class ByteWriter {
 public:
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  // Room for `total` bytes, for a writer that knows its size beforehand.
  void reserve(std::size_t total) { bytes_.reserve(total); }

  void u8(uint8_t value) { bytes_.push_back(value); }
  void u16(uint16_t value) {
    u8(static_cast<uint8_t>(value));
    u8(static_cast<uint8_t>(value >> 8));
  }
  void u32(uint32_t value) {
    u16(static_cast<uint16_t>(value));
    u16(static_cast<uint16_t>(value >> 16));
  }
  void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
  // memcpy carries the bit pattern over unchanged, so 1.0f gives 0x3F800000 and the bytes 00 00 80
  // 3F.
  void f32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    u32(bits);
  }
  void raw(const void* data, std::size_t length) {
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), begin, begin + length);
  }
  void raw(const std::vector<uint8_t>& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  void cString(const std::string& text) {
    raw(text.data(), text.size());
    u8(0);
  }
  void padToWord() {
    while (bytes_.size() % 4 != 0) u8(0);
  }
  // Overwrites four bytes already written; at() throws std::out_of_range beyond the end.
  void patch32(uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
  }

  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Must round as padToWord does, or offsets worked out ahead would miss the bytes: 5 gives 8, 8
// gives 8, 0 gives 0.
inline uint32_t paddedToWord(std::size_t length) {
  return static_cast<uint32_t>((length + 3) / 4 * 4);
}

}  // namespace tovik::authoring::detail
