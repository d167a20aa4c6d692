#pragma once

#include <string>

namespace skerro {

class UserDefaults;

// The mask last confirmed in the select and deselect group dialogs, kept in the user defaults under
// "lastMask" exactly as typed (untrimmed, possibly empty); both dialogs share it.
struct GroupMaskMemory {
    static constexpr const char* defaultsKey = "lastMask";
    static constexpr const char* initialMask = "*.*";

    // The text the dialog opens with: the last confirmed mask, else "*.*".
    static std::string lastMask(const UserDefaults& defaults);
    static void remember(UserDefaults& defaults, const std::string& mask);
};

}  // namespace skerro
