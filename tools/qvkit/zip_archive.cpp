/*
 * Builds a zip archive in memory in one pass over the entries. Each entry's local header, name and
 * bytes go to one Writer while its central header goes to a second, which is appended after the
 * last entry and followed by the end record. One helper writes the fields both headers share, so
 * the two cannot disagree. Counts and sizes are checked against the format's 16-bit and 32-bit
 * fields, and a breach gives no archive at all.
 */
#include "tools/qvkit/zip_archive.hpp"

#include <array>
#include <limits>

namespace qvkit {
namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfCentral = 0x06054b50;
constexpr uint16_t kVersionNeeded = 10;      // 1.0: stored entries
constexpr uint16_t kMadeBy = (0 << 8) | 20;  // MS-DOS attributes, 2.0
constexpr uint16_t kUtf8Names = 1 << 11;     // general purpose bit 11
constexpr uint16_t kStored = 0;

const std::array<uint32_t, 256>& crcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> made{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      // Each step shifts one bit out at the low end and folds the polynomial in when that bit was
      // set. For n = 128 seven shifts leave 1, and the eighth makes the entry 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  return table;
}

struct Writer {
  std::vector<uint8_t> bytes;
  // Zip numbers are little-endian whatever the machine. Bits above the low 16 are dropped, so
  // callers check ranges first. The local header mark 0x04034b50 comes out through u32 as 50 4b 03
  // 04.
  void u16(uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
  }
  void u32(uint32_t value) {
    u16(value & 0xFFFF);
    u16(value >> 16);
  }
  void text(const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
};

// The fields that the local and the central header share, from "version needed" to the name's
// length.
void commonFields(Writer& out, const ZipEntry& entry, uint32_t crc) {
  out.u16(kVersionNeeded);
  out.u16(kUtf8Names);
  out.u16(kStored);
  out.u16(entry.dosTime);
  out.u16(entry.dosDate);
  out.u32(crc);
  out.u32(static_cast<uint32_t>(entry.bytes.size()));  // compressed size
  out.u32(static_cast<uint32_t>(entry.bytes.size()));  // size
  out.u16(static_cast<uint32_t>(entry.name.size()));
}

}  // namespace

// The register starts as all ones and is inverted at the end, so empty input gives 0.
uint32_t crc32(const std::vector<uint8_t>& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (const uint8_t byte : bytes) c = crcTable()[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::optional<std::vector<uint8_t>> storedZip(const std::vector<ZipEntry>& entries) {
  constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
  if (entries.size() > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  Writer out;
  Writer central;
  for (const ZipEntry& entry : entries) {
    // Testing the entry's size first keeps the subtraction from wrapping below zero. Headers and
    // names are not counted here: the next entry's test or the final one catches what they add,
    // before an offset is narrowed to 32 bits.
    if (entry.name.empty() || entry.name.size() > std::numeric_limits<uint16_t>::max() ||
        entry.bytes.size() >= kLimit || out.bytes.size() >= kLimit - entry.bytes.size()) {
      return std::nullopt;
    }
    // The checksum stands in the header ahead of the data, so it is needed before anything is
    // written.
    const uint32_t crc = crc32(entry.bytes);
    const auto offset = static_cast<uint32_t>(out.bytes.size());
    out.u32(kLocalHeader);
    commonFields(out, entry, crc);
    out.u16(0);  // extra field length
    out.text(entry.name);
    out.bytes.insert(out.bytes.end(), entry.bytes.begin(), entry.bytes.end());

    central.u32(kCentralHeader);
    central.u16(kMadeBy);
    commonFields(central, entry, crc);
    central.u16(0);  // extra field length
    central.u16(0);  // comment length
    central.u16(0);  // disk number
    central.u16(0);  // internal attributes
    central.u32(0);  // external attributes: a plain file
    central.u32(offset);
    central.text(entry.name);
  }
  // 22 is the length of the end record without a comment.
  if (out.bytes.size() + central.bytes.size() + 22 > kLimit) return std::nullopt;
  const auto centralOffset = static_cast<uint32_t>(out.bytes.size());
  out.bytes.insert(out.bytes.end(), central.bytes.begin(), central.bytes.end());
  out.u32(kEndOfCentral);
  out.u16(0);  // this disk
  out.u16(0);  // the disk of the central directory
  out.u16(static_cast<uint32_t>(entries.size()));
  out.u16(static_cast<uint32_t>(entries.size()));
  out.u32(static_cast<uint32_t>(central.bytes.size()));
  out.u32(centralOffset);
  out.u16(0);  // comment length
  return std::move(out.bytes);
}

}  // namespace qvkit
