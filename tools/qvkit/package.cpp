// qvkit package FOLDER OUT.zip: the players' archive of a character. It holds what a player
// unpacks into the mod loader's folder for the plug-in, laid out as the players' archive of a
// release is: tovik.dll, the character's three system folders, qvkit.exe and the players'
// read-me.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <tuple>

#include "authoring/plugin_folder_writer.hpp"
#include "os/arguments.hpp"
#include "os/paths.hpp"
#include "tools/qvkit/commands.hpp"
#include "tools/qvkit/players_readme.hpp"
#include "tools/qvkit/shown_path.hpp"
#include "tools/qvkit/zip_archive.hpp"

namespace qvkit {
namespace {

namespace fs = std::filesystem;

// A file's last change as the zip's local date and time fields (taken as UTC, which the format
// cannot tell apart).
void stampEntry(ZipEntry& entry, const fs::path& file) {
  std::error_code error;
  const fs::file_time_type changed = fs::last_write_time(file, error);
  if (error) return;
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(changed));
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(seconds - day);
  const int year = static_cast<int>(date.year());
  if (year < 1980 || year > 2107) return;
  entry.dosDate = static_cast<uint16_t>((year - 1980) << 9 | unsigned(date.month()) << 5 |
                                        unsigned(date.day()));
  entry.dosTime = static_cast<uint16_t>(time.hours().count() << 11 | time.minutes().count() << 5 |
                                        time.seconds().count() / 2);
}

bool readBytes(const fs::path& file, std::vector<uint8_t>& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Adds `file` as `name`; false (with the reason on `err`) when it cannot be read.
bool addFile(std::vector<ZipEntry>& entries, const fs::path& file, const std::string& name,
             std::ostream& err) {
  ZipEntry entry;
  entry.name = name;
  if (!readBytes(file, entry.bytes)) {
    err << "qvkit package: " << shownPath(tovik::os::textOf(file)) << " cannot be read\n";
    return false;
  }
  stampEntry(entry, file);
  entries.push_back(std::move(entry));
  return true;
}

// The regular files of the character's three folders, each folder's in name order. Anything
// else in the plug-in folder (work files, a GIF) stays out of the players' archive.
bool addCharacter(std::vector<ZipEntry>& entries, const fs::path& folder, std::ostream& err) {
  for (const char* part : {tovik::authoring::kModelFolder, tovik::authoring::kStandardMotionFolder,
                           tovik::authoring::kMetalMotionFolder}) {
    std::error_code error;
    std::vector<fs::path> files;
    for (const fs::directory_entry& item : fs::directory_iterator(folder / part, error)) {
      if (item.is_regular_file(error)) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      if (!addFile(entries, file, std::string(part) + "/" + tovik::os::textOf(file.filename()),
                   err)) {
        return false;
      }
    }
  }
  return true;
}

// Writes `bytes` to a temporary sibling of `archive` and renames it into place, so that a
// failure leaves no archive, or the previous one as it was.
bool writeWhole(const fs::path& archive, const std::vector<uint8_t>& bytes, std::ostream& err) {
  fs::path temporary = archive;
  temporary += ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      err << "qvkit package: " << shownPath(tovik::os::textOf(archive))
          << " cannot be written; nothing was written\n";
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, archive, error);
  if (error) {
    fs::remove(temporary, error);
    err << "qvkit package: " << shownPath(tovik::os::textOf(archive))
        << " cannot be replaced; nothing was written\n";
    return false;
  }
  return true;
}

}  // namespace

int packageCommand(const PackageArguments& arguments, std::ostream& out, std::ostream& err) {
  const fs::path folder = tovik::os::pathOf(arguments.folder);
  const fs::path archive = tovik::os::pathOf(arguments.archive);
  const std::string shownArchive = shownPath(arguments.archive);
  std::error_code error;
  if (!arguments.force && fs::exists(archive, error)) {
    err << "qvkit package: " << shownArchive
        << " already exists; nothing was written (give --force to replace it)\n";
    return kExitFailed;
  }
  const fs::path programs = tovik::os::programFile().parent_path();
  const fs::path plugin =
      arguments.plugin.empty() ? programs / "tovik.dll" : tovik::os::pathOf(arguments.plugin);
  const fs::path qvkit =
      arguments.qvkit.empty() ? programs / "qvkit.exe" : tovik::os::pathOf(arguments.qvkit);

  // The check's own report is not wanted here, only its findings and its verdict.
  std::ostringstream report;
  const int checked = checkCommand(arguments.folder, /*json=*/false, /*strict=*/true, report, err);
  if (checked != kExitOk) {
    err << "qvkit package: " << shownPath(arguments.folder)
        << " does not pass qvkit check --strict (above); nothing was written\n";
    return kExitFailed;
  }

  for (const auto& [given, file, option] : {std::tuple{&arguments.plugin, &plugin, "--plugin"},
                                            {&arguments.qvkit, &qvkit, "--qvkit"}}) {
    if (given->empty() && !fs::is_regular_file(*file, error)) {
      err << "qvkit package: no " << tovik::os::textOf(file->filename()) << " beside qvkit ("
          << shownPath(tovik::os::textOf(*file)) << "); give " << option
          << " FILE; nothing was written\n";
      return kExitFailed;
    }
  }

  std::vector<ZipEntry> entries;
  if (!addFile(entries, plugin, "tovik.dll", err) || !addCharacter(entries, folder, err) ||
      !addFile(entries, qvkit, "qvkit.exe", err)) {
    err << "qvkit package: nothing was written\n";
    return kExitFailed;
  }
  ZipEntry readme;
  readme.name = "tovik-readme.txt";
  const std::string text = playersReadme();
  readme.bytes.assign(text.begin(), text.end());
  if (!entries.empty())
    readme.dosTime = entries.front().dosTime, readme.dosDate = entries.front().dosDate;
  entries.push_back(std::move(readme));

  const std::optional<std::vector<uint8_t>> bytes = storedZip(entries);
  if (!bytes) {
    err << "qvkit package: the character is too large for a zip archive; nothing was written\n";
    return kExitFailed;
  }
  if (!writeWhole(archive, *bytes, err)) return kExitFailed;
  out << "Packaged " << shownPath(arguments.folder) << " for players: " << shownArchive << " ("
      << entries.size() << " files, " << bytes->size() << " bytes)\n";
  return kExitOk;
}

}  // namespace qvkit
