// qvkit package FOLDER OUT.zip: the players' archive of a character. It holds what a player
// unpacks into the mod loader's folder for the plug-in, laid out as the players' archive of a
// release is: tovik.dll, the character's system folders (models, both motion lists, textures),
// qvkit.exe and the players' read-me.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <tuple>

#include <nlohmann/json.hpp>

#include "authoring/plugin_folder_writer.hpp"
#include "conventions/texture_lists.hpp"
#include "os/arguments.hpp"
#include "os/paths.hpp"
#include "tools/qvkit/commands.hpp"
#include "tools/qvkit/report_values.hpp"
#include "tools/qvkit/players_readme.hpp"
#include "tools/qvkit/shown_path.hpp"
#include "tools/qvkit/zip_archive.hpp"

namespace qvkit {
namespace {

namespace fs = std::filesystem;

constexpr int kPackageJsonVersion = 1;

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

// Why nothing was written, as a diagnostic: the file at fault, a stable code, the message.
struct Refusal {
  std::string file;
  std::string code;
  std::string message;
};

// Adds `file` as `name`; the refusal when it cannot be read.
std::optional<Refusal> addFile(std::vector<ZipEntry>& entries, const fs::path& file,
                               const std::string& name) {
  ZipEntry entry;
  entry.name = name;
  if (!readBytes(file, entry.bytes)) {
    return Refusal{tovik::os::textOf(file), "file-unreadable", "cannot be read"};
  }
  stampEntry(entry, file);
  entries.push_back(std::move(entry));
  return std::nullopt;
}

// The regular files of the character's folders, each folder's in name order (a character
// without textures has no texture folder). Anything else in the plug-in folder (work files, a
// GIF) stays out of the players' archive.
std::optional<Refusal> addCharacter(std::vector<ZipEntry>& entries, const fs::path& folder) {
  for (const char* part : {tovik::authoring::kModelFolder, tovik::authoring::kStandardMotionFolder,
                           tovik::authoring::kMetalMotionFolder, refhost::kTextureFolder}) {
    std::error_code error;
    std::vector<fs::path> files;
    for (const fs::directory_entry& item : fs::directory_iterator(folder / part, error)) {
      if (item.is_regular_file(error)) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string name = std::string(part) + "/" + tovik::os::textOf(file.filename());
      if (std::optional<Refusal> refused = addFile(entries, file, name)) return refused;
    }
  }
  return std::nullopt;
}

// Writes `bytes` to a temporary sibling of `archive` and renames it into place, so that a
// failure leaves no archive, or the previous one as it was.
std::optional<Refusal> writeWhole(const fs::path& archive, const std::vector<uint8_t>& bytes) {
  fs::path temporary = archive;
  temporary += ".partial";
  std::error_code error;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      return Refusal{tovik::os::textOf(archive), "write-failed", "cannot be written"};
    }
  }
  fs::rename(temporary, archive, error);
  if (error) {
    fs::remove(temporary, error);
    return Refusal{tovik::os::textOf(archive), "write-failed", "cannot be replaced"};
  }
  return std::nullopt;
}

// The archive's entries, or why there is none.
std::optional<Refusal> gatherEntries(const PackageArguments& arguments,
                                     std::vector<ZipEntry>& entries) {
  const fs::path programs = tovik::os::programFile().parent_path();
  const fs::path plugin =
      arguments.plugin.empty() ? programs / "tovik.dll" : tovik::os::pathOf(arguments.plugin);
  const fs::path qvkit =
      arguments.qvkit.empty() ? programs / "qvkit.exe" : tovik::os::pathOf(arguments.qvkit);
  for (const auto& [given, file, option] : {std::tuple{&arguments.plugin, &plugin, "--plugin"},
                                            {&arguments.qvkit, &qvkit, "--qvkit"}}) {
    std::error_code error;
    if (given->empty() && !fs::is_regular_file(*file, error)) {
      return Refusal{
          tovik::os::textOf(*file), "program-missing",
          "no " + tovik::os::textOf(file->filename()) + " beside qvkit; give " + option + " FILE"};
    }
  }
  if (std::optional<Refusal> refused = addFile(entries, plugin, "tovik.dll")) return refused;
  if (std::optional<Refusal> refused = addCharacter(entries, tovik::os::pathOf(arguments.folder))) {
    return refused;
  }
  if (std::optional<Refusal> refused = addFile(entries, qvkit, "qvkit.exe")) return refused;
  ZipEntry readme;
  readme.name = "tovik-readme.txt";
  const std::string text = playersReadme();
  readme.bytes.assign(text.begin(), text.end());
  readme.dosTime = entries.front().dosTime;
  readme.dosDate = entries.front().dosDate;
  entries.push_back(std::move(readme));
  return std::nullopt;
}

}  // namespace

int packageCommand(const PackageArguments& arguments, std::ostream& out, std::ostream& err) {
  const fs::path archive = tovik::os::pathOf(arguments.archive);
  std::vector<ZipEntry> entries;
  std::optional<std::vector<uint8_t>> bytes;
  std::optional<Refusal> refused;
  std::error_code error;
  // The check's own report is not wanted here, only its findings (on `err`) and its verdict.
  std::ostringstream report;
  if (!arguments.force && fs::exists(archive, error)) {
    refused =
        Refusal{arguments.archive, "output-exists", "already exists (give --force to replace it)"};
  } else if (checkCommand(arguments.folder, /*json=*/false, /*strict=*/true, report, err) !=
             kExitOk) {
    refused = Refusal{arguments.folder, "check-failed",
                      "does not pass qvkit check --strict (its findings above)"};
  } else if (!(refused = gatherEntries(arguments, entries))) {
    bytes = storedZip(entries);
    refused = bytes ? writeWhole(archive, *bytes)
                    : Refusal{arguments.folder, "too-large", "is too large for a zip archive"};
  }
  if (refused) {
    err << readableText(shownPath(refused->file)) << ": error: " << refused->message
        << "; nothing was written [" << refused->code << "]\n";
  }
  if (arguments.json) {
    nlohmann::ordered_json document;
    document["format"] = "qvkit-package";
    document["version"] = kPackageJsonVersion;
    document["folder"] = arguments.folder;
    document["output"] = arguments.archive;
    document["written"] = !refused;
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    if (!refused) {
      for (const ZipEntry& entry : entries) names.push_back(entry.name);
    }
    document["entries"] = names;
    document["bytes"] = refused ? 0 : bytes->size();
    document["error"] = refused ? nlohmann::ordered_json{{"code", refused->code},
                                                         {"file", refused->file},
                                                         {"message", refused->message}}
                                : nlohmann::ordered_json(nullptr);
    out << document.dump(2) << "\n";
  } else if (!refused) {
    out << "Packaged " << shownPath(arguments.folder)
        << " for players: " << shownPath(arguments.archive) << " (" << entries.size() << " files, "
        << bytes->size() << " bytes)\n";
  }
  return refused ? kExitFailed : kExitOk;
}

}  // namespace qvkit
