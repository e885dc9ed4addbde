// qvkit as a Windows user meets it: folders whose names hold spaces and letters beyond ASCII
// (C:\Users\José\...), and a folder dropped on the program alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/paths.hpp"
#include "tests/tools/qvkit/check_fixture.hpp"
#include "tools/qvkit/commands.hpp"

namespace qvkit::testing {
namespace {

namespace fs = std::filesystem;
using tovik::os::pathOf;
using tovik::os::textOf;

TEST(QvkitPrograms, ALoneFolderIsCheckedAsADropGivesIt) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / "dropped";
  ASSERT_EQ(runQvkit({"sample", folder.string()}).exitCode, kExitOk);
  const auto dropped = runQvkit({folder.string()});
  const auto checked = runQvkit({"check", folder.string()});
  EXPECT_EQ(dropped.exitCode, kExitOk);
  EXPECT_EQ(dropped.output, checked.output);
  EXPECT_EQ(dropped.errors, checked.errors);
  EXPECT_NE(dropped.output.find("dropped"), std::string::npos) << dropped.output;
  // A lone word that names no folder is still a command that does not exist.
  const auto unknown = runQvkit({(scratch.path() / "absent").string()});
  EXPECT_EQ(unknown.exitCode, kExitUsage);
  EXPECT_NE(unknown.errors.find("unknown command"), std::string::npos) << unknown.errors;
}

// Every command on folders named beyond ASCII: one letter in the ANSI code page, one outside it.
TEST(QvkitPrograms, EveryCommandTakesAndShowsPathsBeyondAscii) {
  ScratchFolder scratch;
  const fs::path base = scratch.path() / pathOf("Jos\xc3\xa9 \xd0\x96");
  const fs::path sample = base / pathOf("my char \xc3\xa9");
  ASSERT_EQ(runQvkit({"sample", textOf(sample)}).exitCode, kExitOk);

  const auto checked = runQvkit({"check", "--json", "--strict", textOf(sample)});
  ASSERT_EQ(checked.exitCode, kExitOk) << checked.errors;
  const nlohmann::json report = nlohmann::json::parse(checked.output, nullptr, false);
  ASSERT_TRUE(report.is_object()) << checked.output;
  EXPECT_EQ(report["folder"], textOf(sample));
  EXPECT_EQ(report["outcome"], "completed");
  EXPECT_TRUE(report["problems"].empty()) << report["problems"].dump();
  // The text report names the folder in UTF-8, not as escaped bytes.
  const auto text = runQvkit({"check", textOf(sample)});
  EXPECT_NE(text.output.find("my char \xc3\xa9"), std::string::npos) << text.output;
  EXPECT_EQ(text.output.find("\\x"), std::string::npos) << text.output;

  const fs::path model = sample / "system" / "tovikmdl" / "tovik_body.qv2mdl";
  const auto dumped = runQvkit({"dump", "--json", textOf(model)});
  EXPECT_EQ(dumped.exitCode, kExitOk) << dumped.errors;

  const fs::path glb = base / pathOf("\xc3\xa9t\xc3\xa9.glb");
  const auto exported = runQvkit({"export", textOf(sample), textOf(glb)});
  ASSERT_EQ(exported.exitCode, kExitOk) << exported.errors;
  EXPECT_GT(fs::file_size(glb), 0u);

  const fs::path imported = base / pathOf("imported \xd0\x96");
  const auto import = runQvkit({"import", textOf(glb), textOf(imported)});
  ASSERT_EQ(import.exitCode, kExitOk) << import.errors;
  EXPECT_EQ(runQvkit({"check", "--strict", textOf(imported)}).exitCode, kExitOk);

  // A folder given with the trailing backslash the Windows command line turns into a quote
  // arrives repaired there; here the path with its separator is what it stands for.
  const auto slashed =
      runQvkit({"check", textOf(sample) + static_cast<char>(fs::path::preferred_separator)});
  EXPECT_EQ(slashed.exitCode, kExitOk) << slashed.errors;
}

std::string base64Decoded(const std::string& text) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = letters.find(c);
    if (value == std::string::npos) continue;  // '=' and line ends
    bits = bits << 6 | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return bytes;
}

// A .gltf whose buffer is a file beside it, both named beyond ASCII, in a folder so named.
TEST(QvkitPrograms, ImportReadsAScenesOwnFilesBeyondAscii) {
  std::ifstream in(TOVIK_INTERCHANGE_FIXTURES "/rig.gltf", std::ios::binary);
  nlohmann::json scene = nlohmann::json::parse(in);
  std::string& uri = scene["buffers"][0]["uri"].get_ref<std::string&>();
  const std::string buffer = base64Decoded(uri.substr(uri.find(',') + 1));
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / pathOf("sc\xc3\xa8nes \xd0\x96");
  fs::create_directories(folder);
  std::ofstream(folder / pathOf("tampon \xc3\xa9.bin"), std::ios::binary) << buffer;
  uri = "tampon \xc3\xa9.bin";
  const fs::path file = folder / pathOf("sc\xc3\xa8ne.gltf");
  std::ofstream(file, std::ios::binary) << scene.dump();

  const auto run = runQvkit({"import", textOf(file), textOf(folder / pathOf("out \xc3\xa9"))});
  EXPECT_EQ(run.exitCode, kExitOk) << run.errors;
  EXPECT_TRUE(fs::exists(folder / pathOf("out \xc3\xa9") / "system" / "tovikmdl"));
}

}  // namespace
}  // namespace qvkit::testing
