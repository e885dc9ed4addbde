// The operating-system services of the reference host: fixed-address memory and dynamic
// libraries. One implementation per platform (os.posix.cpp, os.windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace refhost::os {

// Maps `size` bytes of zeroed memory at exactly `base`, readable, writable and, when
// `executable`, executable. Fails (returns false, with a message in `error`) when anything
// already occupies part of the range; nothing is mapped then.
bool mapFixed(uintptr_t base, std::size_t size, bool executable, std::string& error);

// Releases a range that mapFixed mapped.
void unmapFixed(uintptr_t base, std::size_t size);

// Opens a dynamic library (dlopen RTLD_NOW | RTLD_LOCAL, or LoadLibraryA). Null on failure,
// with the system's message in `error`.
void* openLibrary(const std::string& path, std::string& error);

// The address of an exported symbol, or null.
void* findSymbol(void* library, const char* name);

void closeLibrary(void* library);

// Where the library is mapped: its load base and the extent of its image in memory.
struct AddressRange {
  uintptr_t base = 0;
  std::size_t size = 0;
};
AddressRange libraryRange(void* library);

}  // namespace refhost::os
