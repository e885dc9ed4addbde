#include "os/console.hpp"

#include <windows.h>

#include <ostream>

namespace tovik::os {

void useUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

bool ownsConsoleWindow() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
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
