// The programs say why they cannot start on what they were given, on standard error in the
// FILE: error: form, and exit with a failure status; standard output never mistakes the input
// for something it is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/tools/run_process.hpp"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

class TemporaryFolder {
 public:
  TemporaryFolder()
      : path_(fs::temp_directory_path() /
              ("tovik-program-failure-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ProgramFailures, DumpSaysWhyAFileCannotBeOpened) {
  TemporaryFolder folder;
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {(folder.path() / "absent.qv2mdl").string(), "there is no such file"},
      {(folder.path() / "absent.qvanim").string(), "there is no such file"},
      {folder.path().string(), "it is a folder, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ProcessResult run = runProcess({QVKIT_PATH, "dump", c.path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find(c.path + ": error: the file cannot be opened: " + c.why),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(run.output.find("Model file"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Motion file"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("offset 0x0"), std::string::npos) << run.output;
  }
}

TEST(ProgramFailures, RefhostSaysOnStandardErrorThatItCannotLoadTheLibrary) {
  TemporaryFolder folder;
  const std::string library = (folder.path() / "absent-plugin.library").string();
  const ProcessResult run = runProcess({REFHOST_PROGRAM, library, folder.path().string()});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.errors.find(library + ": error: cannot load the library"), std::string::npos)
      << run.errors;
}

}  // namespace
}  // namespace tovik::testing
