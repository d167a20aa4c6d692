#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/HeldFolder.h"

namespace skerro {

class OperationControl;

// The last step of a protected download: a new folder "Skerro-Protected-<UUID>" (mode 0700, made by
// mkdirat, so never one that exists) inside `destination`, and each local copy moved into it under
// its own name without following links. Across file systems a copy is copied in, its files checked
// against the staged ones by SHA-256, and only then the staged one removed. The control is checked
// before each copy and at the end; on any failure the new folder goes again. Returns the folder.
std::filesystem::path moveIntoProtectedFolder(const std::vector<std::filesystem::path>& copies,
                                              const std::filesystem::path& destination, OperationControl* control);

// The check of a copy made across file systems: every regular file below the entry `name` of
// `stagedFolder` has its twin with the same SHA-256 below the same entry of `copyFolder`. Both sides
// are reached through the held descriptors only (openat and folders entered with O_NOFOLLOW), so a
// folder on the way swapped for a link, or a link put in a copy's place, is never followed: the
// check reads what is in the held folders, or fails. Throws DuvaneError (sourceChanged when a copy
// differs, is missing or is no longer of its kind; the system's code for a failed open or read).
void verifyCopiedItem(const HeldFolder& stagedFolder, const HeldFolder& copyFolder, const std::string& name,
                      OperationControl* control);

}  // namespace skerro
