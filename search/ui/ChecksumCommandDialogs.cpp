/*
 * Passes the checksum commands' messages, questions and reports on to the program's alert
 * functions and report window, and panel reloads to a given function.
 */
#include "search/ui/ChecksumCommandDialogs.h"

#include <memory>

#include "settings/ui/Alerts.h"
#include "viewers/ui/TextReportWindow.h"

namespace skerro {

ChecksumCommandDialogs::ChecksumCommandDialogs(std::function<void()> reloadPanels)
    : reloadPanels_(std::move(reloadPanels)) {}

void ChecksumCommandDialogs::showAlert(const std::string& message, const std::string& informativeText,
                                       bool informational) {
    // Qualified because the member of the same name hides the free function here.
    skerro::showAlert(message, informativeText, informational ? AlertStyle::informational : AlertStyle::warning);
}

bool ChecksumCommandDialogs::confirm(const std::string& message, const std::string& informativeText,
                                     const std::string& confirmTitle) {
    return confirmAlert(message, informativeText, confirmTitle, false);
}

void ChecksumCommandDialogs::reloadPanels() {
    // An empty function is allowed and means no reload; calling it would throw.
    if (reloadPanels_) reloadPanels_();
}

void ChecksumCommandDialogs::showReport(const std::string& title, const std::string& heading, const std::string& text) {
    // The pointer made here is released when the statement ends, so this class keeps no hold on
    // the window.
    std::make_shared<TextReportWindow>(title, heading, text)->present();
}

}  // namespace skerro
