#pragma once

#include <exception>
#include <string>
#include <vector>

namespace skerro {

// The alert a panel shows when a folder cannot be listed: "The folder cannot be opened." with the
// error's message. Where the platform lets the user grant access to protected folders and a local
// listing was refused, it explains that and offers "Grant Access…" and "Open System Settings"; on
// Linux, which has no such grants, it offers "OK" only.
struct FolderErrorAlert {
    enum class Button { ok, grantAccess, openSystemSettings };

    std::string message;
    std::string informativeText;
    std::vector<Button> buttons;  // in order; the first is the default

    static FolderErrorAlert make(const std::exception_ptr& error, bool remote, bool accessGrantsAvailable);
    static std::string title(Button button);  // localized
};

}  // namespace skerro
