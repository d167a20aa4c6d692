#pragma once

#include <array>

#include <QDialog>

#include "engine/ConflictRequest.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace skerro {

// The question a copy or move asks when the destination already holds an item of the same name: both
// items with their icons, sizes and dates, which is newer, what VavoZorev will do, the buttons
// Overwrite, Overwrite Older, Skip, Rename and Cancel, and "Apply to all remaining conflicts".
// Return answers Overwrite (Skip when a folder is involved, which cannot be overwritten), Escape and
// closing the window answer Cancel. Application-modal; main thread only.
//
// A test finds the open dialog (QApplication::activeModalWidget()) and presses a button or a key.
class ConflictDialog : public QDialog {
    Q_OBJECT

public:
    explicit ConflictDialog(const ConflictRequest& request, QWidget* parent = nullptr);

    // Builds the dialog as a child of `parent` (the asking job's window), runs it as the application's
    // modal window in front of every other, focused (the event loop keeps running), and gives the
    // answer. The conflict presenter of the running program.
    static ConflictAnswer run(const ConflictRequest& request, QWidget* parent = nullptr);

    // Cancel without apply-to-all until a button is chosen.
    const ConflictAnswer& answer() const { return answer_; }

    QPushButton* button(ConflictResolution resolution) const;

    // Colours the dialog in the theme's chrome.
    void applyTheme();

public slots:
    // Escape and closing: Cancel, with the box as it is.
    void reject() override;

private:
    // Tests reach the widgets through tests/engine/ui/ConflictDialogTestAccess.h.
    friend struct ConflictDialogTestAccess;
    void chosen(int tag);

    ConflictAnswer answer_{ConflictResolution::cancel, false};
    QCheckBox* allBox_ = nullptr;
    QLabel* statusLine_ = nullptr;
    std::array<QPushButton*, 5> buttons_{};
};

}  // namespace skerro
