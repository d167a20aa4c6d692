#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/TransferResult.h"

namespace skerro {

// What the basket commands show and ask. The window layer gives the real dialogs (BasketDialogs);
// tests answer as told. Main thread; a question returns once it is answered.
class BasketUI {
public:
    virtual ~BasketUI() = default;

    virtual void beep() = 0;
    // One "OK" button; `informational` for good news, else a warning.
    virtual void showAlert(const std::string& message, const std::string& informativeText, bool informational) = 0;
    // The confirming button (the default) and "Cancel"; true only for the confirming button. `warning`
    // marks a question about a change that cannot simply be undone (a move).
    virtual bool confirm(const std::string& message, const std::string& informativeText,
                         const std::string& confirmTitle, bool warning) = 0;
    // The ZIP name dialog: "Create ZIP" and "Cancel", the field holding `initialName` with its stem
    // selected. The text as typed, or none for Cancel.
    virtual std::optional<std::string> askZIPName(const std::string& message, const std::string& informativeText,
                                                  const std::string& initialName) = 0;
    virtual void showFailureSummary(const std::vector<TransferFailure>& failures, const std::string& title) = 0;
};

}  // namespace skerro
