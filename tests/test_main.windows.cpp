// The main of every test program on Windows. GoogleTest's Windows build keeps its per-thread
// values with one watcher thread for each thread that uses them, which waits for that thread to
// end. With the tests on the main thread, its watcher is still waiting when the process exits,
// and Wine, taking the process down, now and then faults in that thread while it kills it: a
// SIGSEGV after every test passed (a core shows the watcher in its wait, its signal handler
// faulting, the main thread closing the process's descriptors). So the tests run on a thread of
// their own, and the process ends only once that thread's watcher has seen it end and is gone.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Threads of this process other than the calling one.
int otherThreads() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  int others = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId() &&
        entry.th32ThreadID != GetCurrentThreadId()) {
      ++others;
    }
  }
  CloseHandle(snapshot);
  return others;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int status = 1;
  std::thread tests([&status] { status = RUN_ALL_TESTS(); });
  tests.join();
  // The watcher ends right after the thread it watched; a thread that some test left running
  // must not hold the process for long.
  for (int waited = 0; otherThreads() > 0 && waited < 2000; ++waited) Sleep(1);
  return status;
}
