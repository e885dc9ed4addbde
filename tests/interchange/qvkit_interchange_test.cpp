// qvkit import and export as programs, natively and (in the Windows build) as qvkit.exe under
// Wine: the sample out to .glb and back in twice gives the same folder byte for byte; the
// refusals keep a maker's files and report in qvkit's form.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "interchange/interchange.hpp"
#include "tests/interchange/scene_builder.hpp"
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
  // The names the scratch folder holds, sorted.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(path_)) {
      names.insert(item.path().filename().string());
    }
    return names;
  }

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

// A motion that two sections of the list play is written once: the export counts the
// animations it wrote apart from the entries they play.
TEST(QvkitInterchange, ExportCountsAnAnimationAMotionAndEveryEntry) {
  Scratch scratch;
  ASSERT_EQ(runProcess({QVKIT_PATH, "sample", scratch / "sample"}).exitCode, 0);
  {
    std::ofstream list(scratch / "sample/system/tovikmtn/Animation List.ini",
                       std::ios::binary | std::ios::app);
    list << "[20]\r\nAnimation=walk\r\nModel=0\r\nProperty=1\r\nNextAnimation=2\r\n"
            "TransitionSpeed=0.5\r\nAnimationSpeed=2\r\n";
  }
  const auto run =
      runProcess({QVKIT_PATH, "export", scratch / "sample", scratch / "sample.glb", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const nlohmann::json report = nlohmann::json::parse(run.output);
  EXPECT_EQ(report["animations"], 6);
  EXPECT_EQ(report["entries"], 7);
  const auto back = runProcess(
      {QVKIT_PATH, "import", "--json", scratch / "sample.glb", scratch / "again"});
  ASSERT_EQ(back.exitCode, 0) << back.errors;
  const nlohmann::json imported = nlohmann::json::parse(back.output);
  std::set<int> walks;
  for (const auto& animation : imported["animations"]) {
    if (animation["motion"] == "walk") walks.insert(animation["entry"].get<int>());
  }
  EXPECT_EQ(walks, (std::set<int>{1, 20}));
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

// --force gives exactly the import's files: nothing of the old folder stays beside them (a stale
// model file would redefine labels), and the old folder, hand edits and all, is kept whole.
TEST(QvkitInterchange, ForceReplacesTheWholeFolderAndKeepsTheOldOneAsABackup) {
  Scratch scratch;
  ASSERT_EQ(runProcess({QVKIT_PATH, "sample", scratch / "S"}).exitCode, 0);
  ASSERT_EQ(runProcess({QVKIT_PATH, "export", scratch / "S", scratch / "s.glb"}).exitCode, 0);
  {
    std::ofstream(scratch / "S/system/metaltovikmtn/Animation List.ini", std::ios::app)
        << "; my metal edits\n";
    std::ofstream(scratch / "S/notes.txt") << "the maker's notes";
  }
  const auto old = filesOf(scratch / "S");
  ASSERT_EQ(runProcess({QVKIT_PATH, "import", scratch / "s.glb", scratch / "fresh"}).exitCode, 0);

  const auto forced =
      runProcess({QVKIT_PATH, "import", scratch / "s.glb", scratch / "S", "--force"});
  ASSERT_EQ(forced.exitCode, 0) << forced.errors;
  EXPECT_NE(forced.output.find("S.backup"), std::string::npos) << forced.output;
  EXPECT_EQ(filesOf(scratch / "S"), filesOf(scratch / "fresh"));
  EXPECT_EQ(filesOf(scratch / "S.backup"), old);
  const auto check = runProcess({QVKIT_PATH, "check", "--strict", scratch / "S"});
  EXPECT_EQ(check.exitCode, 0) << check.errors;

  // Again: the next free backup name, in the JSON report too; sample --force the same way.
  const auto json =
      runProcess({QVKIT_PATH, "import", "--json", scratch / "s.glb", scratch / "S", "--force"});
  ASSERT_EQ(json.exitCode, 0) << json.errors;
  EXPECT_EQ(nlohmann::json::parse(json.output)["backup"], scratch / "S.backup-2");
  const auto sample = runProcess({QVKIT_PATH, "sample", scratch / "S", "--force"});
  ASSERT_EQ(sample.exitCode, 0) << sample.errors;
  EXPECT_NE(sample.output.find("S.backup-3"), std::string::npos) << sample.output;
  EXPECT_EQ(filesOf(scratch / "S.backup-3"), filesOf(scratch / "fresh"));
  EXPECT_EQ(scratch.entries(),
            (std::set<std::string>{"S", "S.backup", "S.backup-2", "S.backup-3", "fresh", "s.glb"}));
}

TEST(QvkitInterchange, ExportKeepsItsSourceAndTheFileItReplaces) {
  Scratch scratch;
  ASSERT_EQ(runProcess({QVKIT_PATH, "sample", scratch / "S"}).exitCode, 0);
  const auto source = filesOf(scratch / "S");
  const std::string models = scratch / "S/system/tovikmdl/";
  const std::string motion = scratch / "S/system/tovikmtn/walk.qvanim";
  const std::vector<std::vector<std::string>> intoSource = {
      {"export", scratch / "S", models + "tovik_shield.qv2mdl", "--force"},
      {"export", scratch / "S", models + "new.qv2mdl", "--force"},  // would be read as a model
      {"export", scratch / "S", scratch / "S/../S/x.glb"},
      {"export", models + "tovik_body.qv2mdl", "--motion", motion, motion, "--force"},
  };
  for (std::vector<std::string> arguments : intoSource) {
    arguments.insert(arguments.begin(), QVKIT_PATH);
    const auto run = runProcess(arguments);
    EXPECT_EQ(run.exitCode, 1) << arguments[3];
    EXPECT_NE(run.errors.find("[output-in-source]"), std::string::npos) << run.errors;
  }
  EXPECT_EQ(filesOf(scratch / "S"), source);

  ASSERT_EQ(runProcess({QVKIT_PATH, "export", scratch / "S", scratch / "s.glb"}).exitCode, 0);
  const std::string first = contents(scratch / "s.glb");
  std::ofstream(scratch / "S/system/tovikmtn/Animation List.ini", std::ios::app) << "[7]\n";
  const auto forced =
      runProcess({QVKIT_PATH, "export", scratch / "S", scratch / "s.glb", "--force", "--json"});
  ASSERT_EQ(forced.exitCode, 0) << forced.errors;
  EXPECT_EQ(nlohmann::json::parse(forced.output)["backup"], scratch / "s.glb.backup");
  EXPECT_EQ(contents(scratch / "s.glb.backup"), first);
  EXPECT_EQ(contents(scratch / "s.glb").substr(0, 4), "glTF");

  // Names Windows takes for devices are refused as the output and as a folder.
  const auto device = runProcess({QVKIT_PATH, "export", scratch / "S", scratch / "nul.glb"});
  EXPECT_EQ(device.exitCode, 1);
  EXPECT_NE(device.errors.find("[device-name]"), std::string::npos) << device.errors;
  const auto folder = runProcess({QVKIT_PATH, "import", scratch / "s.glb", scratch / "Com1"});
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_NE(folder.errors.find("[device-name]"), std::string::npos) << folder.errors;
  EXPECT_EQ(runProcess({QVKIT_PATH, "sample", scratch / "lpt3"}).exitCode, 1);
  EXPECT_EQ(scratch.entries(), (std::set<std::string>{"S", "s.glb", "s.glb.backup"}));

  // A dangling link as the output is an existing output; with --force it is moved aside, and
  // the file it points at is never made.
  std::error_code error;
  std::filesystem::create_symlink(scratch / "nowhere/x.glb", scratch / "link.glb", error);
  if (!error) {
    EXPECT_EQ(runProcess({QVKIT_PATH, "export", scratch / "S", scratch / "link.glb"}).exitCode, 1);
    EXPECT_EQ(
        runProcess({QVKIT_PATH, "export", scratch / "S", scratch / "link.glb", "--force"}).exitCode,
        0);
    EXPECT_FALSE(std::filesystem::exists(scratch / "nowhere"));
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "link.glb.backup"));
  }
}

// The export reads a folder as the plug-in does, whatever the letter case of its names.
TEST(QvkitInterchange, ExportFindsFilesAsThePluginDoes) {
  Scratch scratch;
  ASSERT_EQ(runProcess({QVKIT_PATH, "sample", scratch / "S"}).exitCode, 0);
  const auto plain = runProcess({QVKIT_PATH, "export", "--json", scratch / "S", scratch / "a.glb"});
  ASSERT_EQ(plain.exitCode, 0) << plain.errors;
  std::filesystem::rename(scratch / "S/system/tovikmdl/tovik_shield.qv2mdl",
                          scratch / "S/system/tovikmdl/TOVIK_SHIELD.QV2MDL");
  std::filesystem::rename(scratch / "S/system/tovikmtn/Animation List.ini",
                          scratch / "S/system/tovikmtn/ANIMATION LIST.INI");
  std::filesystem::rename(scratch / "S/system", scratch / "S/System");
  const auto upper = runProcess({QVKIT_PATH, "export", "--json", scratch / "S", scratch / "b.glb"});
  ASSERT_EQ(upper.exitCode, 0) << upper.errors;
  const nlohmann::json before = nlohmann::json::parse(plain.output);
  const nlohmann::json after = nlohmann::json::parse(upper.output);
  EXPECT_EQ(after["models"], before["models"]);
  EXPECT_EQ(after["animations"], before["animations"]);
  EXPECT_EQ(after["bytes"], before["bytes"]);
}

// Whether `line` is one finding of qvkit's form: "...scene.glb: SEVERITY: message [code]".
bool isFindingLine(const std::string& line) {
  const std::size_t at = line.find("scene.glb: ");
  if (at == std::string::npos) return false;
  const std::string rest = line.substr(at + 11);
  if (rest.rfind("error: ", 0) != 0 && rest.rfind("warning: ", 0) != 0 &&
      rest.rfind("note: ", 0) != 0) {
    return false;
  }
  const std::size_t open = line.rfind(" [");
  if (open == std::string::npos || line.back() != ']' || open + 3 >= line.size()) return false;
  for (const char c : line.substr(open + 2, line.size() - open - 3)) {
    if (!std::islower(static_cast<unsigned char>(c)) &&
        !std::isdigit(static_cast<unsigned char>(c)) && c != '-') {
      return false;
    }
  }
  return true;
}

// Names reach the messages with their control bytes escaped, as check's do: none is written to
// the terminal raw, and a line feed cannot forge a line of its own.
TEST(QvkitInterchange, ImportEscapesControlBytesInEveryMessage) {
  Scratch scratch;
  const std::string forged = "x\nscene.glb: error: forged [x]";
  tovik::interchange::testing::SceneBuilder renamed;
  const int root = renamed.node("root\x1b[31m\a");
  renamed.node(forged, root, renamed.triangle());
  renamed.node("cr\rret", root, renamed.triangle());
  tovik::interchange::testing::SceneBuilder looped;
  const int top = looped.node("top\x1b]0;title\a" + forged);
  looped.node("loop", top, looped.triangle());
  looped.at(1).children.push_back(top);
  for (auto* scene : {&renamed, &looped}) {
    const std::vector<uint8_t> bytes = tovik::interchange::glbBytes(scene->document);
    const std::string file = scratch / "scene.glb";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    auto run = runProcess({QVKIT_PATH, "import", file, scratch / "out", "--force"});
    // Windows ends each line with CR LF; only a CR elsewhere would be raw.
    for (std::size_t at; (at = run.errors.find("\r\n")) != std::string::npos;) {
      run.errors.erase(at, 1);
    }
    const std::string code = scene == &renamed ? "[labels-renamed]" : "[node-loop]";
    EXPECT_NE(run.errors.find(code), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("\\x1b"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("\\x07"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("x\\nscene.glb: error: forged"), std::string::npos) << run.errors;
    for (const char raw : {'\x1b', '\a', '\r'}) {
      EXPECT_EQ(run.errors.find(raw), std::string::npos) << static_cast<int>(raw);
    }
    // Every line is one finding of qvkit's form, and none is forged.
    std::istringstream lines(run.errors);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(isFindingLine(line)) << line;
      EXPECT_FALSE(line.size() >= 3 && line.compare(line.size() - 3, 3, "[x]") == 0) << line;
    }
  }
}

}  // namespace
