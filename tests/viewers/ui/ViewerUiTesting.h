#pragma once

// What the viewer and editor window tests share: answering their alerts, finding their windows.
#include <QMessageBox>
#include <QPushButton>

#include <string>
#include <vector>

#include "engine/ui/TransferUiTesting.h"
#include "settings/ui/ToolWindowController.h"

namespace skerro::test {

// Answers every message box with the button titled `choice`, noting "message|informative" of each.
class AlertAnswers {
public:
    explicit AlertAnswers(std::string choice = "OK")
        : choice_(std::move(choice)), answerer_([this](QWidget& modal) { answer(modal); }) {}

    const std::vector<std::string>& seen() const { return seen_; }
    void setChoice(std::string choice) { choice_ = std::move(choice); }

private:
    void answer(QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        if (!box) {
            modal.close();
            return;
        }
        seen_.push_back(box->text().toStdString() + "|" + box->informativeText().toStdString());
        for (QAbstractButton* button : box->buttons()) {
            if (button->text().toStdString() == choice_) {
                button->click();
                return;
            }
        }
        box->reject();
    }

    std::string choice_;
    std::vector<std::string> seen_;
    ModalAnswerer answerer_;
};

template <typename Window>
Window* openToolWindow() {
    for (const auto& window : ToolWindowController::openWindows())
        if (auto* found = dynamic_cast<Window*>(window.get())) return found;
    return nullptr;
}

}  // namespace skerro::test
