// qvkit sample: writes the sample character's plug-in folder, never over a maker's files unless
// told to.
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "authoring/sample_character.hpp"
#include "os/paths.hpp"
#include "tools/qvkit/commands.hpp"
#include "tools/qvkit/shown_path.hpp"

namespace qvkit {
namespace {

namespace authoring = tovik::authoring;

// Every file the sample writes, relative to its folder.
std::vector<std::string> sampleFiles(const authoring::SampleCharacter& sample) {
  std::vector<std::string> files;
  const std::string models = authoring::kModelFolder;
  for (const authoring::NamedFile& file : sample.folder.modelFiles) {
    files.push_back(models + "/" + file.name);
  }
  if (sample.folder.slotIni) files.push_back(models + "/" + authoring::kSlotIniName);
  const struct {
    const char* folder;
    const authoring::MotionFolder& motions;
  } folders[] = {{authoring::kStandardMotionFolder, sample.folder.standard},
                 {authoring::kMetalMotionFolder, sample.folder.metal}};
  for (const auto& [folder, motions] : folders) {
    if (motions.animationList) {
      files.push_back(std::string(folder) + "/" + authoring::kAnimationListName);
    }
    for (const authoring::NamedFile& file : motions.motions) {
      files.push_back(std::string(folder) + "/" + file.name);
    }
  }
  for (const authoring::NamedFile& file : sample.folder.extraFiles) files.push_back(file.name);
  return files;
}

// Whether `folder` holds anything at all; it tells the user why nothing was written.
bool refuseNonEmpty(const std::filesystem::path& folder, const std::vector<std::string>& files,
                    std::ostream& err) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return false;
  if (std::filesystem::directory_iterator(folder, error) == std::filesystem::directory_iterator()) {
    return false;
  }
  std::vector<std::string> replaced;
  for (const std::string& file : files) {
    if (std::filesystem::exists(folder / file, error)) replaced.push_back(file);
  }
  err << "qvkit sample: " << shownPath(tovik::os::textOf(folder))
      << " already holds files; nothing was written.\n";
  if (replaced.empty()) {
    err << "  None of them has the name of a sample file.\n";
  } else {
    err << "  --force would overwrite:";
    for (const std::string& file : replaced) err << "\n    " << shownPath(file);
    err << "\n";
  }
  err << "  Give --force to write the sample anyway (files of other names are kept), or choose "
         "an empty or new folder.\n";
  return true;
}

}  // namespace

int sampleCommand(const std::string& folder, bool force, std::ostream& out, std::ostream& err) {
  try {
    const authoring::SampleCharacter sample = authoring::sampleCharacter();
    const std::filesystem::path target = tovik::os::pathOf(folder);
    if (!force && refuseNonEmpty(target, sampleFiles(sample), err)) return kExitFailed;
    authoring::writePluginFolder(target, sample.folder);
    out << "Wrote the sample character to " << shownPath(folder) << ":\n";
    out << "  " << shownPath(std::string(authoring::kModelFolder) + "/") << ": ";
    for (std::size_t i = 0; i < sample.modelFiles.size(); ++i) {
      out << (i ? ", " : "") << sample.modelFiles[i];
    }
    out << ", " << authoring::kSlotIniName << " (" << sample.slotOfLabel.size() << " slots)\n";
    const struct {
      const char* folder;
      const std::vector<authoring::SampleAnimation>& animations;
    } lists[] = {{authoring::kStandardMotionFolder, sample.standard},
                 {authoring::kMetalMotionFolder, sample.metal}};
    for (const auto& list : lists) {
      out << "  " << shownPath(std::string(list.folder) + "/") << ": "
          << authoring::kAnimationListName << " (";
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
