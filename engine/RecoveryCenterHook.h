#pragma once

#include <functional>

namespace skerro {

// Opens the Recovery Center from a window on a floor below it (the sync windows, the settings
// window): the Recovery Center belongs to the commands, so the application installs the opener at
// launch. Main thread only.
struct RecoveryCenterHook {
    static void install(std::function<void()> opener);
    // Runs the installed opener; does nothing before one is installed.
    static void open();
};

}  // namespace skerro
