// The console a program writes to, and the one case where it must wait: started by a
// double-click (or a drop on its icon), a console program gets a window of its own that closes
// the moment it ends, before anyone has read a word of it.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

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

// What a window of its own shows before it closes.
inline constexpr const char* kCloseWindowPrompt = "Press a key to close this window.";

// A console program's whole run: the arguments as programArguments gives them; with none, in a
// window of its own (a double-click), `explain` and then `usageStatus`; else `run`. A window of
// its own waits for a key before it closes, so a drop's result stays readable.
int runConsoleProgram(int argc, char** argv, const std::function<void()>& explain, int usageStatus,
                      const std::function<int(const std::vector<std::string>&)>& run);

}  // namespace tovik::os
