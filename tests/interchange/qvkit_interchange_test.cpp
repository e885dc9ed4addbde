// qvkit import and export as programs, natively and (in the Windows build) as qvkit.exe under
// Wine: the sample out to .glb and back in twice gives the same folder byte for byte; the
// refusals keep a maker's files and report in qvkit's form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/tools/run_process.hpp"

namespace {

using tovik::testing::runProcess;

class Scratch {
 public:
  Scratch()
      : path_(std::filesystem::temp_directory_path() /
              ("tovik-qvkit-gltf-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string contents(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Every file below `folder`, by relative path.
std::map<std::string, std::string> filesOf(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) {
      files[std::filesystem::relative(item.path(), folder).generic_string()] =
          contents(item.path());
    }
  }
  return files;
}

TEST(QvkitInterchange, SampleRoundTripIsByteForByteAfterTheFirstRound) {
  Scratch scratch;
  ASSERT_EQ(runProcess({QVKIT_PATH, "sample", scratch / "sample"}).exitCode, 0);
  ASSERT_EQ(runProcess({QVKIT_PATH, "export", scratch / "sample", scratch / "one.glb"}).exitCode,
            0);
  const auto first = runProcess({QVKIT_PATH, "import", scratch / "one.glb", scratch / "a"});
  ASSERT_EQ(first.exitCode, 0) << first.errors;
  ASSERT_EQ(runProcess({QVKIT_PATH, "export", scratch / "a", scratch / "two.glb"}).exitCode, 0);
  ASSERT_EQ(runProcess({QVKIT_PATH, "import", scratch / "two.glb", scratch / "b"}).exitCode, 0);
  const auto a = filesOf(scratch / "a");
  const auto b = filesOf(scratch / "b");
  EXPECT_GE(a.size(), 10u);
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, bytes] : a) {
    ASSERT_TRUE(b.count(name)) << name;
    EXPECT_TRUE(bytes == b.at(name)) << name << " differs";
  }
  EXPECT_EQ(contents(scratch / "one.glb").substr(0, 4), "glTF");
  // The import passes the plug-in's own start-up without a finding.
  const auto check = runProcess({QVKIT_PATH, "check", "--strict", scratch / "a"});
  EXPECT_EQ(check.exitCode, 0) << check.errors;
}

TEST(QvkitInterchange, RefusalsKeepFilesAndSayWhy) {
  Scratch scratch;
  ASSERT_EQ(runProcess({QVKIT_PATH, "sample", scratch / "sample"}).exitCode, 0);
  ASSERT_EQ(runProcess({QVKIT_PATH, "export", scratch / "sample", scratch / "s.glb"}).exitCode, 0);
  // An existing output is kept without --force.
  const std::string before = contents(scratch / "s.glb");
  const auto again = runProcess({QVKIT_PATH, "export", scratch / "sample", scratch / "s.glb"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.errors.find("[output-exists]"), std::string::npos) << again.errors;
  EXPECT_EQ(contents(scratch / "s.glb"), before);
  EXPECT_EQ(
      runProcess({QVKIT_PATH, "export", "--force", scratch / "sample", scratch / "s.glb"}).exitCode,
      0);
  // A folder holding files is refused; --force writes into it.
  const auto full = runProcess({QVKIT_PATH, "import", scratch / "s.glb", scratch / "sample"});
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.errors.find("error: "), std::string::npos);
  EXPECT_NE(full.errors.find("[folder-not-empty]"), std::string::npos) << full.errors;
  // A file that is not glTF: refused in qvkit's form, also in JSON.
  { std::ofstream(scratch / "bad.gltf") << "{\"asset\": {\"version\": \"1.0\"}}"; }
  const auto old =
      runProcess({QVKIT_PATH, "import", "--json", scratch / "bad.gltf", scratch / "x"});
  EXPECT_EQ(old.exitCode, 1);
  EXPECT_NE(old.errors.find("bad.gltf: error: "), std::string::npos) << old.errors;
  EXPECT_NE(old.errors.find("[gltf-version]"), std::string::npos) << old.errors;
  const nlohmann::json report = nlohmann::json::parse(old.output);
  EXPECT_EQ(report["format"], "qvkit-import");
  EXPECT_EQ(report["version"], 1);
  EXPECT_EQ(report["written"], false);
  ASSERT_FALSE(report["findings"].empty());
  EXPECT_EQ(report["findings"][0]["code"], "gltf-version");
  EXPECT_FALSE(std::filesystem::exists(scratch / "x"));
  // Usage errors.
  EXPECT_EQ(runProcess({QVKIT_PATH, "import", scratch / "s.glb"}).exitCode, 2);
  EXPECT_EQ(runProcess({QVKIT_PATH, "export", scratch / "sample"}).exitCode, 2);
  EXPECT_EQ(runProcess({QVKIT_PATH, "import", "--help"}).exitCode, 0);
}

