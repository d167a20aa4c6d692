/*
 * Builds a modal dialog from a message, an optional second text, one line field and two buttons,
 * and runs it as a blocking call. The static run() is the way in, as the constructor is private:
 * it picks a parent, keeps the dialog on its own stack, and turns the outcome into a text or
 * nullopt. Text is converted to QString for display, and only an edited text is converted back.
 */
#include "shell/ui/TextFieldAlert.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(sanitizedUTF8(text));
}

// Plain text is set explicitly, because QLabel would otherwise guess the format and could render a
// name holding tags as markup. The label has no parent until the layout adopts it.
QLabel* plainLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

TextFieldAlert::TextFieldAlert(const std::string& message, const std::string& informativeText,
                               const std::string& initialText, QWidget* parent)
    : QDialog(parent) {
    setObjectName(objectNameForTests);
    setWindowTitle(qt(message));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);

    QLabel* messageLabel = plainLabel(qt(message));
    QFont bold = messageLabel->font();
    bold.setBold(true);
    messageLabel->setFont(bold);
    layout->addWidget(messageLabel);
    if (!informativeText.empty()) layout->addWidget(plainLabel(qt(informativeText)));

    field_ = new QLineEdit(qt(initialText));
    field_->setFixedSize(420, 24);
    // A long path shows its end, where the folder's own name is.
    field_->setCursorPosition(field_->text().size());
    layout->addWidget(field_);

    auto* buttons = new QDialogButtonBox;
    ok_ = buttons->addButton(qt(localized("OK")), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(qt(localized("Cancel")), QDialogButtonBox::RejectRole);
    ok_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The dialog keeps to its size hint, so it follows the wrapped labels and cannot be resized by
    // hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    field_->setFocus();
}

std::optional<std::string> TextFieldAlert::run(const std::string& message, const std::string& informativeText,
                                               const std::string& initialText) {
    // An open modal dialog comes first as parent, so the alert stacks above it and not only above
    // the main window.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    TextFieldAlert alert(message, informativeText, initialText, parent);
    // Read back from the field, not taken from initialText: the comparison after exec() must be
    // with what the field really held.
    const QString shown = alert.field_->text();
    // Once the dialog runs: the field has the focus and its whole text is selected.
    QTimer::singleShot(0, &alert, [&alert] {
        alert.field_->setFocus();
        alert.field_->selectAll();
    });
    if (alert.exec() != QDialog::Accepted) return std::nullopt;
    const QString typed = alert.field_->text();
    // Converting back could lose bytes that were replaced for display, so an equal text returns
    // initialText itself.
    if (typed == shown) return initialText;
    return typed.toStdString();
}

}  // namespace skerro
