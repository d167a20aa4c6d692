#pragma once

#include <functional>

#include "search/ChecksumCommands.h"

namespace skerro {

// The checksum commands' alerts, the overwrite question and the report window as the program shows
// them; the panels reload through the function the main window gives. Main thread only.
class ChecksumCommandDialogs final : public ChecksumCommandUI {
public:
    explicit ChecksumCommandDialogs(std::function<void()> reloadPanels);

    void showAlert(const std::string& message, const std::string& informativeText, bool informational) override;
    bool confirm(const std::string& message, const std::string& informativeText,
                 const std::string& confirmTitle) override;
    void reloadPanels() override;
    void showReport(const std::string& title, const std::string& heading, const std::string& text) override;

private:
    std::function<void()> reloadPanels_;
};

}  // namespace skerro