TEST(QvkitInterchange, ExportsSingleFilesWithTheirMotions) {
  Scratch scratch;
  ASSERT_EQ(runProcess({QVKIT_PATH, "sample", scratch / "sample"}).exitCode, 0);
  const std::string models = scratch / "sample/system/tovikmdl/";
  const std::string motions = scratch / "sample/system/tovikmtn/";
  const auto run = runProcess({QVKIT_PATH, "export", models + "tovik_body.qv2mdl", "--motion",
                               motions + "walk.qvanim", "--motion", motions + "run.qvanim",
                               scratch / "body.glb", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const nlohmann::json report = nlohmann::json::parse(run.output);
  EXPECT_EQ(report["format"], "qvkit-export");
  EXPECT_EQ(report["models"], 1);
  EXPECT_EQ(report["animations"], 2);
  const auto back =
      runProcess({QVKIT_PATH, "import", "--json", scratch / "body.glb", scratch / "c"});
  ASSERT_EQ(back.exitCode, 0) << back.errors;
  const nlohmann::json imported = nlohmann::json::parse(back.output);
  ASSERT_EQ(imported["animations"].size(), 2u);
  EXPECT_EQ(imported["animations"][0]["motion"], "walk");
  EXPECT_EQ(imported["animations"][0]["frames"], 8);
  EXPECT_EQ(imported["animations"][1]["motion"], "run");
  EXPECT_EQ(imported["animations"][1]["frames"], 4);
}

// The options: a map file (over the defaults by name), --scale, --no-metal.
TEST(QvkitInterchange, ImportOptionsReachTheFolder) {
  Scratch scratch;
  {
    std::ofstream(scratch / "map.json")
        << R"({"format": 1, "nodes": {"tail.001": {"slot": 26, "label": "tail_tip"}},
               "animations": {"Walk": {"entry": 5, "animationSpeed": 0.5}}})";
  }
  const auto run =
      runProcess({QVKIT_PATH, "import", TOVIK_INTERCHANGE_FIXTURES "/rig.gltf", scratch / "out",
                  "--map", scratch / "map.json", "--scale", "2", "--no-metal", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const nlohmann::json report = nlohmann::json::parse(run.output);
  EXPECT_EQ(report["written"], true);
  EXPECT_EQ(report["scale"], 2.0);
  EXPECT_EQ(report["slots"]["26"], "tail_tip");
  EXPECT_EQ(report["slots"]["21"], "tail");
  bool walk = false;
  for (const auto& animation : report["animations"]) {
    if (animation["motion"] == "Walk") {
      walk = true;
      EXPECT_EQ(animation["entry"], 5);
      EXPECT_EQ(animation["animationSpeed"], 0.5);
    }
  }
  EXPECT_TRUE(walk);
  EXPECT_TRUE(std::filesystem::exists(scratch / "out/system/tovikmtn/Animation List.ini"));
  EXPECT_FALSE(std::filesystem::exists(scratch / "out/system/metaltovikmtn/Animation List.ini"));
  EXPECT_NE(contents(scratch / "out/system/tovikmtn/Animation List.ini").find("[5]"),
            std::string::npos);
  // A map file that is not one: refused before anything is read or written.
  { std::ofstream(scratch / "bad.json") << R"({"format": 7})"; }
  const auto bad = runProcess({QVKIT_PATH, "import", TOVIK_INTERCHANGE_FIXTURES "/rig.gltf",
                               scratch / "other", "--map", scratch / "bad.json"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.errors.find("[map-file]"), std::string::npos) << bad.errors;
  EXPECT_FALSE(std::filesystem::exists(scratch / "other"));
}

}  // namespace
