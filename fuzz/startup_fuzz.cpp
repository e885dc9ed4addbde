// The whole plug-in start-up over a fuzzed plug-in folder. One input is split at each
// kSeparator into parts, written as (in this order):
//   system/tovikmdl/x.qv2mdl, system/tovikmdl/tovikmdl.ini,
//   system/tovikmtn/Animation List.ini, then system/tovikmtn/m0.qvanim ... m7.qvanim.
// A part that the input does not reach leaves its file absent (not empty), so the fuzzer can
// tell the two apart. A number error (std::invalid_argument, std::out_of_range) is an expected
// outcome; any other exception escapes and counts as a finding, as do crashes, sanitizer
// reports, and a node or motion in the built tables that no loaded file holds.
//
// The start-up keeps everything it loads for the life of the process. Between inputs the
// harness takes back what one start-up built (model readers through the registry, motion
// readers through the observer, the Actions through the two tables) and empties the globals,
// so memory stays flat and LeakSanitizer still watches the readers themselves.
//
//   startup_fuzz -write_seeds=DIR   writes the seed corpus (from the authoring writers) and exits.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"
#include "authoring/plugin_folder_writer.hpp"
#include "authoring/sample_character.hpp"
#include "catalogue/animation_table.hpp"
#include "catalogue/model_slot_map.hpp"
#include "formats/loaded_models.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/motion_file_reader.hpp"
#include "plugin/startup.hpp"
#include "catalogue/startup_observer.hpp"

namespace {

constexpr std::string_view kSeparator = "\n%%tovik%%\n";
constexpr int kMotionFiles = 8;

const std::string& pluginFolder() {
  static const std::string folder = [] {
    const std::string path = "/tmp/tovik-startup-fuzz-" + std::to_string(getpid());
    for (const char* sub :
         {"", "/system", "/system/tovikmdl", "/system/tovikmtn", "/system/metaltovikmtn"}) {
      mkdir((path + sub).c_str(), 0755);
    }
    return path;
  }();
  return folder;
}

std::vector<std::string> filePaths() {
  const std::string& folder = pluginFolder();
  std::vector<std::string> paths = {folder + "/system/tovikmdl/x.qv2mdl",
                                    folder + "/system/tovikmdl/tovikmdl.ini",
                                    folder + "/system/tovikmtn/Animation List.ini"};
  for (int i = 0; i < kMotionFiles; ++i) {
    paths.push_back(folder + "/system/tovikmtn/m" + std::to_string(i) + ".qvanim");
  }
  return paths;
}

std::vector<std::string_view> splitParts(std::string_view input) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = input.find(kSeparator);
    parts.push_back(input.substr(0, at));
    if (at == std::string_view::npos) return parts;
    input.remove_prefix(at + kSeparator.size());
  }
}

// Collects the motion readers, the only objects of a start-up that nothing else reaches.
class MotionReaders final : public tovik::StartupObserver {
 public:
  void motionFileRead(const tovik::AnimationEntry*, int, const std::string&,
                      const tovik::MotionFileReader& reader) override {
    readers.push_back(&reader);
  }
  std::vector<const tovik::MotionFileReader*> readers;
};

void releaseStartup(MotionReaders& motions) {
  for (const tovik::ModelFileReader* reader : tovik::loadedModelFiles()) delete reader;
  tovik::clearLoadedModelFiles();
  for (const tovik::MotionFileReader* reader : motions.readers) delete reader;
  std::unordered_set<tovik::Action*> actions;
  for (tovik::AnimationEntry* table : {tovik::standardAnimationTable, tovik::metalAnimationTable}) {
    for (int i = 0; i < tovik::kAnimationCount; ++i) actions.insert(table[i].action);
  }
  for (tovik::Action* action : actions) delete action;
  std::memset(tovik::standardAnimationTable, 0, sizeof tovik::standardAnimationTable);
  std::memset(tovik::metalAnimationTable, 0, sizeof tovik::metalAnimationTable);
  tovik::ModelSlotMap::clear();
}

// Beyond the sanitizers: every node the host would be handed lies in a loaded model file (or is
// a labelled record of one), and every motion in the tables is one that a motion reader accepted.
void checkWhatTheHostGets(const MotionReaders& motions) {
  const auto& models = tovik::loadedModelFiles();
  const auto inModelFile = [&](const void* address) {
    return std::any_of(models.begin(), models.end(), [&](const tovik::ModelFileReader* reader) {
      // A label of a basic-model file may name one of its host-layout copies instead.
      return reader->bytesFrom(address) > 0 ||
             reader->labelsByAddress().count(const_cast<void*>(address)) != 0;
    });
  };
  for (const auto& [slot, node] : tovik::ModelSlotMap::entries()) {
    if (node != nullptr && !inModelFile(node)) std::abort();
  }
  for (const tovik::AnimationEntry* table :
       {tovik::standardAnimationTable, tovik::metalAnimationTable}) {
    for (int i = 0; i < tovik::kAnimationCount; ++i) {
      const tovik::Action* action = table[i].action;
      if (action == nullptr) continue;
      if (action->object != nullptr && !inModelFile(action->object)) std::abort();
      if (action->motion != nullptr && std::none_of(motions.readers.begin(), motions.readers.end(),
                                                    [&](const tovik::MotionFileReader* reader) {
                                                      return reader->motion == action->motion;
                                                    })) {
        std::abort();
      }
    }
  }
}

// ---- Seeds --------------------------------------------------------------------------------

