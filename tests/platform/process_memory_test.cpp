/*
 * Checks that writeProcessMemory changes bytes on a page mapped without write permission, and only
 * the bytes it was asked to change. CodePage maps a page, fills it with 0xCC and takes write
 * permission away; the test then writes through the process handle and reads the page directly,
 * which its protection still allows.
 */
#include "platform/process_memory.hpp"

#include <gtest/gtest.h>

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace tovik::platform {
namespace {

// One page that the process may read and execute but not write, as host code is mapped.
class CodePage {
 public:
  CodePage() {
#if defined(_WIN32)
    page_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    // The fill has to precede the protection change: afterwards a plain store into the page would
    // fault.
    std::memset(page_, 0xCC, kSize);
    DWORD previous;
    VirtualProtect(page_, kSize, PAGE_EXECUTE_READ, &previous);
#else
    void* mapped = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    page_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
    if (page_) {
      std::memset(page_, 0xCC, kSize);
      mprotect(page_, kSize, PROT_READ | PROT_EXEC);
    }
#endif
  }
  ~CodePage() {
#if defined(_WIN32)
    VirtualFree(page_, 0, MEM_RELEASE);
#else
    if (page_) munmap(page_, kSize);
#endif
  }
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  uint8_t* bytes() const { return page_; }
  static constexpr std::size_t kSize = 4096;

 private:
  uint8_t* page_ = nullptr;
};

TEST(ProcessMemory, WritesThroughCodePageProtection) {
  const CodePage page;
  ASSERT_NE(page.bytes(), nullptr);
  const uint8_t jump[] = {0xE9, 0x78, 0x56, 0x34, 0x12};

  const ProcessHandle process = obtainProcessHandle();
  // Five bytes at 100 cover 100 to 104, so 99 and 105 must still hold 0xCC. The second write takes
  // only the first byte of the same buffer, so 201 stays 0xCC.
  writeProcessMemory(process, reinterpret_cast<uintptr_t>(page.bytes() + 100), jump, sizeof jump);
  writeProcessMemory(process, reinterpret_cast<uintptr_t>(page.bytes() + 200), jump, 1);

  EXPECT_EQ(std::memcmp(page.bytes() + 100, jump, sizeof jump), 0);
  EXPECT_EQ(page.bytes()[99], 0xCC);
  EXPECT_EQ(page.bytes()[105], 0xCC);
  EXPECT_EQ(page.bytes()[200], 0xE9);
  EXPECT_EQ(page.bytes()[201], 0xCC);
}

}  // namespace
}  // namespace tovik::platform
