#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileItem.h"
#include "engine/RenamePreview.h"
#include "engine/RenameRule.h"

namespace skerro {

// Turning a RenameRule into previews: the placeholder language of the masks, the case modes and the
// search and replace, then the identity of every file and the conflicts between the new names. Changes
// nothing on disk. Texts are counted in user-perceived characters; bytes that are not UTF-8 (file
// names) are kept and count one character each.

// One preview per item, in order. Never fails: every difficulty becomes the preview's problem.
std::vector<RenamePreview> makeRenamePreview(const std::vector<FileItem>& items, const RenameRule& rule);

// The mask with its placeholders filled in: [N] base name, [E] extension (both with an optional
// range: [N1-3], [N-2], [N3-], [N5]), [C] counter, [P] parent folder's name, [Y] [M] [D] [h] [m] [s]
// from the item's modification date (now when it has none) in local time, [[ and ]] for brackets.
// Anything else is copied as written.
std::string expandRenameMask(std::string_view mask, const FileItem& item, std::string_view baseName,
                             std::string_view extension, std::int64_t counter, const RenameRule& rule);

// The characters a range selects ("" whole, "3" the third, "2-4", "3-" to the end, "-2" the last
// two), counted from 1; none when the range is malformed.
std::optional<std::string> maskRangeSubstring(std::string_view text, std::string_view range);

// The text in the case the mode asks for (Unicode case mapping, no locale).
std::string applyCaseMode(std::string_view text, RenameRule::CaseMode mode);

}  // namespace skerro
