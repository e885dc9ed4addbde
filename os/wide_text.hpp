// UTF-8 and the UTF-16 of the Windows API, converted at the edges of the programs (Windows only).
#pragma once

#include <string>
#include <string_view>

namespace tovik::os {

// A byte that is not UTF-8 becomes U+FFFD; an unpaired surrogate too, the other way.
std::wstring wideOf(std::string_view utf8);
std::string utf8Of(std::wstring_view wide);

}  // namespace tovik::os
