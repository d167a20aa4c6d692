#pragma once

#include <array>
#include <exception>
#include <filesystem>

#include <QMessageBox>

#include "engine/ConflictRequest.h"

class QPushButton;

namespace skerro {

// The question a copy or move asks when one item fails: a warning naming the item ("Problem with
// “name”") with what went wrong, and the buttons Skip (the default, Return), Skip All, Retry (unless
// trying again cannot help) and Cancel (Escape). Application-modal; main thread only. A test finds the open prompt
// (QApplication::activeModalWidget()) and presses a button or a key.
class ErrorPrompt : public QMessageBox {
    Q_OBJECT

public:
    ErrorPrompt(const std::exception_ptr& error, const std::filesystem::path& item, QWidget* parent = nullptr);

    // Builds the prompt as a child of `parent` (the asking job's window), runs it as the application's
    // modal window in front of every other, focused (the event loop keeps running), and gives the
    // answer. The error presenter of the running program.
    static ErrorAnswer run(const std::exception_ptr& error, const std::filesystem::path& item,
                           QWidget* parent = nullptr);

    // The buttons in their order: Skip, Skip All, Retry, Cancel; no Retry (null) where trying again
    // cannot help.
    const std::array<QPushButton*, 4>& answerButtons() const { return buttons_; }
    // The answer of the button that closed the prompt; Cancel for anything else.
    ErrorAnswer answer() const;

private:
    std::array<QPushButton*, 4> buttons_{};
};

}  // namespace skerro
