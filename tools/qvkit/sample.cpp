// qvkit sample: writes the sample character's plug-in folder, whole (whole_write.hpp), never
// over a maker's files unless told to, and then keeping them as a backup.
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "authoring/sample_character.hpp"
#include "conventions/texture_lists.hpp"
#include "os/paths.hpp"
#include "interchange/device_names.hpp"
#include "tools/qvkit/commands.hpp"
#include "tools/qvkit/shown_path.hpp"
#include "tools/qvkit/whole_write.hpp"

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
  // Holds references, so the motion files' contents are not copied; `sample` has to outlive the
  // table.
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
  // These get no folder prefix: their names are taken as already relative to the plug-in folder.
  for (const authoring::NamedFile& file : sample.folder.extraFiles) files.push_back(file.name);
  return files;
}

// Whether `folder` holds anything at all; it tells the user why nothing was written.
bool refuseNonEmpty(const std::filesystem::path& folder, const std::vector<std::string>& files,
                    std::ostream& err) {
  // An unoccupied folder is no reason to refuse: nothing is printed and the caller goes on to
  // write.
  if (!occupied(folder)) return false;
  std::error_code error;
  std::vector<std::string> replaced;
  for (const std::string& file : files) {
    // The error code keeps exists from throwing; a file that cannot be examined is simply not
    // listed. The list only informs, as the refusal is already settled by this point.
    if (std::filesystem::exists(folder / file, error)) replaced.push_back(file);
  }
  err << "qvkit sample: " << shownPath(tovik::os::textOf(folder))
      << " already holds files; nothing was written.\n";
  if (replaced.empty()) {
    err << "  None of them has the name of a sample file.\n";
  } else {
    err << "  Of the sample's files it holds:";
    for (const std::string& file : replaced) err << "\n    " << shownPath(file);
    err << "\n";
  }
  err << "  Give --force to write the sample in its place (the folder is kept whole as a backup "
         "beside it), or choose an empty or new folder.\n";
  return true;
}

}  // namespace

// Builds the sample in memory, checks the target, writes the folder and then reports what was
// written. Refusals and exceptions derived from std::exception both end as a message on `err` and
// kExitFailed; the summary goes to `out` only after the write has returned.
int sampleCommand(const std::string& folder, bool force, std::ostream& out, std::ostream& err) {
  try {
    const authoring::SampleCharacter sample = authoring::sampleCharacter();
    // Tested before the steps below, which work on the target folder itself. It looks at the
    // target's own name, and --force does not lift it.
    if (tovik::interchange::isWindowsDeviceName(targetName(tovik::os::pathOf(folder)))) {
      err << "qvkit sample: " << shownPath(folder)
          << " has a name that Windows takes for a device; nothing was written (choose another "
             "name)\n";
      return kExitFailed;
    }
    // Comes before the occupied test, so that the test judges the folder as it stands once an
    // interrupted write has been dealt with. It runs with or without --force.
    settleInterruptedWrite(tovik::os::pathOf(folder));
    // With --force the right-hand side is not evaluated: no file list is built and no notice
    // printed.
    if (!force && refuseNonEmpty(tovik::os::pathOf(folder), sampleFiles(sample), err)) return kExitFailed;
    // The callback must write to `into`, the path it is handed, and not to `folder`:
    // writeFolderWhole decides where the files are first put. Its result carries the backup's path
    // for the last line of the summary.
    const WholeWrite replaced = writeFolderWhole(tovik::os::pathOf(folder), [&](const std::filesystem::path& into) {
      authoring::writePluginFolder(into, sample.folder);
    });
    out << "Wrote the sample character to " << shownPath(folder) << ":\n";
    out << "  " << shownPath(std::string(authoring::kModelFolder) + "/") << ": ";
    // This summary is taken from the sample in memory, not read back from the disk.
    for (std::size_t i = 0; i < sample.modelFiles.size(); ++i) {
      out << (i ? ", " : "") << sample.modelFiles[i];
    }
    out << ", " << authoring::kSlotIniName << " (" << sample.slotOfLabel.size() << " slots)\n";
    // Pairs each motion folder with its animations so that one loop prints both lines; an
    // animation shows as its index and its motion file.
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
    if (!sample.textureFiles.empty()) {
      const std::string textures = std::string(refhost::kTextureFolder) + "/";
      out << "  " << shownPath(textures) << ": ";
      for (std::size_t i = 0; i < sample.textureFiles.size(); ++i) {
        // The names already start with the texture folder, which the line has printed once, so
        // that many characters are cut off. substr throws if a name is shorter than the prefix, so
        // entries of textureFiles have to carry it.
        out << (i ? ", " : "") << sample.textureFiles[i].substr(textures.size());
      }
      out << " (the standard, alternate and metal texture lists)\n";
    }
    // An empty path means that no earlier folder was kept, and the line is left out.
    if (!replaced.backup.empty()) {
      out << "The folder it replaced is kept as " << shownPath(backupAsGiven(folder, replaced))
          << "\n";
    }
    return kExitOk;
  } catch (const std::exception& failure) {
    // Failures from building, settling and writing arrive here alike, so what() is the only word
    // the user gets on which step failed.
    err << "qvkit sample: " << failure.what() << "\n";
    return kExitFailed;
  }
}

}  // namespace qvkit
