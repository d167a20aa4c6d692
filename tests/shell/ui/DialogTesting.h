#pragma once

#include <functional>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "commands/ui/TextFieldAlert.h"
#include "commands/ui/TextFieldAlertTestAccess.h"

namespace skerro::test {

// Runs `answer` on the next modal dialog of the kind as soon as it shows; it must answer it. A
// dialog of another kind fails the test and is closed.
template <typename Dialog>
void whenShown(std::function<void(Dialog&)> answer, int attempts = 200) {
    QTimer::singleShot(attempts == 200 ? 0 : 10, [answer = std::move(answer), attempts] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<Dialog*>(modal);
        if (dialog == nullptr) {
            if (modal == nullptr && attempts > 0) {
                whenShown<Dialog>(answer, attempts - 1);  // not shown yet
                return;
            }
            ADD_FAILURE() << "no modal dialog of the expected kind";
            if (modal) modal->close();
            return;
        }
        answer(*dialog);
    });
}

// Types `text` over the field's selected text and confirms with Return, as a user would.
inline void typeAndConfirm(TextFieldAlert& alert, const QString& text) {
    TextFieldAlertTestAccess::field(alert)->selectAll();
    QTest::keyClicks(TextFieldAlertTestAccess::field(alert), text);
    QTest::keyClick(TextFieldAlertTestAccess::field(alert), Qt::Key_Return);
}

// The whole text of a message box: its message and its informative text.
inline std::string messageBoxText(const QMessageBox& box) {
    return (box.text() + "|" + box.informativeText()).toStdString();
}

}  // namespace skerro::test
