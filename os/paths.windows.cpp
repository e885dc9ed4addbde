/*
 * Opens files through the wide calls and finds a narrow spelling for callers that have only ANSI
 * ones. The spelling is tried first on the full path, then on its short form.
 */
#include "os/paths.hpp"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <vector>

namespace tovik::os {
namespace {

// The ANSI form of `wide`; `exact` tells whether every letter had a place in the code page.
std::string ansiForm(const std::wstring& wide, bool& exact) {
  exact = true;
  // An empty text is exact; WideCharToMultiByte would treat a length of 0 as an error.
  if (wide.empty()) return std::string();
  BOOL replaced = FALSE;
  // The first call only measures. Without best-fit matching, a letter missing from the code page
  // sets `replaced` instead of quietly becoming a similar one.
  const int length =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          nullptr, 0, nullptr, &replaced);
  std::string ansi(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      ansi.data(), length, nullptr, &replaced);
  exact = replaced == FALSE;
  return ansi;
}

}  // namespace

std::string ansiPath(const std::filesystem::path& path) {
  const std::wstring wide = path.wstring();
  bool exact = false;
  std::string ansi = ansiForm(wide, exact);
  if (exact) return ansi;
  const DWORD needed = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (needed == 0) return ansi;
  std::vector<wchar_t> shortForm(needed);
  const DWORD length = GetShortPathNameW(wide.c_str(), shortForm.data(), needed);
  // The measuring call counts the closing null and this one does not, so a length of `needed` or
  // more means the name grew in between.
  if (length == 0 || length >= needed) return ansi;
  std::string shortAnsi = ansiForm(std::wstring(shortForm.data(), length), exact);
  // The short form can itself hold letters without a place, and then the first ANSI form is
  // returned.
  return exact ? shortAnsi : ansi;
}

std::FILE* openStream(const std::filesystem::path& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wideMode.c_str());
}

int createForWriting(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

}  // namespace tovik::os
