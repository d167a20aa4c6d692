#pragma once

#include "commands/FileCommandUI.h"

namespace skerro {

// The file commands' questions and alerts as the program shows them: the destination and name
// dialogs (TextFieldAlert), the shared alerts and failure summary, the desktop's beep and clipboard.
// Every question is application-modal and answerable by a test from the event loop. Main thread only.
class FileCommandDialogs final : public FileCommandUI {
public:
    void beep() override;
    void showAlert(const std::string& message, const std::string& informativeText) override;
    void showNotice(const std::string& message, const std::string& informativeText) override;
    bool confirm(const std::string& message, const std::string& informativeText, const std::string& confirmTitle,
                 bool destructive) override;
    std::optional<std::size_t> choose(const std::string& message, const std::string& informativeText,
                                      const std::vector<std::string>& buttons) override;
    std::optional<std::string> askTransferDestination(const TransferDestinationQuestion& question) override;
    std::optional<std::string> askName(const NameQuestion& question) override;
    void showFailureSummary(const std::vector<TransferFailure>& failures, const std::string& title) override;
    void writeClipboard(const ClipboardContents& contents) override;
    ClipboardContents readClipboard() override;
};

}  // namespace skerro