using namespace tovik::authoring;

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string joinParts(const std::vector<std::string>& parts) {
  std::string input;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) input += kSeparator;
    input += parts[i];
  }
  return input;
}

// The sample character's body file, all its slot lines and its standard list, with the motion
// files renamed m0, m1, ... in the order the list first names them.
std::string sampleSeed() {
  const SampleCharacter sample = sampleCharacter();
  std::vector<std::string> parts;
  for (const NamedFile& file : sample.folder.modelFiles) {
    if (file.name == sample.bodyFile) parts.push_back(text(file.bytes));
  }
  parts.push_back(iniText(*sample.folder.slotIni));
  IniDocument list = *sample.folder.standard.animationList;
  std::vector<std::string> names;
  for (IniSection& section : list.sections) {
    for (IniEntry& entry : section.entries) {
      if (entry.first != "Animation") continue;
      auto found = std::find(names.begin(), names.end(), entry.second);
      if (found == names.end()) found = names.insert(names.end(), entry.second);
      entry.second = "m" + std::to_string(found - names.begin());
    }
  }
  parts.push_back(iniText(list));
  for (const std::string& name : names) {
    for (const NamedFile& motion : sample.folder.standard.motions) {
      if (motion.name == name + ".qvanim") parts.push_back(text(motion.bytes));
    }
  }
  return joinParts(parts);
}

const std::vector<Vertex> kTriangle = {
    {{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}}};

std::string smallModel() {
  ModelFile file;
  const int model = file.addChunkModel(kTriangle);
  file.addNode({.model = model, .child = 1});
  file.addNode({.model = model, .sibling = 2});
  file.addNode({});
  file.label("root", Target::node(0));
  file.label("arm", Target::node(1));
  file.label("model", Target::chunkModel(0));
  return text(writeModelFile(file).bytes);
}

std::string smallMotion(int32_t parts) {
  MotionFile file;
  file.frameCount = 10;
  const MotionEntry entry{
      {vectorKeys({{0, 1, 2, 3}, {9, 4, 5, 6}}), angleKeys({{0, 0, 0x4000, 0}})}};
  file.entries.assign(static_cast<std::size_t>(parts), entry);
  file.label = "m";
  return text(writeMotionFile(file).bytes);
}

std::string list(const std::vector<AnimationSpec>& specs) {
  IniDocument document;
  for (const AnimationSpec& spec : specs) document.sections.push_back(animationSection(spec));
  return iniText(document);
}

void writeSeeds(const std::string& folder) {
  std::filesystem::create_directories(folder);
  const std::string slots = iniText({.rootEntries = {{"0", "root"}, {"3", "arm"}, {"7", "model"}}});
  const std::string twoSections = list({{.index = 0,
                                         .animation = "m0",
                                         .model = 0,
                                         .property = 6,
                                         .nextAnimation = 1,
                                         .transitionSpeed = 0.25f,
                                         .animationSpeed = 1.0f},
                                        {.index = 146,
                                         .animation = "m1",
                                         .model = 3,
                                         .property = 2,
                                         .nextAnimation = 0,
                                         .transitionSpeed = 0.5f,
                                         .animationSpeed = 0.75f}});
  const std::vector<std::pair<const char*, std::string>> seeds = {
      {"sample", sampleSeed()},
      {"small", joinParts({smallModel(), slots, twoSections, smallMotion(3), smallMotion(1)})},
      {"model_only", smallModel()},
      {"no_list", joinParts({smallModel(), slots})},
      {"missing_motion", joinParts({smallModel(), slots, twoSections})},
      {"bad_slot_key", joinParts({smallModel(), "x=root\n9999999999=arm\n"})},
      {"bad_float",
       joinParts({smallModel(), slots, "[0]\nAnimation=m0\nModel=0\nTransitionSpeed=1e99\n",
                  smallMotion(2)})},
      {"raw_keys", joinParts({smallModel(), slots,
                              "[0]\nAnimation=m0\nModel=-1\nProperty=0x7f\n"
                              "NextAnimation=+65537\nAnimationSpeed=nan(1)\n"
                              "[1]\nAnimation=m0\n[07]\nModel=7\n",
                              smallMotion(0)})},
  };
  for (const auto& [name, input] : seeds) {
    FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (file == nullptr) std::exit(1);
    std::fwrite(input.data(), 1, input.size(), file);
    std::fclose(file);
    std::printf("%s/%s (%zu bytes)\n", folder.c_str(), name, input.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  constexpr std::string_view kFlag = "-write_seeds=";
  for (int i = 1; i < *argc; ++i) {
    const std::string_view argument = (*argv)[i];
    if (argument.substr(0, kFlag.size()) == kFlag) {
      writeSeeds(std::string(argument.substr(kFlag.size())));
      std::exit(0);
    }
  }
  // Registered once the folder string exists, so it runs before that string is destroyed.
  pluginFolder();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(pluginFolder(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> paths = filePaths();
  const std::vector<std::string_view> parts =
      splitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i >= parts.size()) {
      std::remove(paths[i].c_str());
      continue;
    }
    FILE* file = std::fopen(paths[i].c_str(), "wb");
    if (file == nullptr) std::abort();
    std::fwrite(parts[i].data(), 1, parts[i].size(), file);
    std::fclose(file);
  }

  MotionReaders motions;
  try {
    tovik::runStartup(pluginFolder(), &motions, /*writePatches=*/false);
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
  checkWhatTheHostGets(motions);
  releaseStartup(motions);
  return 0;
}
