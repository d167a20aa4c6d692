#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace skerro {

// The largest compiled catalogue we read; ours is a small fraction of it.
inline constexpr std::size_t largestMessageCatalogue = 4 * 1024 * 1024;

// Reads a GNU gettext catalogue as msgfmt compiles it (.mo: magic 0x950412de in either byte order, the
// count of texts, then two tables of length and offset, one for the English texts and one for their
// translations). Returns the English-to-translation table the Localizer takes, without the header
// entry; for a text with plural forms, its singular and first form. Nothing when the bytes are not such
// a catalogue, are larger than `largestMessageCatalogue`, or any length or offset points past the end.
std::optional<std::map<std::string, std::string>> parseMessageCatalogue(std::string_view bytes);

}  // namespace skerro
