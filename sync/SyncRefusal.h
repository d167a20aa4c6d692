#pragma once

#include <system_error>
#include <type_traits>

#include "core/DuvaneError.h"

namespace skerro {

// Why a synchronisation refused to go on. A refusal is thrown as a DuvaneError of kind `general`
// carrying its message and, as code(), one of these in the sync refusal category, so callers and
// tests branch on the code, never on the text.
enum class SyncRefusal {
    unsafePath = 1,      // a path outside the compared roots, in the store, or whose root changed
    ambiguousNames,      // two names a case-insensitive, normalising file system takes for one
    foldersChanged,      // the folders changed between the comparison and the run
    targetChanged,       // deletions skipped: the other side of a deletion appeared
    copyingIncomplete,   // deletions skipped: a copy of the run failed
    notLocalFolders,     // a side is no accessible local folder
    overlappingFolders,  // the two sides are one folder, or one contains the other
};

const std::error_category& syncRefusalCategory();
std::error_code make_error_code(SyncRefusal refusal);

// The refusal's error, its message localized.
DuvaneError syncRefusal(SyncRefusal refusal);

}  // namespace skerro

template <>
struct std::is_error_code_enum<skerro::SyncRefusal> : std::true_type {};
