#include "plugin/startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"
#include "authoring/plugin_folder_writer.hpp"
#include "catalogue/animation_table.hpp"
#include "catalogue/model_slot_map.hpp"
#include "catalogue/startup_observer.hpp"
#include "formats/loaded_models.hpp"
#include "formats/model_file_reader.hpp"
#include "platform/file_system.hpp"
#include "refhost/routines/image.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using authoring::AnimationSpec;
using authoring::IniDocument;
using authoring::IniSection;
using authoring::NamedFile;
using authoring::PluginFolder;

// The slot INI's key and the Model value of the list sections both use this number; that is what
// joins an animation to the body node.
constexpr int32_t kBodySlot = 21;

// A chunk-model file whose root node carries every label of `labels`.
std::vector<uint8_t> labelledModelFile(const std::vector<std::string>& labels) {
  // One root node carries all the labels, so the node a label leads to tells which file supplied
  // it.
  authoring::ModelFile file;
  const int root = file.addNode();
  for (const std::string& name : labels) file.label(name, authoring::Target::node(root));
  return authoring::writeModelFile(file).bytes;
}

// A motion that poses `parts` nodes, so that a table entry's part count shows it was read.
NamedFile motionFile(const std::string& name, int parts) {
  authoring::MotionFile motion;
  motion.frameCount = 10;
  motion.entries.resize(static_cast<std::size_t>(parts));
  return {name + ".qvanim", authoring::writeMotionFile(motion).bytes};
}

// The tests expect Property 6 to arrive in the table as 5, while the next animation and both
// speeds arrive unchanged. 0.5 and 1.25 are exact in binary floating point, so the entries can be
// compared with EXPECT_EQ without a tolerance.
AnimationSpec walkAnimation(int index) {
  AnimationSpec walk;
  walk.index = index;
  walk.animation = "walk";
  walk.model = kBodySlot;
  walk.property = 6;
  walk.nextAnimation = 2;
  walk.transitionSpeed = 0.5f;
  walk.animationSpeed = 1.25f;
  return walk;
}

// Sections 0 .. count-1, all alike.
IniDocument walkList(int count) {
  IniDocument list;
  for (int index = 0; index < count; ++index) {
    list.sections.push_back(authoring::animationSection(walkAnimation(index)));
  }
  return list;
}

// Replaces the value of an entry that is already there; a key the section lacks is not added, so a
// misspelt key leaves the section undamaged.
void setValue(IniSection& section, const std::string& key, const std::string& value) {
  for (auto& entry : section.entries) {
    if (entry.first == key) entry.second = value;
  }
}

// A complete folder: one model file labelling the body, the slot INI, both lists with the
// motion file they name.
PluginFolder completeFolder() {
  // The pieces are tied by name and number: slot 21 names the label body, the label leads to the
  // root node of body.qv2mdl, and the sections name slot 21 and the motion walk. The standard list
  // has sections 0 to 6 and the metal list 0 to 2, so damage at standard index 5 still has a good
  // section after it.
  PluginFolder folder;
  folder.modelFiles.push_back({"body.qv2mdl", labelledModelFile({"body"})});
  folder.slotIni = IniDocument{{{std::to_string(kBodySlot), "body"}}, {}, {}};
  folder.standard.animationList = walkList(7);
  folder.standard.motions.push_back(motionFile("walk", 2));
  folder.metal.animationList = walkList(3);
  folder.metal.motions.push_back(motionFile("walk", 2));
  return folder;
}

bool isZero(const AnimationEntry& entry) {
  static const AnimationEntry zero{};
  return std::memcmp(&entry, &zero, sizeof entry) == 0;
}

bool isZero(const AnimationTable& table) {
  return std::all_of(std::begin(table), std::end(table),
                     [](const AnimationEntry& entry) { return isZero(entry); });
}

int changedPatchSites() {
  const auto sites = refhost::inspectPatchSites();
  return static_cast<int>(
      std::count_if(sites.begin(), sites.end(), [](const auto& site) { return site.changed; }));
}

