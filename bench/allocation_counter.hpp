// Counts every heap allocation of the process (malloc, calloc, realloc, the aligned forms and,
// through them, every operator new) by replacing glibc's malloc family with thin forwarders to
// glibc's own allocator. Linux i386 only; linked into the one benchmark program that counts.
//
// While a capture is open, each allocation's call stack is also kept (in a fixed table, so
// the capture itself allocates nothing) and can be attributed afterwards: an allocation
// belongs to the plug-in when the innermost function of this project on its stack is one of
// the plug-in's (namespace tovik), and to the host when it is one of the reference host's
// (namespace refhost). Functions of the standard library and of the benchmarks themselves are
// looked through. Single-threaded use only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovik_bench {

// Allocation calls since the process started (free and realloc(p, 0) are not counted).
uint64_t allocationCount();

// Makes glibc keep every freed byte for reuse: no large block is mapped on its own and the heap
// is never trimmed. Without it, whether a freed block's pages go back to the system depends on
// where it lay in the heap, and a benchmark that frees and allocates again pays page faults in
// some repetitions and not in others. Call first thing in main.
void keepFreedMemory();

// Makes sure the stack walker is loaded (its first use allocates); call before a capture.
void prepareStackCapture();
void beginStackCapture();
void endStackCapture();

enum class Owner { plugin, host, unknown };

struct AttributedStack {
  Owner owner = Owner::unknown;
  uint64_t count = 0;
  std::vector<std::string> functions;  // innermost first, inlined functions included
};

struct Attribution {
  uint64_t plugin = 0;
  uint64_t host = 0;
  uint64_t unknown = 0;
  uint64_t lostStacks = 0;              // allocations whose stack did not fit the table
  std::vector<AttributedStack> stacks;  // most frequent first
};

// Attributes what the last capture saw. Runs addr2line on this executable, so it allocates and
// takes a moment; call it after the measurement.
Attribution attributeCapturedStacks();

const char* ownerName(Owner owner);

}  // namespace tovik_bench
