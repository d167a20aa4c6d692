/*
 * Keeps the shared mask in the user defaults; the initial mask appears only when they yield no
 * string.
 */
#include "shell/GroupMaskMemory.h"

#include "platform/UserDefaults.h"

namespace skerro {

std::string GroupMaskMemory::lastMask(const UserDefaults& defaults) {
    return defaults.string(defaultsKey).value_or(initialMask);
}

void GroupMaskMemory::remember(UserDefaults& defaults, const std::string& mask) {
    defaults.setString(defaultsKey, mask);
}

}  // namespace skerro
