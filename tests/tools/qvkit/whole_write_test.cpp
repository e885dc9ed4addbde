// Whole writes on the real file system (natively and under Wine): the target holds exactly the
// new contents or exactly the old ones, what was replaced stands whole under the backup name,
// a failed write leaves no trace, a killed run's leftovers are settled by the next one, and no
// symbolic link is written through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "tools/qvkit/whole_write.hpp"

namespace qvkit {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;  // relative path -> bytes; "name/" a folder

class Scratch {
 public:
  Scratch()
      : path_(fs::temp_directory_path() /
              ("tovik-whole-write-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // Every entry beside the targets, by name.
  std::vector<std::string> entries() const { return namesIn(path_); }
  static std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void plant(const fs::path& folder, const Tree& tree) {
  fs::create_directories(folder);
  for (const auto& [name, bytes] : tree) {
    if (name.back() == '/') {
      fs::create_directories(folder / name);
    } else {
      put(folder / name, bytes);
    }
  }
}

Tree treeOf(const fs::path& folder) {
  Tree tree;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(item.path(), folder).generic_string();
    if (item.is_symlink()) {
      tree[name + "@"] = fs::read_symlink(item.path()).generic_string();
    } else if (item.is_directory()) {
      tree[name + "/"] = "";
    } else {
      std::ifstream stream(item.path(), std::ios::binary);
      tree[name] = std::string(std::istreambuf_iterator<char>(stream), {});
    }
  }
  return tree;
}

std::string bytesOf(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

const Tree kOld = {{"system/", ""}, {"system/a.qv2mdl", "old a"}, {"mine.txt", "the maker's"}};
const Tree kNew = {{"system/", ""}, {"system/a.qv2mdl", "new a"}, {"system/b.qv2mdl", "b"}};

auto filler(const Tree& tree) {
  return [tree](const fs::path& folder) { plant(folder, tree); };
}

TEST(WholeWrite, NewFolderHoldsExactlyWhatWasWrittenAndNothingIsLeftBeside) {
  Scratch scratch;
  const WholeWrite done = writeFolderWhole(scratch / "deep/T", filler(kNew));
  EXPECT_TRUE(done.backup.empty());
  EXPECT_EQ(treeOf(scratch / "deep/T"), kNew);
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"deep"});
  EXPECT_EQ(Scratch::namesIn(scratch / "deep"), std::vector<std::string>{"T"});
}

TEST(WholeWrite, ReplacedFolderStandsWholeUnderTheNextFreeBackupName) {
  Scratch scratch;
  plant(scratch / "T", kOld);
  const WholeWrite first = writeFolderWhole(scratch / "T", filler(kNew));
  EXPECT_EQ(first.backup.filename(), "T.backup");
  EXPECT_EQ(treeOf(scratch / "T"), kNew);  // no old file kept beside the new ones
  EXPECT_EQ(treeOf(scratch / "T.backup"), kOld);
  EXPECT_EQ(backupAsGiven((scratch / "T").string(), first), (scratch / "T.backup").string());

  const WholeWrite second = writeFolderWhole((scratch / "T/").string(), filler(kOld));
  EXPECT_EQ(second.backup.filename(), "T.backup-2");
  EXPECT_EQ(treeOf(scratch / "T"), kOld);
  EXPECT_EQ(treeOf(scratch / "T.backup-2"), kNew);
  EXPECT_EQ(treeOf(scratch / "T.backup"), kOld);
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"T", "T.backup", "T.backup-2"}));
}

TEST(WholeWrite, AnEmptyFolderIsFilledWithoutABackup) {
  for (const Tree* tree : {&kNew, &kOld}) {  // one entry at the top, and two
    Scratch scratch;
    fs::create_directories(scratch / "T");
    EXPECT_FALSE(occupied(scratch / "T"));
    EXPECT_TRUE(writeFolderWhole(scratch / "T", filler(*tree)).backup.empty());
    EXPECT_EQ(treeOf(scratch / "T"), *tree);
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"T"});
  }
}

// "qvkit import scene.glb ." in a new, empty folder: the folder a shell stands in stays (Windows
// cannot rename it, and a shell left in a removed folder sees nothing).
TEST(WholeWrite, TheCurrentFolderStaysWhenItWasEmpty) {
  Scratch scratch;
  fs::create_directories(scratch / "T");
  const fs::path before = fs::current_path();
  fs::current_path(scratch / "T");
  EXPECT_NO_THROW(writeFolderWhole(".", filler(kNew)));
  std::error_code error;
  const fs::path now = fs::current_path(error);
  fs::current_path(before);
  ASSERT_FALSE(error) << error.message();
  EXPECT_TRUE(fs::equivalent(now, scratch / "T"));
  EXPECT_EQ(treeOf(scratch / "T"), kNew);
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"T"});
}

TEST(WholeWrite, AFailedFillLeavesTheOldFolderAndNoTrace) {
  for (const bool existing : {true, false}) {
    Scratch scratch;
    if (existing) plant(scratch / "T", kOld);
    const auto halfway = [](const fs::path& folder) {
      put(folder / "system/a.qv2mdl", "half");
      throw std::runtime_error("disk full");
    };
    EXPECT_THROW(writeFolderWhole(scratch / "T", halfway), std::runtime_error);
    if (existing) {
      EXPECT_EQ(treeOf(scratch / "T"), kOld);
      EXPECT_EQ(scratch.entries(), std::vector<std::string>{"T"});
    } else {
      EXPECT_TRUE(scratch.entries().empty());
    }
  }
}

