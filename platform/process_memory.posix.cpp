#include "platform/process_memory.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace tovik::platform {
namespace {

constinit int requests = 0;

}  // namespace

ProcessHandle obtainProcessHandle() {
  ++requests;
  return open("/proc/self/mem", O_RDWR | O_CLOEXEC);
}

void writeProcessMemory(ProcessHandle process, uintptr_t address, const void* bytes,
                        std::size_t length) {
  if (process < 0) return;
  // A 64-bit offset: addresses at and above 2 GiB are negative as a 32-bit off_t.
  [[maybe_unused]] const ssize_t written =
      pwrite64(static_cast<int>(process), bytes, length, static_cast<off64_t>(address));
}

int processHandleRequests() { return requests; }

}  // namespace tovik::platform
