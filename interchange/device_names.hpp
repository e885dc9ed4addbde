// Names that Windows takes for a device in every folder, which the tools never write: a file
// called "CON.qv2mdl" or "nul.qvanim" cannot be made there (or silently goes to the device), so
// a folder written on Linux would not load on Windows. The rule is Windows's own: the part of a
// name before its first "." and without trailing spaces is CON, PRN, AUX, NUL, COM1 to COM9 or
// LPT1 to LPT9, in any letter case ("PRN.body.qv2mdl", "com1 .txt").
#pragma once

#include <string>

namespace tovik::interchange {

// Whether `name` (one path component) is such a name.
bool isWindowsDeviceName(const std::string& name);

// `name` itself, or, when it is a device name, with "_" after its device part ("CON" becomes
// "CON_", "PRN.body" becomes "PRN_.body"), which no device name ends with.
std::string withoutDeviceName(const std::string& name);

}  // namespace tovik::interchange
