/*
 * Reads a folder into a sorted listing with an index for lookups in any ASCII letter case, and
 * shares that listing between callers. listFolder first compares the folder's present identity and
 * times with those of a kept listing, and reads the folder afresh when they differ. Kept listings
 * belong to the whole process under one mutex, which is not held while a folder is read.
 */
#include "platform/folder_listing.posix.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <mutex>

namespace tovik::platform::detail {
namespace {

std::string foldedName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(upperByte(c));
  return folded;
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What changes whenever an entry of the folder is added, removed or renamed, or the folder is
// replaced by another.
struct FolderVersion {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};

  explicit FolderVersion(const struct stat& status)
      : device(status.st_dev),
        inode(status.st_ino),
        modified(status.st_mtim),
        changed(status.st_ctim) {}
  bool operator==(const FolderVersion& other) const {
    return device == other.device && inode == other.inode && sameTime(modified, other.modified) &&
           sameTime(changed, other.changed);
  }
};

struct KeptListing {
  FolderVersion version;
  std::shared_ptr<const FolderListing> listing;
};

// Folders the process has listed; emptied when it reaches the bound, so that a long-running
// tool that visits many folders does not keep them all.
constexpr std::size_t kMostKeptFolders = 64;

std::mutex keptMutex;
std::unordered_map<std::string, KeptListing>& keptListings() {
  static auto* kept = new std::unordered_map<std::string, KeptListing>();  // outlives exit
  return *kept;
}

}  // namespace

bool changedClearlyBefore(const timespec& changed, const timespec& listingBegan) {
  // A change stamped 100 s and 0 ns is clearly before a listing begun at 102 s, but not one begun
  // at 101.9 s; a change stamped 100.5 s needs only 100.501 s.
  const long long margin = changed.tv_nsec == 0 ? 2'000'000'000LL : 1'000'000LL;
  const long long changedNs =
      static_cast<long long>(changed.tv_sec) * 1'000'000'000LL + changed.tv_nsec;
  const long long beganNs =
      static_cast<long long>(listingBegan.tv_sec) * 1'000'000'000LL + listingBegan.tv_nsec;
  return changedNs + margin <= beganNs;
}

unsigned char upperByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperByte(a[i]) != upperByte(b[i])) return false;
  }
  return true;
}

bool precedesInNameOrder(const std::string& a, const std::string& b) {
  // Folding to upper case puts "aB" before "a_b", since 'B' is 0x42 and '_' is 0x5F. Names equal
  // under this comparison fall through to the byte order, so "README" precedes "readme".
  const auto folded = [](char x, char y) { return upperByte(x) < upperByte(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) return false;
  return a < b;
}

// The pointer leads into this listing's names, so the caller must hold the listing for as long as
// it uses the result.
const std::string* FolderListing::findIgnoringCase(const std::string& name) const {
  const auto found = firstWithFoldedName.find(foldedName(name));
  return found == firstWithFoldedName.end() ? nullptr : &names[found->second];
}

std::shared_ptr<const FolderListing> listFolder(const std::string& folder) {
  const char* const path = folder.empty() ? "." : folder.c_str();
  struct stat status;
  {
    const std::lock_guard<std::mutex> lock(keptMutex);
    auto& kept = keptListings();
    const auto found = kept.find(folder);
    if (found != kept.end()) {
      if (stat(path, &status) == 0 && found->second.version == FolderVersion(status)) {
        return found->second.listing;
      }
      // Callers that still hold the dropped listing keep it alive through their shared_ptr.
      kept.erase(found);
    }
  }

  // Taken before the folder is opened, so that a change made during the read cannot pass for one
  // clearly before it.
  timespec began{};
  clock_gettime(CLOCK_REALTIME_COARSE, &began);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path), closedir);
  // The version is taken before the first readdir: a later change then shows as a difference at
  // the next call's stat.
  if (!dir || fstat(dirfd(dir.get()), &status) != 0) return nullptr;
  auto listing = std::make_shared<FolderListing>();
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") listing->names.push_back(name);
  }
  // The sort must precede the index, which stores positions and keeps the first of several names
  // that fold alike.
  std::sort(listing->names.begin(), listing->names.end(), precedesInNameOrder);
  listing->firstWithFoldedName.reserve(listing->names.size());
  for (std::size_t i = 0; i < listing->names.size(); ++i) {
    listing->firstWithFoldedName.emplace(foldedName(listing->names[i]), i);  // first one stays
  }

  if (changedClearlyBefore(status.st_ctim, began) && changedClearlyBefore(status.st_mtim, began)) {
    const std::lock_guard<std::mutex> lock(keptMutex);
    auto& kept = keptListings();
    // A 65th folder empties the map and is then kept alone.
    if (kept.size() >= kMostKeptFolders) kept.clear();
    kept.insert_or_assign(folder, KeptListing{FolderVersion(status), listing});
  }
  return listing;
}

}  // namespace tovik::platform::detail
