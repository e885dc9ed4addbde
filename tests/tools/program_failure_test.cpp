// The programs say why they cannot start on what they were given, on standard error in the
// FILE: error: form, and exit with a failure status; standard output never mistakes the input
// for something it is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/run_process.hpp"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

// Holds a fresh folder for one test: the constructor makes it on disk, and the destructor deletes
// it with its contents, also when an assertion leaves the test early.
class TemporaryFolder {
 public:
  // The random number in the name keeps test processes that run at the same time out of each
  // other's folder.
  TemporaryFolder()
      : path_(fs::temp_directory_path() /
              ("tovik-program-failure-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~TemporaryFolder() {
    // The overload with an error code reports a failed delete without throwing; an exception
    // leaving a destructor would end the whole test program.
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
  // Nothing is written into the folder, so both absent names are sure to be missing, and the third
  // case opens the folder itself.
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
    // A headline for either file kind, or an offset into the file, would mean that dump spoke of
    // contents it could not have read.
    EXPECT_EQ(run.output.find("Model file"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Motion file"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("offset 0x0"), std::string::npos) << run.output;
  }
}

TEST(ProgramFailures, RefhostSaysOnStandardErrorThatItCannotLoadTheLibrary) {
  TemporaryFolder folder;
  const std::string library = (folder.path() / "absent-plugin.library").string();
  struct Case {
    const char* mode;
    std::vector<std::string> extraArguments;
    bool loadReportOnOutput;  // the report mode's stdout is a report for reading
  };
  const Case cases[] = {
      {"report", {}, true},
      {"scenario", {"--scenario", SCENARIO_FILE}, false},
      {"scenario with a trace",
       {"--scenario", SCENARIO_FILE, "--trace", (folder.path() / "trace.json").string()},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::vector<std::string> arguments = {REFHOST_PROGRAM, library, folder.path().string()};
    arguments.insert(arguments.end(), c.extraArguments.begin(), c.extraArguments.end());
    const ProcessResult run = runProcess(arguments);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find(library + ": error: cannot load the library: "), std::string::npos)
        << run.errors;
    // Compares two truths, so it checks both ways: report mode must print "loaded: no", and the
    // scenario modes must leave it out.
    EXPECT_EQ(run.output.find("loaded: no") != std::string::npos, c.loadReportOnOutput)
        << run.output;
  }
}

}  // namespace
}  // namespace tovik::testing
