#pragma once

#include <string>
#include <string_view>

#include "platform/Localizer.h"

namespace skerro {

// Marks an English text that reaches localizedInContext(context, ...) later: the extraction files it
// under the context, so a translator words it for that place alone. Returns it unchanged.
constexpr const char* translatableInContext([[maybe_unused]] const char* context, const char* english) {
    return english;
}

// The translation the catalogue files under `context` (a gettext msgctxt), for the one place where a
// word must read otherwise than everywhere else; without one, localized(english).
inline std::string localizedInContext(std::string_view context, const std::string& english) {
    // gettext keys a text with a context as the context, EOT and the text.
    const std::string keyed = std::string(context) + '\x04' + english;
    std::string found = Localizer::shared().localized(keyed);
    return found != keyed ? found : localized(english);
}

}  // namespace skerro
