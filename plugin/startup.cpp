#include "plugin/startup.hpp"

#include "catalogue/animation_table.hpp"
#include "catalogue/model_slot_map.hpp"
#include "catalogue/slot_assignment.hpp"
#include "catalogue/startup_observer.hpp"
#include "formats/loaded_models.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/reader_scratch.hpp"
#include "platform/file_system.hpp"
#include "plugin/code_patches.hpp"

namespace tovik {

bool scanModelFolder(const std::string& modelFolder, LabelMap& labels, StartupObserver* observer,
                     ReaderScratch* scratch) {
  ReaderScratch own;
  ReaderScratch& working = scratch != nullptr ? *scratch : own;
  std::string path;
  return platform::forEachMatchingEntry(modelFolder + "*.qv2mdl", [&](const std::string& name) {
    path.assign(modelFolder).append(name);
    // Never released: the host draws from the reader's records for the rest of the process.
    const auto* reader = new ModelFileReader(path.c_str(), &working);
    registerLoadedModelFile(reader);
    if (observer) observer->modelFileRead(path, *reader);
    // The map refers to the reader's own names, which live as long as the reader.
    labels.reserve(reader->labelsByName().size());
    for (const auto& [label, address] : reader->labelsByName()) labels.enter(label, address);
  });
}

StartupOutcome runStartup(const std::string& folder, StartupObserver* observer, bool writePatches) {
  const std::string modelFolder = folder + "\\system\\tovikmdl\\";
  // The readers' working memory, reused by every file of the start-up.
  ReaderScratch scratch;
  LabelMap labels;
  if (!scanModelFolder(modelFolder, labels, observer, &scratch)) {
    return StartupOutcome::noModelFiles;
  }

  assignModelSlots(modelFolder, labels, observer);
  buildAnimationTable(standardAnimationTable, folder + "\\system\\tovikmtn\\", observer, &scratch);
  buildAnimationTable(metalAnimationTable, folder + "\\system\\metaltovikmtn\\", observer,
                      &scratch);
  // Last, so that the host can reach no plug-in routine before everything it reads is complete.
  if (writePatches) writeCodePatches();
  return StartupOutcome::completed;
}

}  // namespace tovik
