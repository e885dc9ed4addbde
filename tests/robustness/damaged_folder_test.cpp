// Damaged plug-in folders: one row per corruption of one file of a valid folder made by the
// writers. For every row the whole start-up runs over the folder in this process (under
// AddressSanitizer, so it also shows that nothing reads outside its blocks), and `qvkit check`,
// run as a process of its own, names the damaged file and what is wrong with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "authoring/example_files.hpp"
#include "authoring/file_corruptor.hpp"
#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"
#include "authoring/plugin_folder_writer.hpp"
#include "catalogue/animation_table.hpp"
#include "catalogue/model_slot_map.hpp"
#include "formats/loaded_models.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/motion_file_reader.hpp"
#include "plugin/startup.hpp"
#include "catalogue/startup_observer.hpp"
#include "tests/tools/qvkit/check_fixture.hpp"

namespace tovik {
namespace {

using namespace authoring;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;
using P = ModelFileReader::Problem;
using MP = MotionFileReader::Problem;

// Damages one thing in a valid plug-in folder and checks that the start-up copes with it and that
// the check tool reports it. Each row pairs a damage function, applied to a fresh Fixture in
// memory, with an expectation on the tool's JSON report. The test writes the damaged fixture to a
// scratch folder, runs the start-up in this process, then runs qvkit on the same folder and
// requires both to reach the same outcome. The start-up fills global tables and lists, so each
// in-process run must end by releasing them before the next row starts.
const std::string kModelFile = "system/tovikmdl/body.qv2mdl";
// These paths are relative to the plug-in folder and are compared as they stand with the file
// names in the report, so both must use the same spelling and slashes.
const std::string kSlotFile = "system/tovikmdl/tovikmdl.ini";
const std::string kListFile = "system/tovikmtn/Animation List.ini";
const std::string kWalkFile = "system/tovikmtn/walk.qvanim";

// The example chunk-model tree with a "leg" label on node 2 as well, and "ANIM" {"walk", "run"}.
ModelFile chunkModelFile() {
  ModelFile file = exampleChunkModelFile();
  file.label("leg", Target::node(2));
  for (MetaChunk& chunk : file.chunks) {
    if (chunk.tag == kTagAnimations) chunk.strings = {"walk", "run"};
  }
  return file;
}

// The example basic-model tree with the same labels on nodes 0, 1 and 2.
ModelFile basicModelFile() {
  ModelFile file = exampleBasicModelFile();
  file.label("arm", Target::node(1));
  file.label("leg", Target::node(2));
  return file;
}

// One entry with two channels of a single key each, enough for a second motion that loads; the
// rows damage the walk motion and leave this one whole.
MotionFile runMotion() {
  MotionFile file;
  file.frameCount = 10;
  file.entries = {{{vectorKeys({{0, 0, 1, 0}}), angleKeys({{0, 0, 0, 0x2000}})}}};
  file.label = "run";
  return file;
}

// Section 0 plays walk on model slot 0 and section 1 plays run on slot 3. Both slots must be among
// those the Fixture's slot file defines, or the undamaged folder would already have something to
// report.
IniDocument animationList() {
  IniDocument list;
  list.sections.push_back(animationSection({.index = 0,
                                            .animation = "walk",
                                            .model = 0,
                                            .property = 6,
                                            .nextAnimation = 1,
                                            .transitionSpeed = 0.25f,
                                            .animationSpeed = 1.0f}));
  list.sections.push_back(animationSection({.index = 1,
                                            .animation = "run",
                                            .model = 3,
                                            .property = 2,
                                            .transitionSpeed = 0.5f,
                                            .animationSpeed = 0.75f}));
  return list;
}

// Carries the text as given instead of building it from sections. A std::string knows its own
// length, so the text may hold NUL bytes.
IniDocument rawIni(std::string text) {
  IniDocument document;
  document.rawText = std::move(text);
  return document;
}

// The valid folder and where the writers put everything in its files.
struct Fixture {
  // The members declared below are initialised before this body runs, so the written files are
  // ready here. Their bytes are copied into the folder: damage changes the copy, while the offsets
  // in model, basic and walk keep describing the undamaged layout.
  Fixture() {
    folder.modelFiles.push_back({"body.qv2mdl", model.bytes});
    folder.slotIni = IniDocument();
    folder.slotIni->rootEntries = {{"0", "root"}, {"3", "arm"}, {"5", "leg"}};
    // Both lists get the same files. The rows damage only the standard folder's copy, so the metal
    // one serves as the control that must still load.
    for (MotionFolder* motions : {&folder.standard, &folder.metal}) {
      motions->animationList = animationList();
      motions->motions = {{"walk.qvanim", walk.bytes},
                          {"run.qvanim", writeMotionFile(runMotion()).bytes}};
    }
  }

