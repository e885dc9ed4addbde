// Every path that qvkit prints for a person uses the separator of the system it runs on, also
// when the user typed the folder with the other one: on Windows no printed path continues a
// folder such as C:\users\me\player with system/tovikmdl/...
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/qvkit/check_fixture.hpp"

namespace qvkit::testing {
namespace {

namespace fs = std::filesystem;

// On Linux a backslash is a byte of a name: nothing composed there may hold one.
constexpr char kForeign = fs::path::preferred_separator == '\\' ? '/' : '\\';

void writeSample(const fs::path& folder) {
  ASSERT_EQ(runQvkit({"sample", folder.string()}).exitCode, 0);
}

struct Case {
  const char* name;
  // Prepares the scratch folder (written as the sample or not) and gives the command line, with
  // every path in it typed with '/' as a user may type it on either system.
  std::function<std::vector<std::string>(const fs::path& folder, const std::string& typed)> setUp;
  // What the output must show, with '/' for the system's separator: so that a run that prints
  // no path at all cannot pass.
  std::vector<std::string> fragments;
};

TEST(QvkitShownPaths, EveryPrintedPathUsesTheSystemsSeparator) {
  const Case cases[] = {
      {"sample into a new folder",
       [](const fs::path&, const std::string& typed) {
         return std::vector<std::string>{"sample", typed};
       },
       {"system/tovikmdl/: ", "system/tovikmtn/: ", "system/metaltovikmtn/: ",
        "system/toviktex/: "}},
      {"sample refused over a sample",
       [](const fs::path& folder, const std::string& typed) {
         writeSample(folder);
         return std::vector<std::string>{"sample", typed};
       },
       {"system/tovikmdl/tovik_body.qv2mdl", "system/tovikmtn/Animation List.ini"}},
      {"check of the sample",
       [](const fs::path& folder, const std::string& typed) {
         writeSample(folder);
         return std::vector<std::string>{"check", typed};
       },
       {"system/tovikmdl/tovik_body.qv2mdl", "(system/tovikmdl/tovikmdl.ini)",
        "(system/tovikmtn/Animation List.ini)"}},
      {"check with a copied model and a missing motion",
       [](const fs::path& folder, const std::string& typed) {
         writeSample(folder);
         fs::copy_file(folder / "system" / "tovikmdl" / "tovik_glove_l.qv2mdl",
                       folder / "system" / "tovikmdl" / "zz_copy.qv2mdl");
         fs::remove(folder / "system" / "tovikmtn" / "walk.qvanim");
         return std::vector<std::string>{"check", typed};
       },
       {"/system/tovikmdl/zz_copy.qv2mdl: warning: ",
        "is defined by system/tovikmdl/tovik_glove_l.qv2mdl and system/tovikmdl/zz_copy.qv2mdl",
        "the motion file system/tovikmtn/walk.qvanim cannot be opened"}},
      {"check of a folder without model files",
       [](const fs::path& folder, const std::string& typed) {
         fs::create_directories(folder / "system" / "tovikmdl");
         return std::vector<std::string>{"check", typed};
       },
       {"system/tovikmdl/ holds no *.qv2mdl file"}},
      {"check of the system folder",
       [](const fs::path& folder, const std::string& typed) {
         writeSample(folder);
         return std::vector<std::string>{"check", typed + "/system"};
       },
       {"/system names system/ itself: give the folder that holds system/"}},
      {"check of a missing folder",
       [](const fs::path&, const std::string& typed) {
         return std::vector<std::string>{"check", typed + "/absent"};
       },
       {"/absent does not exist: give the plug-in folder, the one that holds system/"}},
      {"dump of a model file",
       [](const fs::path& folder, const std::string& typed) {
         writeSample(folder);
         return std::vector<std::string>{"dump", typed + "/system/tovikmdl/tovik_body.qv2mdl"};
       },
       {"Model file ", "/system/tovikmdl/tovik_body.qv2mdl\n"}},
      {"dump of a motion file",
       [](const fs::path& folder, const std::string& typed) {
         writeSample(folder);
         return std::vector<std::string>{"dump", typed + "/system/tovikmtn/walk.qvanim"};
       },
       {"Motion file ", "/system/tovikmtn/walk.qvanim\n"}},
      {"dump of a missing file",
       [](const fs::path&, const std::string& typed) {
         return std::vector<std::string>{"dump", typed + "/system/tovikmdl/absent.qv2mdl"};
       },
       {"/system/tovikmdl/absent.qv2mdl: error: the file cannot be opened"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const std::vector<std::string> arguments =
        c.setUp(scratch.path(), scratch.path().generic_string());
    if (HasFatalFailure()) return;
    const tovik::testing::ProcessResult run = runQvkit(arguments);
    ASSERT_NE(run.exitCode, -1);
    const std::string printed = run.output + run.errors;
    // Nothing the sample writes, and nothing these commands print, holds the other separator
    // but a path the program composed or was given.
    EXPECT_EQ(printed.find(kForeign), std::string::npos) << printed;
    // The folder as the user typed it is shown in the system's form.
    EXPECT_NE(printed.find(shown(scratch.path().generic_string())), std::string::npos) << printed;
    for (const std::string& fragment : c.fragments) {
      EXPECT_NE(printed.find(shown(fragment)), std::string::npos) << shown(fragment) << "\n"
                                                                  << printed;
    }
  }
}

}  // namespace
}  // namespace qvkit::testing
