// Writing into the process's own code. The caller keeps the handle; the layer keeps no state
// besides a count of how often a handle was obtained, which tests read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovik::platform {

// Windows: the pseudo-handle of the current process. POSIX: a descriptor of /proc/self/mem,
// which writes through page protection as WriteProcessMemory does; -1 when it cannot be opened.
using ProcessHandle = std::intptr_t;

// Obtains a handle for writes into this process. Each call obtains a new one.
ProcessHandle obtainProcessHandle();

// Writes `length` bytes to `address` of this process through `process`. The result is not
// reported: a failed write leaves the memory as it was.
void writeProcessMemory(ProcessHandle process, uintptr_t address, const void* bytes,
                        std::size_t length);

// How many times obtainProcessHandle has been called in this process.
int processHandleRequests();

}  // namespace tovik::platform
