#pragma once

#include <string_view>

#include "core/PathRoutines.h"
#include "platform/TextHelpers.h"

namespace skerro {

// Whether a name or line from a server holds a control character or anything that starts a new line
// (including NEL and the Unicode line and paragraph separators): such text could forge a line of a
// protocol or of a listing, so it is refused before use.
inline bool hasNewlineOrControl(std::string_view text) {
    if (containsControlCharacters(text)) return true;
    for (char32_t c : decodeUTF8(text))
        if (c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029)
            return true;
    return false;
}

}  // namespace skerro