  // Needs the model file to be present in the folder, so a row that clears modelFiles must not
  // call this afterwards.
  Bytes& modelBytes() { return folder.modelFiles[0].bytes; }
  // Means the walk motion only while it is the first entry; once that entry is erased, index 0 is
  // the run motion.
  Bytes& walkBytes() { return folder.standard.motions[0].bytes; }

  WrittenModelFile model = writeModelFile(chunkModelFile());
  WrittenModelFile basic = writeModelFile(basicModelFile());
  WrittenMotionFile walk = writeMotionFile(exampleMotionFile());
  PluginFolder folder;
  std::vector<std::string> directories;  // made after the files, relative to the plug-in folder
};

// ---- What qvkit check must say --------------------------------------------------------------

bool hasProblem(const json& report, const std::string& kind,
                const std::vector<std::string>& words) {
  // A match needs the exact kind and all the words in one and the same message; words spread over
  // two problems do not count. With an empty word list any problem of that kind matches, which is
  // how a caller asks that there be none.
  for (const json& problem : report["problems"]) {
    if (problem["kind"] != kind) continue;
    const std::string message = problem["message"].get<std::string>();
    if (std::all_of(words.begin(), words.end(), [&](const std::string& word) {
          return message.find(word) != std::string::npos;
        })) {
      return true;
    }
  }
  return false;
}

// A note of `code` told under its cause (such as the labels a rejected file left undefined).
bool hasNote(const json& report, const std::string& code, const std::vector<std::string>& words) {
  for (const json& diagnostic : report["diagnostics"]) {
    if (diagnostic["severity"] != "note" || diagnostic["code"] != code) continue;
    const std::string message = diagnostic["message"].get<std::string>();
    if (std::all_of(words.begin(), words.end(), [&](const std::string& word) {
          return message.find(word) != std::string::npos;
        })) {
      return true;
    }
  }
  return false;
}

// The pointer leads into the report and is valid only as long as the report is. Null means the
// file is not listed at all, which callers must tell apart from a file listed as rejected.
const json* modelEntry(const json& report, const std::string& file) {
  for (const json& model : report["models"]) {
    if (model["file"] == file) return &model;
  }
  return nullptr;
}

using Expectation = std::function<void(const json& report)>;

// The model file is listed with the reader's problem; a rejected one (format 0) adds no label.
Expectation modelProblem(P problem, bool loads) {
  // Captures by value, because the returned function runs long after these parameters are gone.
  return [=](const json& report) {
    const json* model = modelEntry(report, kModelFile);
    ASSERT_NE(model, nullptr) << report["models"].dump();
    EXPECT_EQ((*model)["format"].get<int>() != 0, loads);
    const std::string reason = ModelFileReader::describe(problem);
    // Here the whole problem list must be empty, not just this file's entry, so a row using
    // P::none also shows that its change disturbs nothing else.
    if (problem == P::none) {
      EXPECT_TRUE((*model)["problem"].is_null());
      EXPECT_EQ(report["problems"], json::array());
      return;
    }
    EXPECT_EQ((*model)["problem"]["reason"], reason);
    EXPECT_TRUE(hasProblem(report, loads ? "model damaged" : "model rejected",
                           {qvkit::testing::shown(kModelFile), reason}))
        << report["problems"].dump();
    // A rejected file takes all its labels with it: the slot file has 3 lines (0, 3 and 5), and
    // the two lists of two sections each give 4 sections without a node. These must come as notes
    // under the cause, and no separate problem may repeat them.
    if (!loads) {
      // Told once, under the file that caused it, with the slots and sections that needed it.
      EXPECT_TRUE(hasNote(report, "label-undefined", {"slot 0", "\"root\"", "3 slot lines"}))
          << report["diagnostics"].dump();
      EXPECT_TRUE(hasNote(report, "no-node-for-model-slot", {"4 animation sections"}));
      EXPECT_FALSE(hasProblem(report, "label undefined", {}));
    }
  };
}

// Section 0 of the standard list names the walk motion; a rejected one is reported with the
// reader's problem, and the entry has no motion.
Expectation motionProblem(MP problem) {
  return [=](const json& report) {
    const json& motion = report["tables"]["standard"][0]["motion"];
    EXPECT_EQ(motion["file"], kWalkFile);
    EXPECT_EQ(motion["loaded"], false);
    const std::string reason = MotionFileReader::describe(problem);
    // A file that cannot be opened is reported under another kind than one that was read and
    // refused, and its message is not required to hold the reader's reason.
    if (problem == MP::cannotOpen) {
      EXPECT_TRUE(hasProblem(report, "motion missing",
                             {"standard section 0", qvkit::testing::shown(kWalkFile)}))
          << report["problems"].dump();
    } else {
      EXPECT_TRUE(hasProblem(report, "motion rejected",
                             {"standard section 0", qvkit::testing::shown(kWalkFile), reason}))
          << report["problems"].dump();
    }
    // The metal list has its own undamaged walk file, so a failure in the standard folder must not
    // spread to it.
    EXPECT_EQ(report["tables"]["metal"][0]["motion"]["loaded"], true);
  };
}

// A motion loaded with an unterminated label: the label is only informative, so the entry has
// its motion and the check has nothing to report about it.
Expectation motionLoadedWithoutLabel() {
  return [](const json& report) {
    const json& motion = report["tables"]["standard"][0]["motion"];
    EXPECT_EQ(motion["file"], kWalkFile);
    EXPECT_EQ(motion["loaded"], true);
    EXPECT_EQ(report["problems"], json::array());
  };
}

// The start-up stopped at a number of `file`, and the check names the file and the value's key.
Expectation stoppedAt(const std::string& file, const std::string& error, const std::string& key) {
  // The key tells which value of the file stopped the start-up; for an overlong line it can be a
  // piece of that line and not a key somebody wrote.
  return [=](const json& report) {
    EXPECT_EQ(report["outcome"], "stopped");
    EXPECT_EQ(report["error"], error);
    EXPECT_EQ(report["errorSite"]["file"], file);
    EXPECT_EQ(report["errorSite"]["key"], key);
  };
}

// ---- The rows ---------------------------------------------------------------------------------

struct Row {
  // Becomes part of the test's name, so it must be unique among the rows and use only letters,
  // digits and underscores.
  std::string name;
  // Works on the fixture before anything is written to disk, so it may patch bytes, replace lists
  // or ask for directories.
  std::function<void(Fixture&)> damage;
  Expectation expect;
};

// GoogleTest finds this overload by the type of its argument and prints the row's name; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Offset and value are functions because the table is built before any Fixture exists; both are
// worked out against the row's own fixture when the damage is applied. The offset comes from the
// undamaged layout.
std::function<void(Fixture&)> modelWord(std::function<uint32_t(const WrittenModelFile&)> offset,
                                        std::function<uint32_t(const Fixture&)> value) {
  return [=](Fixture& f) { patchWord(f.modelBytes(), offset(f.model), value(f)); };
}

std::function<void(Fixture&)> walkWord(std::function<uint32_t(const WrittenMotionFile&)> offset,
                                       uint32_t value) {
  return [=](Fixture& f) { patchWord(f.walkBytes(), offset(f.walk), value); };
}

// Truncation of the model file at each boundary of its header, its records and its chunks.
void addModelTruncations(std::vector<Row>& rows) {
  // Written here only to learn the offsets. The Fixture writes the same ModelFile again, so the
  // cuts fit its bytes as long as the writer gives the same layout for the same input.
  const WrittenModelFile w = writeModelFile(chunkModelFile());
  struct Cut {
    uint32_t size;
    std::string where;
  };
  std::vector<Cut> cuts = {{0, "Empty"},
                           {6, "AfterTheMagic"},
                           {8, "AfterTheVersion"},
                           {12, "AfterTheRootOffset"},
                           {16, "AfterTheHeader"}};
  for (std::size_t i = 0; i < w.nodes.size(); ++i)
    cuts.push_back({w.nodes[i], "AtNode" + std::to_string(i)});
  for (std::size_t i = 0; i < w.chunkModels.size(); ++i) {
    cuts.push_back({w.chunkModels[i], "AtChunkModel" + std::to_string(i)});
  }
  for (std::size_t i = 0; i < w.chunkLists.size(); ++i) {
    cuts.push_back({w.chunkLists[i], "AtVertexList" + std::to_string(i)});
  }
  cuts.push_back({w.chunkList, "AtTheChunkList"});
  for (std::size_t i = 0; i < w.chunks.size(); ++i) {
    // A chunk that starts where the chunk list does has its cut already. The cuts after its tag
    // and at its data are still wanted.
    if (w.chunks[i] != w.chunkList) cuts.push_back({w.chunks[i], "AtChunk" + std::to_string(i)});
    cuts.push_back({w.chunks[i] + 4, "AfterTheTagOfChunk" + std::to_string(i)});
    cuts.push_back({w.chunkData[i], "AtTheDataOfChunk" + std::to_string(i)});
  }
  cuts.push_back({w.endTag, "AtTheEndTag"});
  cuts.push_back({w.endTag + 2, "InsideTheEndTag"});

  // Boundaries can coincide, such as the end of one record and the start of the next. The first
  // name given to a size stays, and the later ones add no row.
  std::set<uint32_t> seen;
  for (const Cut& cut : cuts) {
    if (!seen.insert(cut.size).second) continue;
    // The default holds for cuts from the chunk list on that leave a tag, a size or the end tag
    // missing or incomplete. The branches below pick out the other cases by size, smallest first,
    // so their order matters.
    P problem = P::chunkListTruncated;
    // Sizes 0 and 6 end up here, sizes 8 and 12 in the next branch. A cut at 16 has the whole
    // header, so from there to the chunk list it is the data block that runs past the end.
    if (cut.size < 8) {
      problem = P::tooShort;
    } else if (cut.size < 16) {
      problem = P::headerTruncated;
    } else if (cut.size < w.chunkList) {
      // A cut exactly at a chunk's data leaves its tag and size readable, so the fault is the
      // announced data that is not there, not an incomplete list.
      problem = P::dataBlockPastEnd;
    } else if (std::find(w.chunkData.begin(), w.chunkData.end(), cut.size) != w.chunkData.end()) {
      problem = P::chunkPastEnd;
    }
    // The model data lies before the chunk list. A cut at or after that point costs only chunks,
    // so the file is reported as damaged but still loads; a shorter one is rejected.
    const bool loads = cut.size >= w.chunkList;
    // A copy for the lambda, which is run after this loop and its cuts are gone.
    const uint32_t size = cut.size;
    rows.push_back({"ModelCut" + cut.where, [size](Fixture& f) { truncate(f.modelBytes(), size); },
                    modelProblem(problem, loads)});
  }
}

// Truncation of the walk motion at each boundary of its header and its records.
void addMotionTruncations(std::vector<Row>& rows) {
  const WrittenMotionFile w = writeMotionFile(exampleMotionFile());
  struct Cut {
    uint32_t size;
    std::string where;
  };
  std::vector<Cut> cuts = {{0, "Empty"},
                           {6, "AfterTheMagic"},
                           {8, "AfterTheVersion"},
                           {12, "AfterTheMotionOffset"},
                           {16, "AfterTheLabelOffset"},
                           {w.motion, "AtTheMotion"},
                           {w.channelTable, "AtTheChannelTable"}};
  for (std::size_t e = 0; e < w.keyframes.size(); ++e) {
    for (std::size_t c = 0; c < w.keyframes[e].size(); ++c) {
      // Offset 0 marks a channel without keys, which has no boundary to cut at; the size 0 is in
      // the list already.
      if (w.keyframes[e][c] != 0) {
        cuts.push_back({w.keyframes[e][c], "AtKeys" + std::to_string(e) + std::to_string(c)});
      }
    }
  }
  for (std::size_t i = 0; i < w.blobs.size(); ++i)
    cuts.push_back({w.blobs[i], "AtBlob" + std::to_string(i)});
  cuts.push_back({w.label, "AtTheLabel"});
  cuts.push_back({w.label + 2, "InsideTheLabel"});

  std::set<uint32_t> seen;
  for (const Cut& cut : cuts) {
    if (!seen.insert(cut.size).second) continue;
    const uint32_t size = cut.size;
    const auto damage = [size](Fixture& f) { truncate(f.walkBytes(), size); };
    // All that the motion needs lies before the label, so a cut at the label or inside it still
    // leaves a motion that loads.
    if (size >= w.label) {
      rows.push_back({"MotionCut" + cut.where, damage, motionLoadedWithoutLabel()});
      continue;
    }
    // Sizes 0 and 6 are too short, and 8, 12 and 16 break off inside the 20-byte header: a cut at
    // 16 lacks its last word. From 20 up to the label the header is whole, but the data it
    // announces is not.
    const MP problem = size < 8    ? MP::tooShort
                       : size < 20 ? MP::headerTruncated
                                   : MP::dataBlockPastEnd;
    rows.push_back({"MotionCut" + cut.where, damage, motionProblem(problem)});
  }
}

// Builds the table once, before any test runs. Nothing here may depend on a Fixture, so rows that
// need an offset or a file size take it through a function.
std::vector<Row> rows() {
  // Turns a fixed header offset into the kind of function modelWord expects; the two lambdas below
  // do the same for values and for motion files.
  const auto at = [](uint32_t offset) {
    return [offset](const WrittenModelFile&) { return offset; };
  };
  const auto value = [](uint32_t v) { return [v](const Fixture&) { return v; }; };
  const auto motionAt = [](uint32_t offset) {
    return [offset](const WrittenMotionFile&) { return offset; };
  };
  std::vector<Row> table = {
      // Offsets past the end of the file.
      {"ModelRootPastTheEnd", modelWord(at(8), value(0xFFFFFFF0)),
       modelProblem(P::rootOutside, false)},
      {"ModelChildPastTheEnd",
       modelWord([](const WrittenModelFile& w) { return w.nodes[0] + 44; }, value(0x7FFFFFFF)),
       modelProblem(P::pointerOutside, false)},
      {"ModelVertexListPastTheEnd",
       modelWord([](const WrittenModelFile& w) { return w.chunkModels[0]; },
                 [](const Fixture& f) { return f.model.endTag + 64; }),
       modelProblem(P::pointerOutside, false)},
      {"ModelChunkListPastTheEnd",
       modelWord(at(12),
                 [](const Fixture& f) { return static_cast<uint32_t>(f.model.bytes.size() + 1); }),
       modelProblem(P::dataBlockPastEnd, false)},
      {"MotionOffsetPastTheEnd", walkWord(motionAt(8), 0xFFFFFFF0),
       motionProblem(MP::motionOutside)},
      {"MotionLabelOffsetPastTheEnd", walkWord(motionAt(12), 0xFFFFFFFF),
       motionProblem(MP::dataBlockPastEnd)},
      {"MotionChannelTablePastTheEnd",
       walkWord([](const WrittenMotionFile& w) { return w.motion; }, 0x00FF0000),
       motionProblem(MP::pointerOutside)},
      {"MotionKeysPastTheEnd",
       walkWord([](const WrittenMotionFile& w) { return w.channelTable + 4; }, 0x12345678),
       motionProblem(MP::pointerOutside)},
      // The header's two model offsets.
      {"ModelChunkListBelowTheHeader", modelWord(at(12), value(8)),
       modelProblem(P::chunkListBeforeData, false)},
      {"ModelRootOffsetZero", modelWord(at(8), value(0)), modelProblem(P::rootOutside, false)},
      // A tree that leads back to its root is walked once and loads.
      {"ModelTreeLeadsBackToTheRoot",
       modelWord([](const WrittenModelFile& w) { return w.nodes[3] + 44; },
                 [](const Fixture& f) { return f.model.nodes[0]; }),
       [](const json& report) {
         // The link at byte 44 of node 3 is set to node 0, which closes a ring. The count must
         // stay at the 4 nodes of the undamaged file: a walk that followed the ring would count
         // more or not end.
         modelProblem(P::none, true)(report);
         EXPECT_EQ(report["outcome"], "completed");
         EXPECT_EQ((*modelEntry(report, kModelFile))["nodes"], 4);
       }},
      // Huge counts and sizes.
      {"ModelLabelChunkSizeHuge",
       modelWord([](const WrittenModelFile& w) { return w.chunks[0] + 4; }, value(0xFFFFFFF0)),
       modelProblem(P::chunkPastEnd, true)},
      {"ModelOtherChunkSizeHuge",
       modelWord([](const WrittenModelFile& w) { return w.chunks[3] + 4; }, value(0x7FFFFFFF)),
       modelProblem(P::chunkPastEnd, true)},
      {"ModelMeshSetCountHuge",
       [](Fixture& f) {
         // The fixture's file holds chunk models, so the basic-model file takes its place first,
         // and from then on only the offsets in f.basic apply. Two single-byte patches set the
         // 16-bit count to 0xFFFF and leave the bytes after it alone.
         f.modelBytes() = f.basic.bytes;
         patchByte(f.modelBytes(), f.basic.basicModels[0] + 20, 0xFF);
         patchByte(f.modelBytes(), f.basic.basicModels[0] + 21, 0xFF);
       },
       modelProblem(P::recordPastEnd, false)},
      {"MotionPartCountHuge", walkWord(motionAt(16), 0x7FFFFFFF), motionProblem(MP::recordPastEnd)},
      {"MotionPointerKeyCountHuge",
       walkWord([](const WrittenMotionFile& w) { return w.channelTable + 20; }, 0x7FFFFFFF),
       motionProblem(MP::recordPastEnd)},
      // Labels.
      {"ModelLabelAddressPastTheEnd",
       modelWord([](const WrittenModelFile& w) { return w.labelPairs[0]; }, value(0x00010000)),
       [](const json& report) {
         // Only the label is lost, so the file still loads. Slot 0, which asks for root, then has
         // no node and is told as a note.
         modelProblem(P::labelOutside, true)(report);
         EXPECT_TRUE(hasNote(report, "label-undefined", {"slot 0", "root"}));
       }},
      {"ModelLabelNamePastTheEnd",
       modelWord([](const WrittenModelFile& w) { return w.labelPairs[0] + 4; }, value(0x00100000)),
       [](const json& report) {
         // The second word of a label pair leads to its name. With the name out of reach the label
         // cannot be matched, so slot 0 ends up as in the row above, but for another reason.
         modelProblem(P::stringUnterminated, true)(report);
         EXPECT_TRUE(hasNote(report, "label-undefined", {"slot 0", "root"}));
       }},
      // Channel counts outside 1 to 5.
      {"MotionNoChannels", [](Fixture& f) { patchByte(f.walkBytes(), f.walk.motion + 10, 0); },
       motionProblem(MP::badChannelCount)},
      {"MotionSixChannels", [](Fixture& f) { patchByte(f.walkBytes(), f.walk.motion + 10, 6); },
       motionProblem(MP::badChannelCount)},
      // Lines of 5,000 bytes: read 1,023 bytes at a time, the rest of the line becomes keys.
      {"SlotLineOf5000Bytes",
       [](Fixture& f) { f.folder.slotIni->rootEntries.emplace_back("7", std::string(4998, 'a')); },
       // Pieces of 1,023, 1,023, 1,023, 1,023 and 908 bytes: the shortest key sorts first.
       stoppedAt(kSlotFile, "invalid stol argument", std::string(5000 - 4 * 1023, 'a'))},
      {"AnimationLineOf5000Bytes",
       [](Fixture& f) {
         // The line has 6 + 4994 = 5,000 bytes. Its first piece of 1,023 holds the key and 1,017
         // digits, a number far too large for stoll, hence out of range and not invalid.
         f.folder.standard.animationList =
             rawIni("[0]\nAnimation=walk\nModel=" + std::string(4994, '1') + "\n");
       },
       stoppedAt(kListFile, "stoll argument out of range", "Model")},
      // NUL bytes.
      {"ModelAllNulBytes", [](Fixture& f) { f.modelBytes().assign(64, 0); },
       modelProblem(P::badMagic, false)},
      {"SlotLineWithNulBytes",
       [](Fixture& f) { f.folder.slotIni = rawIni(std::string("0=root\n3\0=arm\n", 14)); },
       [](const json& report) {
         // The explicit length of 14 keeps the NUL in the text. Slot 3 is still expected from that
         // line but with an empty label, which is a problem to report and no reason to stop.
         EXPECT_EQ(report["outcome"], "completed");
         EXPECT_EQ(report["slotFile"]["file"], kSlotFile);
         EXPECT_TRUE(hasProblem(report, "label undefined", {"slot 3", "\"\""}))
             << report["problems"].dump();
       }},
      {"AnimationValueOfNulBytes",
       [](Fixture& f) {
         // An octal escape takes at most three digits, so the value is two NUL bytes, the digit 3
         // and the newline, 29 bytes in all. The 3 must not be reached: the number is expected to
         // be invalid, not 3.
         f.folder.standard.animationList =
             rawIni(std::string("[0]\nAnimation=walk\nModel=\0\0003\n", 29));
       },
       stoppedAt(kListFile, "invalid stoll argument", "Model")},
      // Folders where files belong.
      {"ModelFileIsAFolder",
       [](Fixture& f) {
         // The file must leave the folder description first, as the directory takes over its very
         // path; the directories are made after the files are written.
         f.folder.modelFiles.clear();
         f.directories.push_back(kModelFile);
       },
       modelProblem(P::cannotOpen, false)},
      {"MotionFileIsAFolder",
       [](Fixture& f) {
         // The walk motion is the first entry, so this removes it from the standard list only and
         // keeps run.
         f.folder.standard.motions.erase(f.folder.standard.motions.begin());
         f.directories.push_back(kWalkFile);
       },
       motionProblem(MP::cannotOpen)},
  };
  addModelTruncations(table);
  addMotionTruncations(table);
  return table;
}

// ---- The start-up in this process ------------------------------------------------------------

class MotionReaders final : public StartupObserver {
 public:
  // The start-up's motion readers reach the test only through this callback, so keeping their
  // addresses is what lets releaseStartup delete them.
  void motionFileRead(const AnimationEntry*, int, const std::string&,
                      const MotionFileReader& reader) override {
    readers.push_back(&reader);
  }
  std::vector<const MotionFileReader*> readers;
};

// Gives back what one start-up built, so that the rows of one process do not see each other.
void releaseStartup(const MotionReaders& motions) {
  // The list still holds the deleted addresses until it is cleared, so nothing may look a model up
  // between these two lines.
  for (const ModelFileReader* reader : loadedModelFiles()) delete reader;
  clearLoadedModelFiles();
  for (const MotionFileReader* reader : motions.readers) delete reader;
  // Table entries may share an action, and unused ones may hold null. The set makes sure each is
  // deleted once, and deleting null does nothing.
  std::unordered_set<Action*> actions;
  for (AnimationEntry* table : {standardAnimationTable, metalAnimationTable}) {
    for (int i = 0; i < kAnimationCount; ++i) actions.insert(table[i].action);
  }
  for (Action* action : actions) delete action;
  std::memset(standardAnimationTable, 0, sizeof standardAnimationTable);
  std::memset(metalAnimationTable, 0, sizeof metalAnimationTable);
  // The slots point at nodes inside the readers deleted above; left in place, they would lead the
  // next row into freed memory.
  ModelSlotMap::clear();
}

// Runs the start-up and checks that every node it handed to the host lies in a loaded file.
std::string startUpInProcess(const std::filesystem::path& folder) {
  // Returns the same words the report uses for its outcome, so the caller can compare the two
  // strings directly.
  MotionReaders motions;
  std::string outcome = "completed";
  try {
    if (runStartup(folder.string(), &motions, /*writePatches=*/false) ==
        StartupOutcome::noModelFiles) {
      outcome = "no model files";
    }
  } catch (const std::invalid_argument&) {
    // std::stol and std::stoll throw these two types for a number they cannot read or hold, which
    // is how a damaged number stops the start-up. An exception of another type is not caught here
    // and fails the test.
    outcome = "stopped";
  } catch (const std::out_of_range&) {
    outcome = "stopped";
  }
  // Runs even after a stop, since slots filled before it must lead into loaded files too. A null
  // slot has no node to check.
  for (const auto& [slot, node] : ModelSlotMap::entries()) {
    if (node == nullptr) continue;
    const auto& readers = loadedModelFiles();
    // A basic-model file's label may name one of its host-layout copies instead.
    EXPECT_TRUE(std::any_of(readers.begin(), readers.end(),
                            [&](const ModelFileReader* reader) {
                              return reader->bytesFrom(node) > 0 ||
                                     reader->labelsByAddress().count(node) != 0;
                            }))
        << "slot " << slot;
  }
  // Must come after the loop above, which still reads the model readers. The checks there are
  // EXPECTs, so a failure does not skip this release.
  releaseStartup(motions);
  return outcome;
}

class DamagedPluginFolder : public ::testing::TestWithParam<Row> {};

TEST_P(DamagedPluginFolder, StartUpSurvivesAndCheckNamesTheDamage) {
  const Row& row = GetParam();
  Fixture fixture;
  // Must come before the folder is written, because the damage exists only in the fixture's memory
  // until then.
  row.damage(fixture);
  qvkit::testing::ScratchFolder folder;
  writePluginFolder(folder.path(), fixture.folder);
  // Made last, so that a directory can stand where the writer would have put a file; missing
  // parents are made as well.
  for (const std::string& directory : fixture.directories) {
    std::filesystem::create_directories(folder.path() / directory);
  }

  const std::string outcome = startUpInProcess(folder.path());

  // A separate process starts with empty tables, so its report cannot be coloured by what earlier
  // rows did in this one.
  const tovik::testing::ProcessResult run =
      qvkit::testing::runQvkit({"check", folder.path().string(), "--json"});
  // Without exceptions, output that is not JSON gives a discarded value, and the next line can
  // then show the exit code and the text, as after a crash of the tool.
  const json report = json::parse(run.output, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(report.is_discarded()) << "exit " << run.exitCode << ": " << run.output;
  EXPECT_EQ(report["outcome"], outcome);
  // Problems in the report do not change the exit code: a rejected model still gives 0, and only a
  // stopped start-up gives 1.
  EXPECT_EQ(run.exitCode, outcome == "stopped" ? 1 : 0);
  row.expect(report);
}

// The rows run under the suite name Rows/DamagedPluginFolder, so the plain TEST below is a suite
// of its own despite the shared name.
INSTANTIATE_TEST_SUITE_P(Rows, DamagedPluginFolder, ::testing::ValuesIn(rows()),
                         [](const auto& testInfo) { return testInfo.param.name; });

// The undamaged folder, so that every row's report differs from it only by its damage.
TEST(DamagedPluginFolder, UndamagedFolderHasNothingToReport) {
  Fixture fixture;
  qvkit::testing::ScratchFolder folder;
  writePluginFolder(folder.path(), fixture.folder);
  EXPECT_EQ(startUpInProcess(folder.path()), "completed");
  const tovik::testing::ProcessResult run =
      qvkit::testing::runQvkit({"check", folder.path().string(), "--json"});
  const json report = json::parse(run.output, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << run.output;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(report["problems"], json::array()) << report["problems"].dump();
  EXPECT_EQ(report["tables"]["standard"][0]["motion"]["loaded"], true);
  EXPECT_EQ(report["tables"]["standard"][1]["motion"]["loaded"], true);
  // The same count that the row with the ring in its tree expects; a change to the example tree
  // has to change both.
  EXPECT_EQ((*modelEntry(report, kModelFile))["nodes"], 4);
}

}  // namespace
}  // namespace tovik
