#pragma once

#include <string_view>

#include <QString>

#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

// The core keeps texts as UTF-8 std::strings; the widgets take QStrings. Shared by the windows, so a
// batched build sees one definition of each.
inline QString qt(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// A text that may hold bytes that are not UTF-8 (a file's name, a line of a file), those bytes replaced.
inline QString sanitizedQt(std::string_view text) { return QString::fromStdString(sanitizedUTF8(text)); }

// An English text of the interface in the user's language (found by po/extract-texts.sh).
inline QString localText(const std::string& english) { return QString::fromStdString(localized(english)); }

}  // namespace skerro
