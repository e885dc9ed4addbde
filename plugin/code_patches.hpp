// The code patches that make the host call the plug-in: four jumps into plug-in routines and
// three small edits, written into the host's code at the sites of the host build's binding.
// There is no undo. Nothing here synchronises with other threads of the host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovik {

// Writes `length` bytes to `site` in this process's code through the operating system's
// process-memory write, without changing page protection. The process handle is obtained at the
// first call and reused by every later one for the rest of the process. A failed write is not
// noticed.
void writeHostCode(uintptr_t site, const uint8_t* bytes, std::size_t length);

// Test seam: when set, `observer` is called after each write of writeHostCode with its site
// and length (the patches' order is part of their meaning). Null, the default, in the plug-in.
using HostCodeWriteObserver = void (*)(uintptr_t site, std::size_t length);
void observeHostCodeWrites(HostCodeWriteObserver observer);

// Writes the seven patches, in their fixed order. Call it only after the animation tables and
// the model slots are complete: from the first write on, the host may enter the plug-in.
void writeCodePatches();

}  // namespace tovik
