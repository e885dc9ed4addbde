// qvkit check, run as its own process on folders written by the authoring writers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "authoring/file_corruptor.hpp"
#include "authoring/model_file_writer.hpp"
#include "authoring/sample_character.hpp"
#include "tests/tools/qvkit/check_fixture.hpp"
#include "tools/qvkit/commands.hpp"

namespace qvkit::testing {
namespace {

using nlohmann::json;
using tovik::authoring::IniSection;
using tovik::authoring::PluginFolder;
using tovik::authoring::SampleCharacter;
using tovik::authoring::sampleCharacter;

// Gives the report's form of a place in a file. A braced list of pairs that each start with a
// string becomes a JSON object, not an array, so the result compares equal to the report's
// {"file", "offset"} members.
json location(const std::string& file, uint32_t offset) {
  return {{"file", file}, {"offset", offset}};
}

// Reported file names are relative to the plug-in folder and keep '/' on all systems, so expected
// names are built here without shown().
std::string modelFile(const std::string& name) { return "system/tovikmdl/" + name; }

// A model file of one node with a box model, labelled on the node and on its chunk model.
tovik::authoring::NamedFile oneNodeFile(const std::string& name, const std::string& nodeLabel,
                                        const std::string& modelLabel = "") {
  // The order of the steps counts: the chunk model's handle goes into the node before the node is
  // added, and file.root has to be set before the label that targets it. The file holds a single
  // chunk model, so index 0 names it for the second label.
  tovik::authoring::ModelFile file;
  tovik::authoring::Node node;
  node.model = file.addChunkModel(std::vector<tovik::authoring::Vertex>(3));
  file.root = file.addNode(node);
  file.label(nodeLabel, tovik::authoring::Target::node(file.root));
  if (!modelLabel.empty()) file.label(modelLabel, tovik::authoring::Target::chunkModel(0));
  return {name, tovik::authoring::writeModelFile(file).bytes};
}

// Collects the kinds as a set, so two problems of one kind count once and their order is lost.
// Needs a parsed report that has "problems": a const lookup in nlohmann::json does not add or
// tolerate a missing key, which is why callers test is_discarded() first.
std::set<std::string> problemKinds(const json& report) {
  std::set<std::string> kinds;
  for (const json& problem : report["problems"]) kinds.insert(problem["kind"].get<std::string>());
  return kinds;
}

// The expectations come from the SampleCharacter itself (labels, slots, node offsets, motions), so
// most changes of the sample carry over. The report is checked in the order of the start-up: model
// files, labels and slots, then both animation tables.
TEST(QvkitCheck, SampleFolderReportsWhatTheStartUpBuilt) {
  const SampleCharacter sample = sampleCharacter();
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, sample.folder);
  // The parse runs with exceptions off and marks bad input as discarded instead of throwing. The
  // ASSERT leaves the test here, before the lookups below touch a value without members.
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  const json& report = run.report;
  EXPECT_EQ(run.exitCode, kExitOk);
  EXPECT_EQ(report["outcome"], "completed");
  EXPECT_TRUE(report["error"].is_null());
  EXPECT_EQ(report["problems"], json::array()) << report["problems"].dump();

  std::set<std::string> files;
  for (const json& model : report["models"]) {
    files.insert(model["file"].get<std::string>());
    EXPECT_EQ(model["format"], 2);
    EXPECT_TRUE(model["problem"].is_null());
  }
  // Compared as sets because the order in which the folder is scanned is left open.
  std::set<std::string> expected;
  for (const std::string& name : sample.modelFiles) expected.insert(modelFile(name));
  EXPECT_EQ(files, expected);

  // Every slot line found its node, at the offset the writer put it.
  for (const auto& [label, slot] : sample.slotOfLabel) {
    const std::string file = sample.fileOfLabel.at(label);
    // Body nodes are looked up by the label without its prefix: in "tovik_hand_l" the first '_' is
    // at 5, so substr(6) gives "hand_l". A label without '_' would be used whole, since npos + 1
    // is 0. The other files hold their node at 16, directly behind the 16-byte header.
    const uint32_t offset =
        file == sample.bodyFile ? sample.bodyNodeOffsets.at(label.substr(label.find('_') + 1)) : 16;
    const json& labelled = report["labels"][label];
    EXPECT_EQ(labelled["file"], modelFile(file)) << label;
    EXPECT_EQ(labelled["offset"], offset) << label;
    EXPECT_EQ(labelled["overrides"], json::array());
    // Object equality covers the full member set, so a slot that reports anything besides file,
    // offset and label fails too.
    json node = location(modelFile(file), offset);
    node["label"] = label;
    EXPECT_EQ(report["slots"][std::to_string(slot)], node) << label;
  }
  // The loop proves that the expected slots are there; the equal count proves that there are no
  // others.
  EXPECT_EQ(report["slots"].size(), sample.slotOfLabel.size());

