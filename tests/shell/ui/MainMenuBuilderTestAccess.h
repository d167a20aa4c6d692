#pragma once

#include "shell/ui/MainMenuBuilder.h"

namespace skerro {

// The widgets of a MainMenuBuilder that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct MainMenuBuilderTestAccess {
    static QMenu* startMenu(const MainMenuBuilder& view) { return view.startMenu_; }
};

}  // namespace skerro
