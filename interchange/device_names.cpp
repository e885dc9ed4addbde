/*
 * Finds reserved names by cutting out the device part and comparing it in upper case; the renaming
 * reuses the same cut, so test and insertion point agree.
 */
#include "interchange/device_names.hpp"

#include <cctype>

namespace tovik::interchange {
namespace {

// The length of the device part: the name up to its first "." less any trailing spaces.
std::size_t devicePartLength(const std::string& name) {
  std::size_t length = name.find('.');
  if (length == std::string::npos) length = name.size();
  while (length > 0 && name[length - 1] == ' ') --length;
  return length;
}

std::string upper(const std::string& text) {
  std::string out = text;
  // Without the cast, a byte above 127 could reach toupper as a negative value, which is
  // undefined.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool isWindowsDeviceName(const std::string& name) {
  const std::string part = upper(name.substr(0, devicePartLength(name)));
  if (part == "CON" || part == "PRN" || part == "AUX" || part == "NUL") return true;
  // The size test keeps part[3] in range and leaves "COM" and "COM10" as ordinary names.
  return part.size() == 4 && (part.compare(0, 3, "COM") == 0 || part.compare(0, 3, "LPT") == 0) &&
         part[3] >= '1' && part[3] <= '9';
}

std::string withoutDeviceName(const std::string& name) {
  if (!isWindowsDeviceName(name)) return name;
  const std::size_t length = devicePartLength(name);
  std::string changed;
  changed.reserve(name.size() + 1);
  // "com1 .txt" has length 4 and becomes "com1_ .txt", whose device part "com1_" no longer
  // matches.
  changed.append(name, 0, length);
  changed.push_back('_');
  changed.append(name, length, std::string::npos);
  return changed;
}

}  // namespace tovik::interchange