// What the start-up showed of itself, in order.
class RecordingObserver : public StartupObserver {
 public:
  void modelFileRead(const std::string& path, const ModelFileReader& reader) override {
    modelPaths.push_back(path);
    // Keeps the address, not a copy. The tests follow it after the scan, which relies on the
    // readers staying registered in loadedModelFiles instead of being destroyed.
    readers.push_back(&reader);
  }
  void slotFileOpened(const std::string& path, bool opened) override {
    openedFiles.emplace_back(path, opened);
  }
  void animationListOpened(const AnimationEntry*, const std::string& path, bool opened) override {
    openedFiles.emplace_back(path, opened);
  }

  std::vector<std::string> modelPaths;
  std::vector<const ModelFileReader*> readers;
  std::vector<std::pair<std::string, bool>> openedFiles;
};

class StartupTest : public testing::Test {
 protected:
  void SetUp() override { startAfresh(); }
  void TearDown() override {
    removeFolder();
    keepLoadedModelFiles();
  }

  // The plug-in never resets its globals, so every case (and every row of a table of cases)
  // starts from the state at load: zero tables, an empty slot map, a freshly laid host image
  // and an empty plug-in folder.
  void startAfresh() {
    // Has to come before folder_ gets its new name, or the previous row's folder would stay on
    // disk. On the first call folder_ is still empty and nothing is removed.
    removeFolder();
    retire(standardAnimationTable);
    retire(metalAnimationTable);
    ModelSlotMap::clear();
    std::string error;
    ASSERT_TRUE(refhost::layImage(error)) << error;
    folder_ =
        fs::temp_directory_path() / ("tovik-startup-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }

  void write(const PluginFolder& description) const {
    authoring::writePluginFolder(folder_, description);
  }
  // The folder as the loader hands it: no trailing separator.
  std::string pluginFolder() const { return folder_.string(); }
  // Spelled with backslashes on every platform, as the start-up builds its paths, so that reported
  // paths can be compared as plain strings.
  std::string modelFolder() const { return pluginFolder() + "\\system\\tovikmdl\\"; }
  const fs::path& folder() const { return folder_; }

 private:
  void removeFolder() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  // What the start-up built lives for the whole process; these holders are never destroyed, so
  // that leak checking at exit, after the static objects are gone, still finds it reachable.
  // retire() zeroes a table and keeps the Actions an earlier case built.
  static void retire(AnimationTable& table) {
    static auto* retired = new std::vector<AnimationEntry>;
    // The copy must precede the memset, which wipes the table's pointers to the Actions. Both
    // tables share this one vector.
    retired->insert(retired->end(), std::begin(table), std::end(table));
    std::memset(table, 0, sizeof table);
  }
  static void keepLoadedModelFiles() {
    static auto* kept = new std::vector<const ModelFileReader*>;
    *kept = loadedModelFiles();
  }

  fs::path folder_;
};

TEST_F(StartupTest, ModelFileEnumeratedLaterWinsASharedLabel) {
  PluginFolder description;
  const std::vector<std::string> names = {"b.qv2mdl", "A.QV2MDL", "c.qv2mdl", "d.Qv2Mdl"};
  for (const std::string& name : names) {
    description.modelFiles.push_back({name, labelledModelFile({"shared", "own " + name})});
  }
  description.modelFiles.push_back({"e.qv2mdl.bak", labelledModelFile({"shared"})});
  write(description);

  std::vector<std::string> enumerated;
  platform::forEachMatchingEntry(modelFolder() + "*.qv2mdl", [&](const std::string& name) {
    enumerated.push_back(modelFolder() + name);
  });
  ASSERT_EQ(enumerated.size(), names.size());

  RecordingObserver observer;
  LabelMap labels;
  ASSERT_TRUE(scanModelFolder(modelFolder(), labels, &observer));

  ASSERT_EQ(observer.modelPaths, enumerated);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const ModelFileReader& reader = *observer.readers[i];
    ASSERT_NE(reader.root(), nullptr) << enumerated[i];
    const std::string own = "own " + enumerated[i].substr(modelFolder().size());
    EXPECT_EQ(labels.at(own), reader.root()) << own;
    const auto& registered = loadedModelFiles();
    EXPECT_NE(std::find(registered.begin(), registered.end(), &reader), registered.end());
  }
  EXPECT_EQ(labels.at("shared"), observer.readers.back()->root());
  EXPECT_NE(observer.readers.front()->root(), observer.readers.back()->root());
  EXPECT_EQ(labels.size(), names.size() + 1);
}

TEST_F(StartupTest, RejectedModelFileStillCountsAsFound) {
  authoring::ModelFile oldVersion;
  oldVersion.label("body", authoring::Target::node(oldVersion.addNode()));
  // The file is otherwise valid and labels body, so an empty label map shows that the version
  // alone had it rejected.
  oldVersion.version = 2;
  const struct {
    const char* name;
    std::function<void(PluginFolder&, const fs::path& modelFolder)> add;
  } cases[] = {
      {"wrong version",
       [&](PluginFolder& folder, const fs::path&) {
         folder.modelFiles.push_back({"body.qv2mdl", authoring::writeModelFile(oldVersion).bytes});
       }},
      {"empty file",
       [](PluginFolder& folder, const fs::path&) {
         folder.modelFiles.push_back({"body.qv2mdl", {}});
       }},
      {"folder", [](PluginFolder&, const fs::path& models) {
         fs::create_directories(models / "body.qv2mdl");
       }}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startAfresh();
    PluginFolder description = completeFolder();
    description.modelFiles.clear();
    c.add(description, folder() / authoring::kModelFolder);
    write(description);

    LabelMap labels;
    // True says that a name matched the pattern, not that a model was read; the start-up goes on
    // past this point with no labels at all.
    EXPECT_TRUE(scanModelFolder(modelFolder(), labels));
    EXPECT_TRUE(labels.empty());

    EXPECT_EQ(runStartup(pluginFolder(), nullptr, false), StartupOutcome::completed);
    EXPECT_TRUE(ModelSlotMap::contains(kBodySlot));
    // The slot INI still names slot 21, but its label has no node. The slot is therefore in the
    // map with a null node, and the animations get an Action whose object is null.
    EXPECT_EQ(ModelSlotMap::node(kBodySlot), nullptr);
    ASSERT_NE(standardAnimationTable[0].action, nullptr);
    EXPECT_EQ(standardAnimationTable[0].action->object, nullptr);
    EXPECT_NE(metalAnimationTable[0].action, nullptr);
  }
}

TEST_F(StartupTest, WithoutAModelFileNothingIsLoadedOrPatched) {
  const struct {
    const char* name;
    std::function<void(const fs::path& modelFolder)> shape;
  } cases[] = {{"no model folder", [](const fs::path& models) { fs::remove_all(models); }},
               {"no matching name", [](const fs::path& models) {
                  authoring::writeBytes(models / "body.qv2mdl.old", labelledModelFile({"body"}));
                  authoring::writeBytes(models / "body.qvanim", labelledModelFile({"body"}));
                }}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startAfresh();
    PluginFolder description = completeFolder();
    description.modelFiles.clear();
    write(description);
    // Runs after write, because it removes or adds to the model folder that write has just laid
    // out.
    c.shape(folder() / authoring::kModelFolder);

    RecordingObserver observer;
    EXPECT_EQ(runStartup(pluginFolder(), &observer, true), StartupOutcome::noModelFiles);

    EXPECT_TRUE(observer.modelPaths.empty());
    EXPECT_TRUE(observer.openedFiles.empty());  // neither the slot INI nor a list was read
    EXPECT_TRUE(ModelSlotMap::entries().empty());
    EXPECT_TRUE(isZero(standardAnimationTable));
    EXPECT_TRUE(isZero(metalAnimationTable));
    EXPECT_EQ(changedPatchSites(), 0);
  }
}

TEST_F(StartupTest, MissingSlotIniLeavesNodesNullAndCompletes) {
  PluginFolder description = completeFolder();
  // The model file is still there and labels body; what is gone is the line that binds slot 21 to
  // that label.
  description.slotIni.reset();
  write(description);

  EXPECT_EQ(runStartup(pluginFolder(), nullptr, true), StartupOutcome::completed);

  EXPECT_TRUE(ModelSlotMap::contains(kBodySlot));
  EXPECT_EQ(ModelSlotMap::node(kBodySlot), nullptr);
  for (const AnimationTable* table : {&standardAnimationTable, &metalAnimationTable}) {
    const AnimationEntry& entry = (*table)[0];
    ASSERT_NE(entry.action, nullptr);
    EXPECT_EQ(entry.action->object, nullptr);
    EXPECT_NE(entry.action->motion, nullptr);  // the motion files were still read
    EXPECT_EQ(entry.partCount, 2);
  }
  EXPECT_EQ(changedPatchSites(), 7);
}

TEST_F(StartupTest, NumberErrorInAListSectionStopsTheStartupThere) {
  PluginFolder description = completeFolder();
  setValue(description.standard.animationList->sections[5], "Model", "");
  write(description);

  try {
    runStartup(pluginFolder(), nullptr, true);
    FAIL() << "the start-up went past the bad number";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "invalid stoll argument");
  }

