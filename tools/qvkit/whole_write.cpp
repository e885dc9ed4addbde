#include "tools/qvkit/whole_write.hpp"

#include <stdexcept>
#include <system_error>
#include <vector>

namespace qvkit {
namespace fs = std::filesystem;
namespace {

constexpr const char* kBackupSuffix = ".backup";
constexpr int kBackupNames = 10000;  // past this many backups something else is wrong

bool present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// An absolute path whose last component is a name: "out/" and "." name the folder itself, and
// renaming needs the folder's own name in its parent.
fs::path named(const fs::path& target) {
  fs::path path = fs::absolute(target).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  if (path.filename().empty() || path == path.root_path()) {
    throw std::runtime_error(target.string() + " names no file or folder that can be replaced");
  }
  return path;
}

fs::path freeBackupName(const fs::path& target) {
  for (int n = 1; n <= kBackupNames; ++n) {
    std::string suffix = kBackupSuffix;
    if (n > 1) {
      suffix += '-';
      suffix += std::to_string(n);
    }
    const fs::path candidate = siblingOf(target, suffix);
    if (!present(candidate)) return candidate;
  }
  throw std::runtime_error("no free backup name beside " + target.string());
}

// An empty folder keeps its identity (it may be the current folder, which Windows will not
// rename): a complete folder of one entry (a plug-in folder holds only "system") moves that
// entry in, in one step; otherwise the empty folder gives way.
void fillEmptyFolder(const fs::path& complete, const fs::path& target) {
  std::vector<fs::path> entries;
  // Listed and closed first: Windows will not rename a folder that a listing holds open.
  for (const auto& entry : fs::directory_iterator(complete)) entries.push_back(entry.path());
  if (entries.size() == 1) {
    system_calls::moveToFreeName(entries.front(), target / entries.front().filename());
    std::error_code ignored;
    fs::remove(complete, ignored);  // the write is done; an empty leftover is settled next time
    return;
  }
  fs::remove(target);
  system_calls::moveToFreeName(complete, target);
}

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);  // removes links, never what they point at
}

}  // namespace

fs::path siblingOf(const fs::path& target, const std::string& suffix) {
  fs::path sibling = target;
  sibling += suffix;
  return sibling;
}

std::string targetName(const fs::path& target) {
  const fs::path normal = target.lexically_normal();
  return (normal.has_filename() ? normal : normal.parent_path()).filename().string();
}

std::string backupAsGiven(const std::string& given, const WholeWrite& replaced) {
  if (replaced.backup.empty()) return "";
  const fs::path normal = fs::path(given).lexically_normal();
  const fs::path named = normal.has_filename() ? normal : normal.parent_path();
  // "." and ".." name a folder by no name of its own: the backup is shown in full.
  if (named.filename() == "." || named.filename() == "..") return replaced.backup.string();
  return (named.parent_path() / replaced.backup.filename()).string();
}

bool occupied(const fs::path& target) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(target, error);
  if (status.type() == fs::file_type::not_found) return false;
  if (status.type() != fs::file_type::directory) return true;
  return fs::directory_iterator(target, error) != fs::directory_iterator() || error;
}

void settleInterruptedWrite(const fs::path& given) {
  const fs::path target = named(given);
  const fs::path partial = siblingOf(target, kPartialSuffix);
  if (present(partial)) fs::remove_all(partial);
  const fs::path complete = siblingOf(target, kCompleteSuffix);
  if (!present(complete)) return;
  if (present(target)) {
    fs::remove_all(complete);
  } else {
    system_calls::moveToFreeName(complete, target);
  }
}

WholeWrite writeFolderWhole(const fs::path& given,
                            const std::function<void(const fs::path&)>& fill) {
  const fs::path target = named(given);
  settleInterruptedWrite(target);
  fs::create_directories(target.parent_path());
  const fs::path partial = siblingOf(target, kPartialSuffix);
  const fs::path complete = siblingOf(target, kCompleteSuffix);
  fs::create_directory(partial);
  try {
    fill(partial);
    system_calls::moveToFreeName(partial, complete);
  } catch (...) {
    removeQuietly(partial);
    throw;
  }
  WholeWrite result;
  try {
    if (occupied(target)) {
      result.backup = freeBackupName(target);
      system_calls::moveToFreeName(target, result.backup);
      system_calls::moveToFreeName(complete, target);
    } else if (present(target)) {
      fillEmptyFolder(complete, target);
    } else {
      system_calls::moveToFreeName(complete, target);
    }
  } catch (...) {
    if (!result.backup.empty() && !present(target) && present(result.backup)) {
      try {
        system_calls::moveToFreeName(result.backup, target);
      } catch (...) {
        // The old folder still stands, whole, under the backup name the docs give.
      }
    }
    removeQuietly(complete);
    throw;
  }
  return result;
}

WholeWrite writeFileWhole(const fs::path& given, const std::vector<uint8_t>& bytes) {
  const fs::path target = named(given);
  const fs::path partial = siblingOf(target, kPartialSuffix);
  if (present(partial)) fs::remove_all(partial);
  std::error_code error;
  if (fs::symlink_status(target, error).type() == fs::file_type::directory) {
    throw std::runtime_error(target.string() + " is a folder");
  }
  fs::create_directories(target.parent_path());
  system_calls::writeNewFile(partial, bytes);
  WholeWrite result;
  try {
    if (present(target)) {
      result.backup = freeBackupName(target);
      system_calls::replaceKeepingOld(partial, target, result.backup);
    } else {
      system_calls::moveToFreeName(partial, target);
    }
  } catch (...) {
    removeQuietly(partial);
    throw;
  }
  return result;
}

}  // namespace qvkit
