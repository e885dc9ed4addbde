// Reads a NUL-terminated string out of a file's bytes; both file readers use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovik::previous {

// Reads the bytes from `at` up to and including the next 0 byte of the `size` bytes at `bytes`,
// sets `out` to the bytes before it (other bytes, 0x80-0xFF included, are kept as they are) and
// `end` to the offset just after the 0 byte; the result is true.
//
// When the end of the bytes comes before a 0 byte (`at` at or past the end included), `out`
// holds the bytes from `at` to the end, `end` is the end, and the result is false; the caller
// decides what an unterminated string is worth.
bool readCString(const uint8_t* bytes, std::size_t size, std::size_t at, std::string& out,
                 std::size_t& end);

}  // namespace tovik::previous