  // The slot map was filled before the lists were read, so the body node is available although the
  // start-up failed.
  ObjectNode* const body = ModelSlotMap::node(kBodySlot);
  ASSERT_NE(body, nullptr);
  for (int index = 0; index < 5; ++index) {
    SCOPED_TRACE(index);
    const AnimationEntry& entry = standardAnimationTable[index];
    ASSERT_NE(entry.action, nullptr);
    EXPECT_EQ(entry.action->object, body);
    EXPECT_NE(entry.action->motion, nullptr);
    EXPECT_EQ(entry.partCount, 2);
    EXPECT_EQ(entry.property, 5);
    EXPECT_EQ(entry.nextAnimation, 2);
    EXPECT_EQ(entry.transitionSpeed, 0.5f);
    EXPECT_EQ(entry.animationSpeed, 1.25f);
  }
  // The Action is put into the entry before the section's values are stored, so the failed entry
  // has an Action with null pointers and its other fields are zero.
  const AnimationEntry& failed = standardAnimationTable[5];
  ASSERT_NE(failed.action, nullptr);
  EXPECT_EQ(failed.action->object, nullptr);
  EXPECT_EQ(failed.action->motion, nullptr);
  AnimationEntry rest = failed;
  rest.action = nullptr;
  EXPECT_TRUE(isZero(rest));
  // Begins at the good section 6: it must not be read after the failure in 5.
  for (int index = 6; index < kAnimationCount; ++index) {
    EXPECT_TRUE(isZero(standardAnimationTable[index])) << index;
  }
  EXPECT_TRUE(isZero(metalAnimationTable));
  EXPECT_EQ(changedPatchSites(), 0);
}