  for (const char* name : {"standard", "metal"}) {
    const json& table = report["tables"][name];
    // An ASSERT, since the lookups below index the array without a bounds check.
    ASSERT_EQ(table.size(), 147u) << name;
    const auto& listed = std::string(name) == "standard" ? sample.standard : sample.metal;
    // Remembers which entries have a section of their own; the second loop takes the rest as
    // copies.
    std::set<int> sections;
    for (const auto& animation : listed) {
      sections.insert(animation.index);
      const json& entry = table[static_cast<std::size_t>(animation.index)];
      EXPECT_EQ(entry["source"], "section");
      EXPECT_EQ(entry["action"], animation.index);
      EXPECT_EQ(entry["slot"], 0);
      EXPECT_EQ(entry["object"], location(modelFile(sample.bodyFile), 16));
      EXPECT_EQ(entry["motion"]["file"],
                std::string(std::string(name) == "standard" ? "system/tovikmtn/"
                                                            : "system/metaltovikmtn/") +
                    animation.motionFile);
      EXPECT_EQ(entry["motion"]["loaded"], true);
      // A motion has one part per body node, and the entry repeats that count. A mismatch here
      // means that the sample's motions and its body tree have drifted apart.
      EXPECT_EQ(entry["motion"]["partCount"], sample.bodyNodes.size());
      EXPECT_EQ(entry["motion"]["frameCount"], animation.frameCount);
      EXPECT_EQ(entry["partCount"], sample.bodyNodes.size());
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (sections.count(static_cast<int>(i))) continue;
      // An absent section copies entry 0 and shares its Action and motion.
      EXPECT_EQ(table[i]["source"], "copy") << name << " " << i;
      EXPECT_EQ(table[i]["action"], 0) << name << " " << i;
      EXPECT_EQ(table[i]["motion"], table[0]["motion"]) << name << " " << i;
      EXPECT_EQ(table[i]["transitionSpeed"], table[0]["transitionSpeed"]);
    }
  }
  // The spin plays once ("Property" 1, stored as written); the speeds read back as the list's
  // floats.
  const json& spin = report["tables"]["standard"][14];
  EXPECT_EQ(spin["property"], 1);
  // 0.125 is a power of two, so float and double hold it exactly and plain equality works.
  EXPECT_EQ(report["tables"]["standard"][2]["transitionSpeed"].get<double>(), 0.125);
}

// Writes five hard floats into sections 40 to 44, runs the check and compares the parsed numbers
// bit by bit with what went in.
TEST(QvkitCheck, SpeedsPrintAsTextThatReadsBackToTheSameFloat) {
  // 0.1 and 1/3 have no exact binary form, 3.4028235e38 is the largest finite float, 1e-45 rounds
  // to the smallest positive one, and -7.25 is exact but negative.
  const float speeds[] = {0.1f, 1.0f / 3.0f, 3.4028235e38f, 1e-45f, -7.25f};
  PluginFolder description = sampleCharacter().folder;
  auto& sections = description.standard.animationList->sections;
  for (std::size_t i = 0; i < std::size(speeds); ++i) {
    tovik::authoring::AnimationSpec spec;
    spec.index = 40 + static_cast<int>(i);
    spec.animation = "idle";
    spec.transitionSpeed = speeds[i];
    // The negated value goes through the second speed field, so both signs of the five numbers are
    // covered.
    spec.animationSpeed = -speeds[i];
    sections.push_back(tovik::authoring::animationSection(spec));
  }
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description);
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  for (std::size_t i = 0; i < std::size(speeds); ++i) {
    const json& entry = run.report["tables"]["standard"][40 + i];
    // JSON numbers parse as double. Narrowing to float has to give back the very same float, or
    // the printed text carried too few digits.
    const float transition = static_cast<float>(entry["transitionSpeed"].get<double>());
    const float animation = static_cast<float>(entry["animationSpeed"].get<double>());
    // memcmp compares the bits, which is stricter than ==.
    EXPECT_EQ(std::memcmp(&transition, &speeds[i], sizeof(float)), 0) << entry.dump();
    const float negated = -speeds[i];
    EXPECT_EQ(std::memcmp(&animation, &negated, sizeof(float)), 0) << entry.dump();
  }
  // Asks for the shortest text: 0.1f widened to double would print as 0.10000000149011612. The
  // comma shows that no digits follow.
  EXPECT_NE(run.output.find("\"transitionSpeed\": 0.1,"), std::string::npos);
}

