#pragma once

#include "basket/BasketUI.h"

namespace skerro {

// The basket's alerts and questions as the program shows them: the shared alerts, the confirmation
// and the ZIP name dialog (a TextFieldAlert named "BasketZIPNameDialog"). Application-modal and
// answerable by a test from the event loop. Main thread only.
class BasketDialogs final : public BasketUI {
public:
    void beep() override;
    void showAlert(const std::string& message, const std::string& informativeText, bool informational) override;
    bool confirm(const std::string& message, const std::string& informativeText, const std::string& confirmTitle,
                 bool warning) override;
    std::optional<std::string> askZIPName(const std::string& message, const std::string& informativeText,
                                          const std::string& initialName) override;
    void showFailureSummary(const std::vector<TransferFailure>& failures, const std::string& title) override;
};

}  // namespace skerro
