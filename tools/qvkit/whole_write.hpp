// Writing a folder or a file whole or not at all, for the qvkit commands that write a maker's
// files (sample, import, export). Nothing is ever written inside an existing target: the new
// folder or file is made under a sibling name, complete, and then renamed into place, so a
// failure, a full disk or a kill leaves what stood there before exactly as it was.
//
// The names beside a target T (one run at a time per target):
// - "T.qvkit-partial": being written. Never complete; the next run for T removes it.
// - "T.qvkit-new" (folders only): complete, about to take T's place. A kill can land between
//   moving the old T aside and moving this one in; the next run for T then finishes the move
//   (when T is missing) or removes it (when T still stands, the write never took its place).
// - "T.backup", then "T.backup-2", "T.backup-3", ... (the first free name): what a write
//   replaced, moved aside whole, symbolic links and all. Nothing is deleted.
// So at every moment the old T or the new one stands, complete, under T or one of these names.
// A folder that exists but is empty holds nothing to keep: no backup is made, and when the new
// folder holds one entry (a plug-in folder holds only "system"), that entry is moved into it, so
// the folder itself (the current folder, say) stays where it is.
//
// A symbolic link is never followed inside or at the target: a link at T is what gets moved
// aside (a dangling one too), never written through. Writes are not flushed to the disk
// (a kill or a failure is covered, a power cut during the write is not).
// On Windows the same names and steps: MoveFileEx without replacing, ReplaceFile for a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qvkit {

inline constexpr const char* kPartialSuffix = ".qvkit-partial";
inline constexpr const char* kCompleteSuffix = ".qvkit-new";

// `target` with the suffix appended to its last component.
std::filesystem::path siblingOf(const std::filesystem::path& target, const std::string& suffix);

// The last component of a target as given: "out/" and "out" both give "out".
std::string targetName(const std::filesystem::path& target);

// Whether writing `target` would replace something worth keeping: anything at that name except
// a missing entry or an empty folder (a symbolic link counts, whatever it points at).
bool occupied(const std::filesystem::path& target);

// Finishes or clears what a killed run for `target` left beside it (see above).
void settleInterruptedWrite(const std::filesystem::path& target);

// What a whole write replaced: the name the old target now has, or empty when nothing stood
// there (or only an empty folder).
struct WholeWrite {
  std::filesystem::path backup;
};

// The backup's path in the terms `given` (the target as the user gave it) uses: relative when
// it was relative. Empty when there is no backup.
std::string backupAsGiven(const std::string& given, const WholeWrite& replaced);

// Makes the folder `target` hold exactly what `fill` writes into the (empty, new) folder it is
// given, moving what stood at `target` aside as a backup. The caller decides beforehand whether
// replacing is allowed (see occupied()). Throws std::runtime_error or
// std::filesystem::filesystem_error, as `fill` may, with `target` as it was.
WholeWrite writeFolderWhole(const std::filesystem::path& target,
                            const std::function<void(const std::filesystem::path&)>& fill);

// The same for a file: `target` holds `bytes`; an existing file (or link) is kept as a backup.
// A folder at `target` is refused.
WholeWrite writeFileWhole(const std::filesystem::path& target, const std::vector<uint8_t>& bytes);

namespace system_calls {
// The operating-system steps, one twin per system.

// Creates `path`, which must not exist in any form, holding `bytes`. On failure nothing is left
// at `path` and an exception says why.
void writeNewFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Renames `from` (a file or folder) to `to`, which must not exist in any form.
void moveToFreeName(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts the file `from` in the place of the existing file or link `to`, whose old entry then
// stands under `backup` (a free name). Where the system allows, `to` names the old file until
// the new one takes its place in one step.
void replaceKeepingOld(const std::filesystem::path& from, const std::filesystem::path& to,
                       const std::filesystem::path& backup);
}  // namespace system_calls

}  // namespace qvkit
