// The console a program writes to, and the one case where it must wait: started by a
// double-click (or a drop on its icon), a console program gets a window of its own that closes
// the moment it ends, before anyone has read a word of it.
#pragma once

#include <iosfwd>

namespace tovik::os {

// Makes the console show UTF-8, which the programs write, until the program ends
// (SetConsoleOutputCP on Windows; nothing elsewhere).
void useUtf8Console();

// Whether the program is alone in its console: on Windows, a console window made for it when it
// was started from Explorer (GetConsoleProcessList counts this process only). Never under Wine,
// which gives a program started from a Unix shell a console of its own as well, nor elsewhere.
bool ownsConsoleWindow();

// Writes `prompt` and waits for a key press in the console.
void waitForKey(std::ostream& out, const char* prompt);

}  // namespace tovik::os
