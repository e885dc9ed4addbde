// The kept folder listings of the POSIX file layer: a listing is made once and given again while
// the folder is unchanged, and every change of the folder, also one that puts its modification
// time back, is seen at the next use.
#include "platform/folder_listing.posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/listings_kept.hpp"

namespace tovik::platform::detail {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class FolderListingTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("tovik-folder-listing-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string listed() const { return folder_.string() + "/"; }
  void createFile(const std::string& name) const { std::ofstream(folder_ / name) << name; }
  // Until a listing made now is one that is kept.
  void settle() const { platform_test::waitUntilListingsAreKept(folder_); }

  fs::path folder_;
};

TEST_F(FolderListingTest, AListingGivesNamesInNameOrderAndFindsThemInAnyCase) {
  for (const char* name : {"b.ini", "_x", "A.ini", "a.INI", "zz"}) createFile(name);
  const auto listing = listFolder(listed());
  ASSERT_NE(listing, nullptr);
  // Letters compare without case and a tie falls back to the bytes, so A.ini comes before a.INI.
  // The underscore (0x5F) sorts after Z (0x5A) but before z (0x7A), so zz ahead of _x pins the
  // comparison to upper case.
  EXPECT_EQ(listing->names, (Names{"A.ini", "a.INI", "b.ini", "zz", "_x"}));
  const struct {
    const char* name;
    const char* found;  // null: no entry
  } cases[] = {{"a.ini", "A.ini"}, {"A.INI", "A.ini"}, {"B.INI", "b.ini"},
               {"ZZ", "zz"},       {"_X", "_x"},       {"c.ini", nullptr}};
  // Two entries fit a.ini. The first in name order is returned whatever case was asked for, so
  // A.INI also finds A.ini.
  for (const auto& c : cases) {
    const std::string* found = listing->findIgnoringCase(c.name);
    if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr) << c.name;
    } else {
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_EQ(*found, c.found) << c.name;
    }
  }
  EXPECT_EQ(listFolder(listed() + "absent/"), nullptr);
}

// A change in the same tick of the file system's clock as a listing leaves the folder's times
// as they were, so a listing is kept only once a whole tick has passed since the last change:
// 1 ms where times have nanoseconds, 2 s where they are whole seconds.
TEST(FolderListingMargin, AListingIsKeptOnlyATickAfterTheLastChange) {
  const struct {
    timespec changed;
    timespec began;
    bool kept;
  } cases[] = {
      {{100, 500'000'000}, {100, 501'000'000}, true},
      {{100, 500'000'000}, {100, 500'999'999}, false},
      {{100, 999'500'000}, {101, 500'000}, true},  // across a second
      {{100, 999'500'000}, {101, 499'999}, false},
      {{100, 0}, {102, 0}, true},  // whole seconds
      {{100, 0}, {101, 999'999'999}, false},
      {{100, 500'000'000}, {100, 400'000'000}, false},  // the clock went back
  };
  for (const auto& c : cases) {
    EXPECT_EQ(changedClearlyBefore(c.changed, c.began), c.kept)
        << c.changed.tv_sec << "." << c.changed.tv_nsec << " then " << c.began.tv_sec << "."
        << c.began.tv_nsec;
  }
}

TEST_F(FolderListingTest, AKeptListingLastsUntilTheFolderChanges) {
  createFile("a");
  createFile("B");
  // utimensat restores the access and modification times, but the system stamps the folder's
  // status change time anew at that call. A check of the modification time alone would take the
  // old listing for current.
  const auto putBackModificationTime = [&](const std::function<void()>& change) {
    struct stat before;
    ASSERT_EQ(stat(folder_.c_str(), &before), 0);
    change();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, folder_.c_str(), times, 0), 0);
  };
  // The rows build on one another: each starts from the folder the row before it left, beginning
  // with a and B. Adding c gives a, B, c; removing a then leaves B, c. Reordering the rows breaks
  // the later expectations.
  const struct {
    const char* what;
    std::function<void()> change;
    Names after;
  } cases[] = {
      {"an entry added", [&] { createFile("c"); }, {"a", "B", "c"}},
      {"an entry removed", [&] { fs::remove(folder_ / "a"); }, {"B", "c"}},
      {"an entry renamed", [&] { fs::rename(folder_ / "B", folder_ / "b"); }, {"b", "c"}},
      {"an entry added, the time put back",
       [&] { putBackModificationTime([&] { createFile("D"); }); },
       {"b", "c", "D"}},
      {"the folder replaced by one of the same names",
       [&] {
         fs::remove_all(folder_);
         fs::create_directories(folder_);
         for (const char* name : {"b", "c", "D"}) createFile(name);
       },
       {"b", "c", "D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder was changed just before; without this wait the listing may not be kept, and the
    // identity check below could fail.
    settle();
    const auto kept = listFolder(listed());
    ASSERT_NE(kept, nullptr);
    // Compares the pointers, not the names: an equal but newly made listing fails.
    EXPECT_EQ(listFolder(listed()), kept) << "listed again although the folder is unchanged";
    c.change();
    const auto changed = listFolder(listed());
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->names, c.after);
  }
  // A kept listing must not outlive its folder: the path was listed a moment ago, yet now gives
  // null.
  fs::remove_all(folder_);
  EXPECT_EQ(listFolder(listed()), nullptr);
  fs::create_directories(folder_);
}

}  // namespace
}  // namespace tovik::platform::detail