TEST_F(StartupTest, NumberErrorStopsBeforeEverythingThatFollowsIt) {
  // Where the bad value sits decides how far the tables get: entries before `stopIndex` of the
  // table being built are filled, the entry at it holds its new Action, nothing later is.
  enum class Stop { slotIni, standard, metal };
  // outOfRange tells std::out_of_range from std::invalid_argument, and the message names the
  // conversion that failed. stopIndex has no use in the slot INI rows, where both tables stay
  // zero.
  const struct {
    const char* name;
    std::function<void(PluginFolder&)> damage;
    bool outOfRange;
    const char* message;
    Stop stop;
    int stopIndex;
  } cases[] = {{"slot key without digits",
                [](PluginFolder& f) {
                  f.slotIni->rootEntries.push_back({"body", "body"});
                },
                false, "invalid stol argument", Stop::slotIni, 0},
               {"slot key above 32 bits",
                [](PluginFolder& f) {
                  // One above the largest signed 32-bit value, 2147483647. A 64-bit long would
                  // hold it, so the limit must not depend on the platform's long.
                  f.slotIni->rootEntries.push_back({"2147483648", "body"});
                },
                true, "stol argument out of range", Stop::slotIni, 0},
               {"property above 64 bits",
                [](PluginFolder& f) {
                  // The value is 2 to the power 63, one above the largest signed 64-bit value.
                  setValue(f.standard.animationList->sections[3], "Property",
                           "9223372036854775808");
                },
                true, "stoll argument out of range", Stop::standard, 3},
               {"transition speed without digits",
                [](PluginFolder& f) {
                  setValue(f.metal.animationList->sections[1], "TransitionSpeed", "fast");
                },
                false, "invalid stof argument", Stop::metal, 1},
               {"animation speed above the float range",
                [](PluginFolder& f) {
                  // The largest float is about 3.4e38, so 1e39 overflows a float though a double
                  // holds it.
                  setValue(f.metal.animationList->sections[2], "AnimationSpeed", "1e39");
                },
                true, "stof argument out of range", Stop::metal, 2}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startAfresh();
    PluginFolder description = completeFolder();
    c.damage(description);
    write(description);

    // If nothing is thrown the message stays empty and the comparison with c.message fails, so a
    // start-up that runs through is caught here as well.
    std::string message;
    bool outOfRange = false;
    try {
      runStartup(pluginFolder(), nullptr, true);
    } catch (const std::out_of_range& error) {
      outOfRange = true;
      message = error.what();
    } catch (const std::invalid_argument& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(outOfRange, c.outOfRange);

    const auto expectStoppedAt = [](const AnimationTable& table, int stopIndex) {
      // The bound is inclusive because the entry that failed already holds its new Action. With
      // stopIndex 3, entries 0 to 3 need an Action and entry 4 onwards must be zero.
      for (int index = 0; index <= stopIndex; ++index) {
        EXPECT_NE(table[index].action, nullptr) << index;
      }
      for (int index = stopIndex + 1; index < kAnimationCount; ++index) {
        EXPECT_TRUE(isZero(table[index])) << index;
      }
    };
    switch (c.stop) {
      case Stop::slotIni:
        EXPECT_TRUE(isZero(standardAnimationTable));
        EXPECT_TRUE(isZero(metalAnimationTable));
        break;
      case Stop::standard:
        expectStoppedAt(standardAnimationTable, c.stopIndex);
        EXPECT_TRUE(isZero(metalAnimationTable));
        break;
      case Stop::metal:
        // The metal list is read only after the standard table is complete. The loop takes in that
        // whole table, not just indexes 0 to 6 of the list.
        for (const AnimationEntry& entry : standardAnimationTable) {
          EXPECT_NE(entry.action, nullptr);
        }
        expectStoppedAt(metalAnimationTable, c.stopIndex);
        break;
    }
    // Patching was asked for but comes last, so an error anywhere before it leaves the host's code
    // as laid.
    EXPECT_EQ(changedPatchSites(), 0);
  }
}

TEST_F(StartupTest, FolderEndingInABackslashDoublesTheSeparators) {
  write(completeFolder());
  // The start-up appends its own separator before system, so the one given here is doubled and not
  // merged. The files must still open under such a path.
  const std::string folderArgument = pluginFolder() + "\\";

  RecordingObserver observer;
  EXPECT_EQ(runStartup(folderArgument, &observer, false), StartupOutcome::completed);

  EXPECT_EQ(observer.modelPaths,
            std::vector<std::string>{folderArgument + "\\system\\tovikmdl\\body.qv2mdl"});
  const std::vector<std::pair<std::string, bool>> opened = {
      {folderArgument + "\\system\\tovikmdl\\tovikmdl.ini", true},
      {folderArgument + "\\system\\tovikmtn\\Animation List.ini", true},
      {folderArgument + "\\system\\metaltovikmtn\\Animation List.ini", true}};
  EXPECT_EQ(observer.openedFiles, opened);
  ASSERT_NE(ModelSlotMap::node(kBodySlot), nullptr);
  ASSERT_NE(standardAnimationTable[0].action, nullptr);
  EXPECT_EQ(standardAnimationTable[0].action->object, ModelSlotMap::node(kBodySlot));
  EXPECT_EQ(changedPatchSites(), 0);  // the tools' run leaves the host's code alone
}

}  // namespace
}  // namespace tovik