// Each case breaks a new copy of the sample in one way and lists the complete set of problem kinds
// it may cause. The run still has to complete with exit code 0, because these problems do not stop
// the start-up.
TEST(QvkitCheck, BrokenFoldersNameTheProblem) {
  struct Case {
    const char* name;
    std::function<void(PluginFolder&)> breakFolder;
    // Compared for equality: a kind that is missing and a kind that is not listed here both fail
    // the case.
    std::set<std::string> problems;
    std::function<void(const json&)> expect;
  };
  const Case cases[] = {
      {"no slot file",
       [](PluginFolder& f) { f.slotIni.reset(); },
       {"slot file missing"},
       [](const json& r) {
         // A slot file that is absent is still reported as an object with "opened" false; the
         // value is null when the start-up did not come as far as the slot file, as in the test
         // without model files.
         EXPECT_EQ(r["slotFile"]["opened"], false);
         EXPECT_EQ(r["slotLines"], json::array());
         // Only the tables' look-up of slot 0 made an entry, without a node.
         EXPECT_EQ(r["slots"], (json{{"0", nullptr}}));
         EXPECT_TRUE(r["tables"]["standard"][0]["object"].is_null());
         EXPECT_EQ(r["tables"]["metal"][1]["source"], "section");
       }},
      {"label no model defines",
       [](PluginFolder& f) {
         f.slotIni->rootEntries.push_back({"7", "ghost"});
       },
       {"label undefined"},
       [](const json& r) {
         // The slot exists with a null node, while the unknown label adds nothing to "labels".
         EXPECT_TRUE(r["slots"]["7"].is_null());
         EXPECT_FALSE(r["labels"].contains("ghost"));
       }},
      {"label on a model, not a node",
       [](PluginFolder& f) {
         f.modelFiles.push_back(oneNodeFile("shape.qv2mdl", "shape_node", "shape_model"));
         f.slotIni->rootEntries.push_back({"30", "shape_model"});
       },
       {"label not a node"},
       [](const json& r) {
         EXPECT_EQ(r["labels"]["shape_model"]["node"], false);
         EXPECT_EQ(r["labels"]["shape_node"]["node"], true);
         // The slot keeps the place of the labelled chunk model, even though "labels" says it is
         // not a node.
         EXPECT_EQ(r["slots"]["30"]["file"], modelFile("shape.qv2mdl"));
       }},
      {"missing motion",
       [](PluginFolder& f) {
         // Replaces the first line of section [1], which has to be its Animation line; otherwise
         // the section would keep a valid motion.
         f.standard.animationList->sections[1].entries[0] = {"Animation", "absent"};
       },
       {"motion missing"},
       [](const json& r) {
         EXPECT_EQ(r["tables"]["standard"][1]["motion"],
                   (json{{"file", "system/tovikmtn/absent.qvanim"},
                         {"loaded", false},
                         {"partCount", 0},
                         {"frameCount", nullptr},
                         {"fileBytes", nullptr}}));
         EXPECT_EQ(r["tables"]["standard"][1]["partCount"], 0);
       }},
      {"rejected motion",
       [](PluginFolder& f) {
         for (auto& motion : f.metal.motions) {
           // Byte 7 is the version byte, and 9 is not the accepted value 1. Just the metal copy of
           // the file is patched, so the standard table's "walk" has to go on loading.
           if (motion.name == "walk.qvanim") tovik::authoring::patchByte(motion.bytes, 7, 9);
         }
       },
       {"motion rejected"},
       [](const json& r) {
         EXPECT_EQ(r["tables"]["metal"][1]["motion"]["loaded"], false);
         EXPECT_EQ(r["tables"]["standard"][1]["motion"]["loaded"], true);
       }},
      {"rejected model file",
       [](PluginFolder& f) {
         // Three bytes are fewer than the 16-byte header, so the file is listed with format 0 and
         // a reason.
         f.modelFiles.push_back({"broken.qv2mdl", {'Q', 'V', '9'}});
       },
       {"model rejected"},
       [](const json& r) {
         bool found = false;
         for (const json& model : r["models"]) {
           if (model["file"] != modelFile("broken.qv2mdl")) continue;
           found = true;
           EXPECT_EQ(model["format"], 0);
           EXPECT_TRUE(model["problem"]["reason"].is_string());
         }
         // Without this the case would pass when the file is not listed at all, since the loop
         // would check nothing.
         EXPECT_TRUE(found);
       }},
      {"model slot without node",
       [](PluginFolder& f) {
         // No slot line gives slot 8 a node, so the table's own look-up makes the null entry that
         // the case expects.
         f.standard.animationList->sections.push_back(
             {"60", {{"Animation", "idle"}, {"Model", "8"}, {"AnimationSpeed", "1"}}});
       },
       {"no node for model slot"},
       [](const json& r) {
         EXPECT_TRUE(r["slots"]["8"].is_null());
         EXPECT_EQ(r["tables"]["standard"][60]["slot"], 8);
         EXPECT_TRUE(r["tables"]["standard"][60]["object"].is_null());
       }},
      {"tail without a usable model",
       [](PluginFolder& f) {
         for (auto& entry : f.slotIni->rootEntries) {
           if (entry.first == "21") entry.second = "tovik_hand_l";  // a node without a child
         }
       },
       {"jiggle node unusable"},
       [](const json&) {}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // Built anew per case, so one case's damage cannot reach the next.
    PluginFolder description = sampleCharacter().folder;
    item.breakFolder(description);
    ScratchFolder folder;
    const CheckRun run = checkFolder(folder, description);
    ASSERT_FALSE(run.report.is_discarded()) << run.output;
    EXPECT_EQ(run.exitCode, kExitOk);
    EXPECT_EQ(run.report["outcome"], "completed");
    EXPECT_EQ(problemKinds(run.report), item.problems) << run.report["problems"].dump();
    item.expect(run.report);
  }
}

// Pins how far the tables are filled when a number does not parse. Section [5] is appended behind
// [14] and others, yet entry 4 is done and 6 onwards are not: the table is filled by index, not by
// the order of the list.
TEST(QvkitCheck, NumberErrorInASectionStopsThereAndTellsWhere) {
  PluginFolder description = sampleCharacter().folder;
  description.standard.animationList->sections.push_back(
      IniSection{"5", {{"Animation", "walk"}, {"Model", "x5"}, {"Property", "4"}}});
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description);
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  const json& report = run.report;
  EXPECT_EQ(run.exitCode, kExitFailed);
  EXPECT_EQ(report["outcome"], "stopped");
  EXPECT_EQ(report["error"], "invalid stoll argument");
  // The line is taken from the report itself, so the comparison below checks the other members and
  // merely that the line is a number.
  const int line = report["errorSite"]["line"].get<int>();
  EXPECT_EQ(report["errorSite"], (json{{"file", "system/tovikmtn/Animation List.ini"},
                                       {"group", "5"},
                                       {"key", "Model"},
                                       {"value", "x5"},
                                       {"line", line}}));
  const json& standard = report["tables"]["standard"];
  EXPECT_EQ(standard[2]["source"], "section");
  EXPECT_EQ(standard[4]["source"], "copy");
  // Entry 5 holds its new Action and the motion read before the failing value, nothing else.
  EXPECT_EQ(standard[5]["source"], "unfilled");
  EXPECT_EQ(standard[5]["action"], 5);
  EXPECT_TRUE(standard[5]["object"].is_null());
  EXPECT_EQ(standard[5]["motion"]["file"], "system/tovikmtn/walk.qvanim");
  EXPECT_EQ(standard[5]["partCount"], 0);
  for (std::size_t i = 6; i < 147; ++i) {
    EXPECT_TRUE(standard[i]["action"].is_null()) << i;
    EXPECT_EQ(standard[i]["source"], "unfilled") << i;
  }
  // The metal table comes after the standard one, so it keeps its initial values and its list is
  // not reported.
  for (const json& entry : report["tables"]["metal"]) {
    EXPECT_TRUE(entry["action"].is_null());
    EXPECT_EQ(entry["animationSpeed"], 0.0);
  }
  EXPECT_TRUE(report["animationLists"]["metal"].is_null());
}

