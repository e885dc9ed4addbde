// qvkit sample: writes the sample character's plug-in folder.
#include <exception>

#include "authoring/sample_character.hpp"
#include "tools/qvkit/commands.hpp"

namespace qvkit {

int sampleCommand(const std::string& folder, std::ostream& out, std::ostream& err) {
  try {
    const tovik::authoring::SampleCharacter sample = tovik::authoring::writeSampleCharacter(folder);
    out << "Wrote the sample character to " << folder << ":\n";
    out << "  " << tovik::authoring::kModelFolder << "/: ";
    for (std::size_t i = 0; i < sample.modelFiles.size(); ++i) {
      out << (i ? ", " : "") << sample.modelFiles[i];
    }
    out << ", " << tovik::authoring::kSlotIniName << " (" << sample.slotOfLabel.size()
        << " slots)\n";
    const struct {
      const char* folder;
      const std::vector<tovik::authoring::SampleAnimation>& animations;
    } lists[] = {{tovik::authoring::kStandardMotionFolder, sample.standard},
                 {tovik::authoring::kMetalMotionFolder, sample.metal}};
    for (const auto& list : lists) {
      out << "  " << list.folder << "/: " << tovik::authoring::kAnimationListName << " (";
      for (std::size_t i = 0; i < list.animations.size(); ++i) {
        out << (i ? ", " : "") << list.animations[i].index << " " << list.animations[i].motionFile;
      }
      out << ")\n";
    }
    return kExitOk;
  } catch (const std::exception& failure) {
    err << "qvkit sample: " << failure.what() << "\n";
    return kExitFailed;
  }
}

}  // namespace qvkit
