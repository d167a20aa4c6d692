#pragma once

#include "commands/ui/TextFieldAlert.h"

namespace skerro {

// The widgets of a TextFieldAlert that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct TextFieldAlertTestAccess {
    static QLineEdit* field(const TextFieldAlert& dialog) { return dialog.field_; }
    static QPushButton* confirmButton(const TextFieldAlert& dialog) { return dialog.confirm_; }
    static QPushButton* cancelButton(const TextFieldAlert& dialog) { return dialog.cancel_; }
    static QLabel* messageLabel(const TextFieldAlert& dialog) { return dialog.message_; }
    static QLabel* informativeLabel(const TextFieldAlert& dialog) { return dialog.informative_; }
};

}  // namespace skerro
