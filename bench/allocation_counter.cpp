/*
 * Counts the process's allocation calls and, while a capture is open, files each call's stack in a
 * hash table with a count per distinct stack. The malloc family at the end goes through
 * noteAllocation before forwarding to glibc; that raises the total and may call captureStack.
 * Attribution then turns the table's addresses into function names with addr2line and sums the
 * counts by owner. The order is prepare, begin, the measured code, end, attribute: attribution
 * allocates while it reads the table, so the capture must be closed by then. The shared state is
 * plain globals without locks.
 */
#include "bench/allocation_counter.hpp"

#include <elf.h>
#include <errno.h>
#include <execinfo.h>
#include <link.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

// glibc's own allocator, which the replacements below forward to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace tovik_bench {
namespace {

constexpr int kMaxFrames = 32;
constexpr std::size_t kTableSize = 8192;  // distinct stacks; a power of two

// A slot with count 0 is free; in a used one only the first depth entries of frames are
// meaningful.
struct Stack {
  uint32_t hash;
  int depth;
  uint64_t count;
  void* frames[kMaxFrames];
};

// These globals need no constructor, so the replacements can already run during early start-up,
// before main.
uint64_t allocations = 0;
bool capturing = false;
bool walking = false;  // the stack walker's own allocations are not captured
Stack table[kTableSize];
uint64_t lostStacks = 0;

uint32_t hashFrames(void* const* frames, int depth) {
  uint32_t hash = 2166136261u;
  for (int i = 0; i < depth; ++i) {
    hash = (hash ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(frames[i]))) * 16777619u;
  }
  return hash;
}

// Finds the stack's slot by linear probing from its hash. Stacks deeper than kMaxFrames keep their
// innermost frames, so two that differ only further out share a slot.
void captureStack() {
  // backtrace may itself allocate, which re-enters noteAllocation; without the flag that would
  // recurse back into here.
  walking = true;
  void* frames[kMaxFrames];
  const int depth = backtrace(frames, kMaxFrames);
  walking = false;
  const uint32_t hash = hashFrames(frames, depth);
  for (std::size_t probe = 0; probe < kTableSize; ++probe) {
    // The mask wraps the probe round the end: with a hash of 8191, probe 0 gives slot 8191 and
    // probe 1 gives slot 0.
    Stack& slot = table[(hash + probe) & (kTableSize - 1)];
    // Slots are never freed during a capture, so the first free one proves that this stack is not
    // stored further along.
    if (slot.count == 0) {
      slot.hash = hash;
      slot.depth = depth;
      std::memcpy(slot.frames, frames, sizeof(void*) * static_cast<std::size_t>(depth));
      slot.count = 1;
      return;
    }
    if (slot.hash == hash && slot.depth == depth &&
        std::memcmp(slot.frames, frames, sizeof(void*) * static_cast<std::size_t>(depth)) == 0) {
      ++slot.count;
      return;
    }
  }
  ++lostStacks;
}

inline void noteAllocation() {
  ++allocations;
  if (capturing && !walking) captureStack();
}

// Where the main program lies: its load bias and the extent of its executable segments.
struct ProgramImage {
  uintptr_t bias = 0;
  // Low starts above high, so with no executable segment found the range is empty and holds no
  // address.
  uintptr_t low = UINTPTR_MAX;
  uintptr_t high = 0;
};

int findProgram(dl_phdr_info* info, size_t, void* data) {
  auto* image = static_cast<ProgramImage*>(data);
  // The first object is the main program.
  image->bias = info->dlpi_addr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0) {
      image->low = std::min<uintptr_t>(image->low, info->dlpi_addr + header.p_vaddr);
      image->high =
          std::max<uintptr_t>(image->high, info->dlpi_addr + header.p_vaddr + header.p_memsz);
    }
  }
  // A non-zero result stops dl_iterate_phdr, so shared libraries never widen the range.
  return 1;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The inline chain of every program address, innermost function first, from one addr2line run.
std::map<uintptr_t, std::vector<std::string>> symbolize(const std::set<uintptr_t>& offsets) {
  std::map<uintptr_t, std::vector<std::string>> names;
  char listPath[] = "/tmp/tovik-bench-addresses-XXXXXX";
  const int fd = mkstemp(listPath);
  // An empty map leaves every stack without function names, so its allocations count as unknown.
  if (fd < 0) return names;
  FILE* list = fdopen(fd, "w");
  for (const uintptr_t offset : offsets)
    std::fprintf(list, "0x%lx\n", static_cast<unsigned long>(offset));
  std::fclose(list);

  char exe[4096];
  // readlink adds no terminator, so one byte is held back for it.
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) {
    unlink(listPath);
    return names;
  }
  exe[length] = '\0';
  const std::string command =
      std::string("addr2line -a -f -C -i -e '") + exe + "' < '" + listPath + "'";
  FILE* output = popen(command.c_str(), "r");
  if (output != nullptr) {
    char line[8192];
    uintptr_t current = 0;
    bool functionLine = false;
    // With -a and -i, an address prints as its own line followed by function and file:line pairs:
    // 0x1234, inner, a.cpp:5, outer, b.cpp:9 gives names[0x1234] = {inner, outer}.
    while (std::fgets(line, sizeof line, output) != nullptr) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (startsWith(text, "0x")) {
        current = static_cast<uintptr_t>(std::strtoul(text.c_str(), nullptr, 16));
        functionLine = true;
        continue;
      }
      // Lines alternate: function, then file:line.
      if (functionLine) names[current].push_back(text);
      functionLine = !functionLine;
    }
    pclose(output);
  }
  unlink(listPath);
  return names;
}

}  // namespace

