/*
 * Polls each folder's times against the clock, one folder after another, until the file layer's
 * own margin test passes.
 */
#include "tests/platform/listings_kept.hpp"

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/folder_listing.posix.hpp"

namespace tovik::platform_test {
namespace {

bool keptIfListedNow(const std::filesystem::path& folder) {
  struct stat status;
  if (stat(folder.c_str(), &status) != 0) return true;  // nothing there to keep
  timespec now{};
  // Linux stamps files from this coarse clock; the precise one runs ahead of it and could pass the
  // margin early.
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  // Putting a modification time back still renews the change time, so both must pass.
  return platform::detail::changedClearlyBefore(status.st_ctim, now) &&
         platform::detail::changedClearlyBefore(status.st_mtim, now);
}

}  // namespace

void waitUntilListingsAreKept(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> folders{root};
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  // One round is enough only while nothing changes the tree.
  for (const std::filesystem::path& folder : folders) {
    while (!keptIfListedNow(folder)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace tovik::platform_test
