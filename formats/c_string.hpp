// Reads a NUL-terminated string at a stream's position; both file readers use it.
#pragma once

#include <cstdio>
#include <string>

namespace tovik {

// Reads the bytes from the stream's position up to and including the next 0 byte, and sets
// `out` to the bytes before it (other bytes, 0x80-0xFF included, are kept as they are). The
// stream is left just after the 0 byte and the result is true.
//
// When the end of the file or a read error comes before a 0 byte, `out` holds the bytes that
// could be read, the stream stands at the end of what was read, and the result is false; the
// caller decides what an unterminated string is worth. Never allocates more than the bytes
// actually read.
bool readCString(FILE* stream, std::string& out);

}  // namespace tovik
