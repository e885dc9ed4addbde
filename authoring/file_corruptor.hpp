// Small edits of a file image for malformed-input tests: take a valid file from a writer and
// change one field. Every function throws std::out_of_range when the edit does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovik::authoring {

// Little-endian 32-bit word at `offset`.
uint32_t readWord(const std::vector<uint8_t>& bytes, std::size_t offset);
void patchWord(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value);
void patchByte(std::vector<uint8_t>& bytes, std::size_t offset, uint8_t value);
// Cuts the file to its first `size` bytes.
void truncate(std::vector<uint8_t>& bytes, std::size_t size);

}  // namespace tovik::authoring
