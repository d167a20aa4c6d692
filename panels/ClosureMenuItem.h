#pragma once

#include <functional>
#include <string>
#include <vector>

namespace skerro {

// One item of a menu a panel builds: a title and the callback it runs. The views turn a list of
// them into the toolkit's menu; the callbacks hold the panel weakly and do nothing once it is gone.
struct ClosureMenuItem {
    std::string title;
    std::function<void()> block;  // none: the item is shown disabled
    std::string toolTip;
    std::string symbolName;  // a system symbol shown with the title, or empty
    bool isSeparator = false;

    bool isEnabled() const { return static_cast<bool>(block); }
    static ClosureMenuItem separator() {
        ClosureMenuItem item;
        item.isSeparator = true;
        return item;
    }
};

using PanelMenu = std::vector<ClosureMenuItem>;

// Where a panel's pop-up menu opens: below the path field or below the header button that asked.
enum class PanelMenuAnchor { pathField, historyButton, hotlistButton };

}  // namespace skerro
