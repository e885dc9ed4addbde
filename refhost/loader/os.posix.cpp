// POSIX implementation of the reference host's operating-system services.
#include "refhost/loader/os.hpp"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace refhost::os {

bool mapFixed(uintptr_t base, std::size_t size, bool executable, std::string& error) {
  const int protection = PROT_READ | PROT_WRITE | (executable ? PROT_EXEC : 0);
  void* wanted = reinterpret_cast<void*>(base);
  // The kernel refuses an occupied range instead of replacing what is mapped there, and anonymous
  // pages come zeroed.
  void* got =
      mmap(wanted, size, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (got == MAP_FAILED) {
    error = std::string("mmap at the fixed address failed: ") + std::strerror(errno);
    return false;
  }
  // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a hint only.
  if (got != wanted) {
    // The mapping landed elsewhere, so it is released: a failed call must leave nothing mapped.
    munmap(got, size);
    error = "the fixed address is occupied";
    return false;
  }
  return true;
}

void unmapFixed(uintptr_t base, std::size_t size) { munmap(reinterpret_cast<void*>(base), size); }

void* openLibrary(const std::string& path, std::string& error) {
  // RTLD_NOW resolves every function reference here, so a missing one fails the open rather than a
  // later call. RTLD_LOCAL keeps the library's symbols out of the lookups of libraries opened
  // later.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* message = dlerror();
    error = message != nullptr ? message : "dlopen failed";
  }
  return library;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }

namespace {

struct RangeSearch {
  uintptr_t loadBase;
  AddressRange range;
};

// Called by dl_iterate_phdr once per loaded object: 0 moves on to the next, 1 ends the walk at the
// match.
int measureObject(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<RangeSearch*>(data);
  if (info->dlpi_addr != search->loadBase) {
    return 0;
  }
  uintptr_t low = UINTPTR_MAX;
  uintptr_t high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) {
      continue;
    }
    const uintptr_t start = info->dlpi_addr + header.p_vaddr;
    low = start < low ? start : low;
    // The extent includes gaps between segments: 0x1000 bytes at offset 0 and 0x500 at 0x2000 give
    // a size of 0x2500.
    high = start + header.p_memsz > high ? start + header.p_memsz : high;
  }
  // Without a loadable segment low stays above high, and the range stays empty.
  if (high > low) {
    search->range = {low, high - low};
  }
  return 1;
}

}  // namespace

AddressRange libraryRange(void* library) {
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    return {};
  }
  // l_addr and dlpi_addr are the same load offset, which is what lets measureObject recognise the
  // library.
  RangeSearch search{static_cast<uintptr_t>(map->l_addr), {}};
  dl_iterate_phdr(measureObject, &search);
  return search.range;
}

}  // namespace refhost::os