TEST(QvkitCheck, NumberErrorInTheSlotFileStopsBeforeTheTables) {
  PluginFolder description = sampleCharacter().folder;
  // The key is what fails here, not the value. "stol" in the error tells a slot key from a
  // section's integer, which fails with "stoll". Lines before the first header have the empty
  // group.
  description.slotIni->rootEntries.push_back({"left hand", "tovik_hand_l"});
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description);
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  EXPECT_EQ(run.exitCode, kExitFailed);
  EXPECT_EQ(run.report["error"], "invalid stol argument");
  EXPECT_EQ(run.report["errorSite"]["file"], "system/tovikmdl/tovikmdl.ini");
  EXPECT_EQ(run.report["errorSite"]["group"], "");
  EXPECT_EQ(run.report["errorSite"]["key"], "left hand");
  EXPECT_TRUE(run.report["animationLists"]["standard"].is_null());
  EXPECT_TRUE(run.report["tables"]["standard"][0]["action"].is_null());
}

TEST(QvkitCheck, TextReportNamesTheStopSite) {
  PluginFolder description = sampleCharacter().folder;
  description.metal.animationList->sections[2].entries.back() = {"AnimationSpeed", "fast"};
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description, /*json=*/false);
  EXPECT_EQ(run.exitCode, kExitFailed);
  EXPECT_NE(run.output.find("invalid stof argument"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(shown("system/metaltovikmtn/Animation List.ini") +
                            ":21, group [2], key \"AnimationSpeed\", value \"fast\""),
            std::string::npos)
      << run.output;
}

