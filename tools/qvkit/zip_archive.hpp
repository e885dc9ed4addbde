// A zip archive of stored (uncompressed) entries, each with its CRC-32: what every unzip program
// and Windows' own "Extract all" read. Character files are small and hardly compress, so nothing
// is gained by deflating them. No entry or archive may reach 4 GiB (no zip64).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvkit {

struct ZipEntry {
  std::string name;  // a path inside the archive, UTF-8, with '/' between its parts
  std::vector<uint8_t> bytes;
  uint16_t dosTime = 0;             // hour << 11 | minute << 5 | second / 2
  uint16_t dosDate = (1 << 5) | 1;  // (year - 1980) << 9 | month << 5 | day: 1980-01-01
};

// The CRC-32 of zip (and PNG, and gzip): polynomial 0xEDB88320, reflected.
uint32_t crc32(const std::vector<uint8_t>& bytes);

// The archive's bytes, entries in the order given; none when an entry or the whole is too large
// or there are more than 65535 entries.
std::optional<std::vector<uint8_t>> storedZip(const std::vector<ZipEntry>& entries);

}  // namespace qvkit
