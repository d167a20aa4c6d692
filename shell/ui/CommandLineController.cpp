/*
 * Turns key presses in a line edit into command runs, history steps and focus changes. The event
 * filter picks the action, CommandLine does the parsing and stepping, and the host supplies the
 * panel, the history and the shell. historyIndex_ is -1 while no entry is recalled, and 0 is the
 * newest entry.
 */
#include "shell/ui/CommandLineController.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "panels/PanelController.h"
#include "shell/CommandLine.h"

namespace skerro {

CommandLineController::CommandLineController(QLineEdit& field, CommandLineHost& host) : field_(&field), host_(host) {
    field.installEventFilter(this);
}

void CommandLineController::execute() {
    if (!field_) return;
    const std::string text = field_->text().toStdString();
    field_->clear();
    // The text was copied before the field was cleared. Both resets come before the panel check,
    // so the line is gone even when there is no active panel.
    historyIndex_ = -1;
    PanelController* panel = host_.activePanel();
    if (!panel) return;
    const CommandLine::Outcome outcome = CommandLine::execute(
        text, *panel, host_.commandHistory(),
        [this](const std::string& line, const std::filesystem::path& folder) { host_.runShellCommand(line, folder); });
    if (outcome != CommandLine::Outcome::empty) host_.saveCommandHistory();
    // A line refused outside a local folder leaves the focus in the field.
    if (outcome != CommandLine::Outcome::refused) host_.focusActivePanel();
}

void CommandLineController::stepHistory(int by) {
    if (!field_) return;
    const std::vector<std::string>& history = host_.commandHistory();
    const std::optional<int> next = CommandLine::step(history, historyIndex_, by);
    // No result means there is nowhere to step to: field and index stay as they are.
    if (!next) return;
    historyIndex_ = *next;
    if (historyIndex_ < 0)
        field_->clear();
    else
        field_->setText(QString::fromStdString(history[static_cast<std::size_t>(historyIndex_)]));
}

void CommandLineController::append(const std::string& text) {
    if (!field_) return;
    field_->setFocus();
    field_->setText(field_->text() + QString::fromStdString(text));
    field_->setCursorPosition(field_->text().size());
}

bool CommandLineController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries KeypadModifier, which must not count as a modifier here.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier) return false;
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: execute(); return true;
        case Qt::Key_Escape:
            field_->clear();
            host_.focusActivePanel();
            return true;
        case Qt::Key_Up: stepHistory(+1); return true;
        case Qt::Key_Down: stepHistory(-1); return true;
        // Consuming Tab keeps Qt from moving the focus along its own chain.
        case Qt::Key_Tab: host_.focusActivePanel(); return true;
        default: return false;
    }
}

}  // namespace skerro
