/*
 * Writes go through WriteProcessMemory on the handle the caller passes, while a plain counter
 * tallies how often one was requested.
 */
#include "platform/process_memory.hpp"

#include <windows.h>

namespace tovik::platform {
namespace {

constinit int requests = 0;

}  // namespace

ProcessHandle obtainProcessHandle() {
  ++requests;
  // A pseudo-handle needs no CloseHandle, so repeated calls leak nothing.
  return reinterpret_cast<ProcessHandle>(GetCurrentProcess());
}

void writeProcessMemory(ProcessHandle process, uintptr_t address, const void* bytes,
                        std::size_t length) {
  WriteProcessMemory(reinterpret_cast<HANDLE>(process), reinterpret_cast<void*>(address), bytes,
                     length, nullptr);
}

int processHandleRequests() { return requests; }

}  // namespace tovik::platform
