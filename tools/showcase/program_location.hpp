// Where the showcase finds the programs it runs, and how it names a file to each of them. On
// Linux they are the build tree's (the Windows build's under Wine when asked); on Windows they
// stand beside showcase.exe, as the maker's kit lays them out.
#pragma once

#include <string>

namespace refhost::showcase {

struct Programs {
  std::string refhost;
  std::string library;
  std::string qvkit;
  std::string wineRun;  // what runs a .exe on Linux; unused on Windows
};

Programs defaultPrograms();

// Whether `program` must be started through Wine: a .exe named on a system that is not Windows.
bool runsUnderWine(const std::string& program);

// `file` as an absolute path that `program` takes: drive Z: for a program under Wine (a bare
// /path would read as an option), backslashes on Windows.
std::string pathFor(const std::string& program, const std::string& file);

// A path as the showcase prints it and hands it on: backslashes on Windows, unchanged elsewhere.
std::string shownPath(const std::string& path);

}  // namespace refhost::showcase
