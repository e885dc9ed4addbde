// The file and debugger services the plug-in uses. Paths are the plug-in's own strings, built
// with backslashes; the Windows layer hands them on unchanged to the ANSI file API and msvcrt.
// The POSIX stand-in behaves as that layer does on an NTFS volume, so that a folder gives the
// same start-up on both targets (docs/file-system.md records what was measured and where the
// two still differ):
// - A backslash becomes a slash. Empty components (doubled separators) and "." are dropped and
//   ".." removes the component before it, textually, as Windows does before it looks at a disk.
// - Every component is found without regard to letter case: the exact name when it exists,
//   otherwise the first entry in name order whose name differs from it only in case. Only ASCII
//   letters fold; bytes 0x80 to 0xFF match only themselves. The exact spelling is tried first;
//   only when it misses is the folder listed. That listing (also the one enumeration uses) is
//   kept per folder and reused while the folder has the same device, inode, modification time
//   and change time, which adding, removing or renaming an entry updates. A listing is not kept
//   when the folder changed less than 1 ms before it was made (2 s on a file system that keeps
//   whole seconds), because a change in the same tick of the clock could leave those times as
//   they were; every change made later is seen at the next open.
// - Name order: names compared byte by byte as unsigned bytes after ASCII letters are made upper
//   case (so "_under" comes after "zz_extra"), a name before every longer name it begins;
//   names equal in that form (which NTFS cannot hold side by side) are ordered by their exact
//   bytes ("BODY" before "Body" before "body").
// - An entry that is neither a regular file nor a folder (FIFO, socket, device) is listed but
//   cannot be opened; opening one never blocks. A folder cannot be opened as a file.
// - What Windows refuses or takes for a device, whatever the folder holds: a component with a
//   byte below 0x20 or one of " * < > ? | is never found (the entry is still listed); a last
//   component whose part before the first "." is, ignoring case and trailing spaces, NUL opens
//   as an empty file, and CON, PRN, AUX, COM1 to COM9 and LPT1 to LPT9 cannot be opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace tovik::platform {

// Opens `path` for reading with mode "rb" (binary: the file's bytes) or "r" (text: msvcrt's
// text mode, which reads the bytes before the file's first 0x1A byte with each CR LF pair
// turned into LF; a CR not followed by LF, and NUL bytes, stay as they are). Null when the file
// cannot be opened, when the path names something other than a regular file, or (POSIX) for any
// other mode. On POSIX a text stream holds the translated bytes in memory and its positions
// count them; a binary stream keeps the file's descriptor and reads the file as long as fstat
// found it when it was opened, the whole of it by one read into the stream's buffer at the first
// read (open, fstat, read, close), so seeking and telling make no system call. A FIFO or device
// is reached by the open (which never blocks) and refused by the fstat. The caller closes the
// stream.
FILE* openFile(const std::string& path, const char* mode);

// The whole of the file that openFile(path, "rb") opens, read straight into one block of its
// size and one byte more (so an empty file still has a block): what fseek to the end, ftell,
// fseek back and one fread of that size give, without a stream between. False when the file
// cannot be opened, holds more bytes than a long counts, or yields fewer bytes than its size
// (`bytes` and `size` are then unspecified). Windows reads a disk file with one ReadFile; what
// is not a disk file (a device) is read through msvcrt as before. POSIX reads by one pread.
bool readWholeFile(const std::string& path, std::shared_ptr<uint8_t[]>& bytes, uint32_t& size);

// Calls `visit` with the name (no folder) of each entry of the folder that matches `pattern`, a
// folder path ending in a separator followed by "*" and a suffix (such as "*.qv2mdl"), matching
// the suffix without regard to case. The entries come in name order (on Windows, the order the
// file system yields; NTFS keeps names in that order). "*" alone matches every entry, and then
// "." and ".." come first, except in a volume's root folder. Folders and other entries that
// match are yielded too. Returns false when the enumeration cannot start: the folder is missing
// or no entry matches. An exception from `visit` ends the enumeration and propagates.
bool forEachMatchingEntry(const std::string& pattern,
                          const std::function<void(const std::string& name)>& visit);

// The name, as the folder stores it, of the entry that `path` names (its last component found
// as openFile finds it, so its letter case may differ from the path's); empty when there is no
// such entry or the path ends in a separator. For tools that tell a user which of several
// spellings the plug-in reads.
std::string storedName(const std::string& path);

// Hands a message to the debugger output (stderr on POSIX).
void debugMessage(const std::string& text);

}  // namespace tovik::platform