TEST(QvkitCheck, NoModelFileExitsThreeAndBuildsNothing) {
  PluginFolder description = sampleCharacter().folder;
  // The slot file and the animation lists are still written; the missing model files alone end the
  // run. Not even slot 0 is looked up, so "slots" is empty instead of holding a null "0".
  description.modelFiles.clear();
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description);
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  EXPECT_EQ(run.exitCode, kExitNoModelFiles);
  EXPECT_EQ(run.report["outcome"], "no model files");
  EXPECT_EQ(run.report["models"], json::array());
  EXPECT_EQ(run.report["slots"], json::object());
  EXPECT_TRUE(run.report["slotFile"].is_null());
  EXPECT_TRUE(run.report["tables"]["metal"][0]["action"].is_null());
}

TEST(QvkitCheck, LaterModelFileWinsALabelAndNamesTheFileItOverrides) {
  PluginFolder description = sampleCharacter().folder;
  description.modelFiles.push_back(oneNodeFile("other_hands.qv2mdl", "tovik_hand_l"));
  ScratchFolder folder;
  const CheckRun run = checkFolder(folder, description);
  ASSERT_FALSE(run.report.is_discarded()) << run.output;
  // The scan order is the file system's: whichever of the two came later wins.
  std::string earlier;
  std::string later;
  // "models" is listed in scan order, so the first of the two names met is the one that is
  // overridden.
  for (const json& model : run.report["models"]) {
    const std::string file = model["file"].get<std::string>();
    if (file == modelFile("tovik_body.qv2mdl") || file == modelFile("other_hands.qv2mdl")) {
      (earlier.empty() ? earlier : later) = file;
    }
  }
  // A filled `later` means that both files were listed, since `earlier` is filled first.
  ASSERT_FALSE(later.empty());
  const json& label = run.report["labels"]["tovik_hand_l"];
  EXPECT_EQ(label["file"], later);
  EXPECT_EQ(label["overrides"], json::array({earlier}));
  EXPECT_EQ(run.report["slots"]["11"]["file"], later);
}

TEST(QvkitCommandLine, UsageErrorsExitTwo) {
  // In order: no command, an unknown command, two commands without their path, a path too many,
  // and an unknown option.
  const std::vector<std::vector<std::string>> misuses = {
      {}, {"unpack", "x"}, {"check"}, {"dump"}, {"check", "a", "b"}, {"dump", "x", "--yaml"}};
  for (const auto& arguments : misuses) {
    std::string line;
    for (const std::string& argument : arguments) line += argument + " ";
    EXPECT_EQ(runQvkit(arguments).exitCode, kExitUsage) << line;
  }
  EXPECT_EQ(runQvkit({"--help"}).exitCode, kExitOk);
}

}  // namespace
}  // namespace qvkit::testing
