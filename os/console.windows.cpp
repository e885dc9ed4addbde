#include "os/console.hpp"

#include <windows.h>

#include <cstdlib>
#include <ostream>

namespace tovik::os {

namespace {

UINT consoleCodePage = 0;

void restoreCodePage() { SetConsoleOutputCP(consoleCodePage); }

}  // namespace

// The console is shared with the shell that started the program, which gets its own code page
// back when the program ends.
void useUtf8Console() {
  consoleCodePage = GetConsoleOutputCP();
  if (consoleCodePage == 0 || consoleCodePage == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  std::atexit(restoreCodePage);
}

namespace {

// Wine gives a program started from a Unix shell a console of its own too, which the shell's
// terminal outlives; only Windows closes the window when the program ends.
bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool ownsConsoleWindow() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1 && !underWine();
}

void waitForKey(std::ostream& out, const char* prompt) {
  out << prompt << std::flush;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace tovik::os