// What a kill leaves at each step, and what the next run makes of it.
TEST(WholeWrite, TheNextRunSettlesWhatAKilledRunLeft) {
  struct Case {
    const char* name;
    bool target;    // the old T still stands
    bool partial;   // T.qvkit-partial, torn
    bool complete;  // T.qvkit-new, complete
    const Tree* expected;
  };
  const Case cases[] = {
      {"KilledWhileWriting", true, true, false, &kOld},
      {"KilledWhileWritingANewTarget", false, true, false, nullptr},
      {"KilledBeforeTheOldMovedAside", true, false, true, &kOld},
      {"KilledBetweenTheTwoRenames", false, false, true, &kNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    if (c.target) plant(scratch / "T", kOld);
    if (c.partial) plant(scratch / "T.qvkit-partial", {{"system/a.qv2mdl", "to"}});
    if (c.complete) plant(scratch / "T.qvkit-new", kNew);
    settleInterruptedWrite(scratch / "T");
    if (c.expected) {
      EXPECT_EQ(treeOf(scratch / "T"), *c.expected);
      EXPECT_EQ(scratch.entries(), std::vector<std::string>{"T"});
    } else {
      EXPECT_TRUE(scratch.entries().empty());
    }
  }
}

TEST(WholeWrite, FilesAreReplacedWithTheOldKeptAndAFolderRefused) {
  Scratch scratch;
  const WholeWrite fresh = writeFileWhole(scratch / "out.glb", {'n', 'e', 'w'});
  EXPECT_TRUE(fresh.backup.empty());
  EXPECT_EQ(bytesOf(scratch / "out.glb"), "new");
  const WholeWrite again = writeFileWhole(scratch / "out.glb", {'2'});
  EXPECT_EQ(again.backup.filename(), "out.glb.backup");
  EXPECT_EQ(bytesOf(scratch / "out.glb"), "2");
  EXPECT_EQ(bytesOf(scratch / "out.glb.backup"), "new");
  // A torn leftover of a killed run is replaced, not appended to.
  put(scratch / "out.glb.qvkit-partial", "torn bytes of a killed run");
  writeFileWhole(scratch / "out.glb", {'3'});
  EXPECT_EQ(bytesOf(scratch / "out.glb"), "3");
  EXPECT_EQ(scratch.entries(),
            (std::vector<std::string>{"out.glb", "out.glb.backup", "out.glb.backup-2"}));

  plant(scratch / "dir.glb", kOld);
  EXPECT_THROW(writeFileWhole(scratch / "dir.glb", {'x'}), std::exception);
  EXPECT_EQ(treeOf(scratch / "dir.glb"), kOld);
  EXPECT_FALSE(fs::exists(scratch / "dir.glb.qvkit-partial"));
}

TEST(WholeWrite, OccupiedIsAnythingButNothingOrAnEmptyFolder) {
  Scratch scratch;
  fs::create_directories(scratch / "empty");
  plant(scratch / "full", {{"x", "1"}});
  put(scratch / "file", "");
  EXPECT_FALSE(occupied(scratch / "missing"));
  EXPECT_FALSE(occupied(scratch / "empty"));
  EXPECT_TRUE(occupied(scratch / "full"));
  EXPECT_TRUE(occupied(scratch / "file"));  // even an empty file is the maker's
}

// Symbolic links need a privilege on Windows; where they cannot be made the case is skipped.
bool linked(const fs::path& to, const fs::path& link, bool folder) {
  std::error_code error;
  if (folder) {
    fs::create_directory_symlink(to, link, error);
  } else {
    fs::create_symlink(to, link, error);
  }
  return !error;
}

TEST(WholeWrite, NoLinkIsFollowedInsideOrAtTheTarget) {
  Scratch scratch;
  plant(scratch / "elsewhere", {{"tovikmdl.ini", "someone else's"}});
  plant(scratch / "T", kOld);
  if (!linked(scratch / "elsewhere", scratch / "T/system/tovikmdl", true)) {
    GTEST_SKIP() << "no symbolic links here";
  }
  writeFolderWhole(scratch / "T", filler({{"system/tovikmdl/tovikmdl.ini", "new"}}));
  EXPECT_EQ(treeOf(scratch / "elsewhere"), (Tree{{"tovikmdl.ini", "someone else's"}}));
  EXPECT_EQ(bytesOf(scratch / "T/system/tovikmdl/tovikmdl.ini"), "new");
  EXPECT_TRUE(fs::is_symlink(scratch / "T.backup/system/tovikmdl"));

  // A dangling link as the output: the link moves aside, its target is never made.
  ASSERT_TRUE(linked(scratch / "nowhere/x.glb", scratch / "out.glb", false));
  EXPECT_TRUE(occupied(scratch / "out.glb"));
  const WholeWrite done = writeFileWhole(scratch / "out.glb", {'g'});
  EXPECT_FALSE(fs::exists(scratch / "nowhere"));
  EXPECT_FALSE(fs::is_symlink(scratch / "out.glb"));
  EXPECT_EQ(bytesOf(scratch / "out.glb"), "g");
  EXPECT_TRUE(fs::is_symlink(done.backup));

  // A link as the target folder: the link moves aside, the folder it names is untouched.
  ASSERT_TRUE(linked(scratch / "elsewhere", scratch / "L", true));
  EXPECT_TRUE(occupied(scratch / "L"));
  writeFolderWhole(scratch / "L", filler(kNew));
  EXPECT_EQ(treeOf(scratch / "L"), kNew);
  EXPECT_TRUE(fs::is_symlink(scratch / "L.backup"));
  EXPECT_EQ(treeOf(scratch / "elsewhere"), (Tree{{"tovikmdl.ini", "someone else's"}}));
}

}  // namespace
}  // namespace qvkit
