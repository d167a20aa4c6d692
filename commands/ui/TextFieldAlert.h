#pragma once

#include <optional>
#include <string>

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace skerro {

// An alert with one text field: the copy and move destination, the new folder's and the new file's
// name, the mask of Select and Deselect, Go to Folder and the name of a new favourite. A bold message,
// an optional informative text, the field, and the confirming button (the default) beside "Cancel"
// (Escape). The field's text is selected once the dialog is up, whole or up to the extension. Drawn in
// the theme's chrome. Application-modal; main thread only.
//
// The starting text is bytes (a folder's path need not be UTF-8): as long as the user keeps it, or
// only adds to its end, the answer keeps those bytes exactly.
//
// A test finds the open dialog (QApplication::activeModalWidget()), types into field() and presses a
// button or a key.
class TextFieldAlert : public QDialog {
    Q_OBJECT

public:
    struct Content {
        std::string message;
        std::string informativeText;
        std::string confirmTitle;
        std::string text;  // bytes
        bool selectStemOnly = false;
        int fieldWidth = 420;
    };

    static constexpr const char* objectNameForTests = "TextFieldAlert";

    explicit TextFieldAlert(const Content& content, QWidget* parent = nullptr);

    // Asks with "OK" and "Cancel", the field 420 wide and its whole text selected, over the window in
    // front: the text confirmed with OK (the starting bytes while they are kept), or none.
    static std::optional<std::string> run(const std::string& message, const std::string& informativeText,
                                          const std::string& initialText);

    // The field's text as bytes: the starting bytes with whatever was typed after them, or, once the
    // start was edited, the text as UTF-8.
    std::string text() const;

    // Colours the dialog in the theme's chrome.
    void applyTheme();

private:
    // Tests reach the widgets through tests/commands/ui/TextFieldAlertTestAccess.h.
    friend struct TextFieldAlertTestAccess;
    std::string startBytes_;
    QString startShown_;
    QLabel* message_ = nullptr;
    QLabel* informative_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace skerro
