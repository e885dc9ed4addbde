// Windows implementation of the reference host's operating-system services.
#include "refhost/loader/os.hpp"

#include <windows.h>

namespace refhost::os {

namespace {

// Reads the calling thread's last error, so it must be called straight after the failed call,
// before another system call replaces the code.
std::string lastErrorText(const char* what) {
  return std::string(what) + " failed with error " + std::to_string(GetLastError());
}

}  // namespace

bool mapFixed(uintptr_t base, std::size_t size, bool executable, std::string& error) {
  void* wanted = reinterpret_cast<void*>(base);
  // Reserving rounds the address down to the allocation granularity, usually 64 KB: a base of
  // 0x401000 would come back as 0x400000. The comparison with wanted below turns that into a
  // failure.
  void* got = VirtualAlloc(wanted, size, MEM_RESERVE | MEM_COMMIT,
                           executable ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE);
  if (got == nullptr) {
    error = lastErrorText("VirtualAlloc at the fixed address");
    return false;
  }
  if (got != wanted) {
    VirtualFree(got, 0, MEM_RELEASE);
    error = "the fixed address is occupied";
    return false;
  }
  return true;
}

void unmapFixed(uintptr_t base, std::size_t) {
  // MEM_RELEASE demands a size of 0 and the exact base the reservation returned, and frees it
  // whole; hence the unused size parameter.
  VirtualFree(reinterpret_cast<void*>(base), 0, MEM_RELEASE);
}

void* openLibrary(const std::string& path, std::string& error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    error = lastErrorText("LoadLibraryA");
  }
  return reinterpret_cast<void*>(module);
}

void* findSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

AddressRange libraryRange(void* library) {
  // A module handle is its load base, where the image's own headers are mapped.
  const auto base = reinterpret_cast<uintptr_t>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // e_lfanew is the offset of the NT headers from the load base. They are read in their 32-bit
  // layout.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  return {base, nt->OptionalHeader.SizeOfImage};
}

}  // namespace refhost::os
