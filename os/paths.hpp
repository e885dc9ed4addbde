// Paths as the programs hold them: UTF-8 in a std::string, on every system. A std::string handed
// straight to std::filesystem::path or a file stream is read in the C library's narrow code page
// on Windows, which mangles every letter beyond ASCII; these conversions read and write UTF-8, so
// that Windows is reached through its wide-character API.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace tovik::os {

// `utf8` as a path (on Windows its UTF-16 form; elsewhere the same bytes).
std::filesystem::path pathOf(const std::string& utf8);

// `path` as UTF-8 (elsewhere than Windows, its bytes unchanged).
std::string textOf(const std::filesystem::path& path);

// The form of `path` that a program's ANSI file calls (FindFirstFileA, fopen) reach, as the game
// hands the plug-in its folder: the path in the ANSI code page when every letter has a place
// there, else its short (8.3) form when the volume keeps one, else the ANSI form with the
// letters that have no place replaced (which then names nothing). Unchanged elsewhere than
// Windows, where the plug-in's layer takes the bytes as they are.
std::string ansiPath(const std::filesystem::path& path);

// Opens `path` as a C stream (_wfopen on Windows); null when it cannot be opened.
std::FILE* openStream(const std::filesystem::path& path, const char* mode);

// Creates or empties `path` for writing, readable by everyone the folder lets read it, and gives
// its descriptor in binary mode (_wopen on Windows); -1 when it cannot.
int createForWriting(const std::filesystem::path& path);

// Whether `utf8` names a folder, or a regular file, as the program's own file calls reach it.
bool isFolder(const std::string& utf8);
bool isRegularFile(const std::string& utf8);

}  // namespace tovik::os
