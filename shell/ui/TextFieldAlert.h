#pragma once

#include <optional>
#include <string>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace skerro {

// The modal alert with one text field that the select-group, go-to-folder and add-to-favourites
// dialogs share: a message, an optional informative text, a field 420 wide holding the initial text
// wholly selected, and "OK" (the default, Return) and "Cancel" (Escape). Main thread only.
class TextFieldAlert : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* objectNameForTests = "TextFieldAlert";

    // The text confirmed with OK, or none. Texts are UTF-8; a confirmed text the user did not change
    // comes back as the initial bytes, so a folder path that is not UTF-8 survives.
    static std::optional<std::string> run(const std::string& message, const std::string& informativeText,
                                          const std::string& initialText);

    QLineEdit* field() const { return field_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    TextFieldAlert(const std::string& message, const std::string& informativeText,
                   const std::string& initialText, QWidget* parent);

    QLineEdit* field_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace skerro