uint64_t allocationCount() { return allocations; }

void keepFreedMemory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);
}

// The walk's result is thrown away. Its allocations still raise allocationCount, so take a
// starting count after this call.
void prepareStackCapture() {
  void* frames[4];
  walking = true;
  backtrace(frames, 4);
  walking = false;
}

void beginStackCapture() {
  std::memset(static_cast<void*>(table), 0, sizeof table);
  lostStacks = 0;
  // Set last, once the table is cleared; results of an earlier capture are gone from here on.
  capturing = true;
}

void endStackCapture() { capturing = false; }

const char* ownerName(Owner owner) {
  switch (owner) {
    case Owner::plugin:
      return "plug-in";
    case Owner::host:
      return "host";
    case Owner::unknown:
      return "unknown";
  }
  return "?";
}

Attribution attributeCapturedStacks() {
  ProgramImage image;
  dl_iterate_phdr(findProgram, &image);

  auto inProgram = [&](const void* frame) {
    const auto address = reinterpret_cast<uintptr_t>(frame);
    return address >= image.low && address < image.high;
  };
  // A return address names the instruction after the call; one byte back lies inside it.
  auto offsetOf = [&](const void* frame) {
    // Removing the load bias gives the address as the executable file has it, which addr2line
    // expects: 0x401235 with bias 0x400000 becomes 0x1234.
    return reinterpret_cast<uintptr_t>(frame) - 1 - image.bias;
  };

  // Stacks share many callers; the set has each address looked up once.
  std::set<uintptr_t> offsets;
  for (const Stack& stack : table) {
    for (int i = 0; i < stack.depth && stack.count != 0; ++i) {
      if (inProgram(stack.frames[i])) offsets.insert(offsetOf(stack.frames[i]));
    }
  }
  const auto names = symbolize(offsets);

  Attribution result;
  result.lostStacks = lostStacks;
  for (const Stack& stack : table) {
    if (stack.count == 0) continue;
    AttributedStack attributed;
    attributed.count = stack.count;
    for (int i = 0; i < stack.depth; ++i) {
      if (!inProgram(stack.frames[i])) continue;
      const auto found = names.find(offsetOf(stack.frames[i]));
      if (found == names.end()) continue;
      for (const std::string& function : found->second) {
        attributed.functions.push_back(function);
        // The first project function met, going outwards, settles the owner; later ones are only
        // added to the list.
        if (attributed.owner != Owner::unknown || startsWith(function, "tovik_bench::")) continue;
        if (startsWith(function, "tovik::")) attributed.owner = Owner::plugin;
        if (startsWith(function, "refhost::")) attributed.owner = Owner::host;
      }
    }
    switch (attributed.owner) {
      case Owner::plugin:
        result.plugin += stack.count;
        break;
      case Owner::host:
        result.host += stack.count;
        break;
      case Owner::unknown:
        result.unknown += stack.count;
        break;
    }
    result.stacks.push_back(std::move(attributed));
  }
  // Lost stacks have no slot, so adding them here makes the three sums equal the allocations
  // captured.
  result.unknown += lostStacks;
  std::sort(result.stacks.begin(), result.stacks.end(),
            [](const AttributedStack& a, const AttributedStack& b) { return a.count > b.count; });
  return result;
}

}  // namespace tovik_bench

// The replacements. glibc routes its own internal allocations through these too.
extern "C" {

void* malloc(size_t size) noexcept {
  tovik_bench::noteAllocation();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  tovik_bench::noteAllocation();
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) noexcept {
  // A null pointer makes this a plain malloc, counted even for size 0. Any other resize counts
  // once, whether or not the block moves.
  if (pointer == nullptr || size != 0) tovik_bench::noteAllocation();
  return __libc_realloc(pointer, size);
}

void free(void* pointer) noexcept { __libc_free(pointer); }

void* memalign(size_t alignment, size_t size) noexcept {
  tovik_bench::noteAllocation();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  tovik_bench::noteAllocation();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  // The alignment must be a power of two and a multiple of the pointer size: with 4-byte pointers
  // 2 is refused and 8 accepted. A refused call is not counted.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void*) != 0) {
    return EINVAL;
  }
  tovik_bench::noteAllocation();
  void* pointer = __libc_memalign(alignment, size);
  // Failure is reported by the return value, and the caller's pointer is left untouched.
  if (pointer == nullptr) return ENOMEM;
  *out = pointer;
  return 0;
}

void* valloc(size_t size) noexcept {
  tovik_bench::noteAllocation();
  return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}

}  // extern "C"
