/*
 * Builds a modal question with one text field and turns the answer back into bytes. The
 * constructor lays out the labels, field and buttons, themes and sizes the dialog, then centres
 * it; run() wraps that in a blocking call over the window in front. The starting text is kept
 * twice, as the original bytes and as the text shown, and text() compares the field with the shown
 * form to decide which bytes to return.
 */
#include "commands/ui/TextFieldAlert.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/ui/TransferChrome.h"
#include "platform/Localizer.h"
#include "platform/ui/QtText.h"
#include "settings/ui/Controls.h"
#include "settings/ui/RetroToolbarButton.h"

namespace skerro {

namespace {

QLabel* makeAlertLabel(const std::string& text, double points, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(qt(text), parent);
    label->setFont(systemFont(points, weight));
    // A name such as "<b>x</b>" reads as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

TextFieldAlert::TextFieldAlert(const Content& content, QWidget* parent)
    : QDialog(parent), startBytes_(content.text), startShown_(qt(content.text)) {
    // CustomizeWindowHint switches off the default title bar buttons, so the dialog asks for a
    // title only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(qt(content.confirmTitle));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 18, 20, 16);
    stack->setSpacing(8);
    message_ = makeAlertLabel(content.message, 13, QFont::DemiBold, this);
    message_->setObjectName(QStringLiteral("message"));
    stack->addWidget(message_);
    informative_ = makeAlertLabel(content.informativeText, 11, QFont::Normal, this);
    informative_->setObjectName(QStringLiteral("informative"));
    // A hidden label takes no room in the layout, so an empty text leaves no blank row.
    informative_->setVisible(!content.informativeText.empty());
    stack->addWidget(informative_);

    field_ = new QLineEdit(startShown_, this);
    field_->setObjectName(QStringLiteral("field"));
    field_->setFixedSize(content.fieldWidth, 24);
    field_->setFont(systemFont(13));
    stack->addSpacing(4);
    stack->addWidget(field_);
    stack->addSpacing(8);

    // In the desktop's order, as every other dialog of the program has them.
    auto* buttons = new QDialogButtonBox(this);
    // Beveled in the retro styles, a desktop push button in the others.
    cancel_ = new RetroToolbarButton(qt(localized("Cancel")).replace('&', QStringLiteral("&&")), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoDefault(false);
    // Qt reads a single '&' in a button's text as a shortcut marker; doubled, it is shown as
    // written, so "Copy & Open" is passed as "Copy && Open".
    confirm_ = new RetroToolbarButton(qt(content.confirmTitle).replace('&', QStringLiteral("&&")), this);
    confirm_->setObjectName(QStringLiteral("confirm"));
    // With autoDefault off on both buttons, Enter presses the confirming button even while Cancel
    // has the focus.
    confirm_->setAutoDefault(false);
    confirm_->setDefault(true);
    buttons->addButton(confirm_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    stack->addWidget(buttons);
    // The buttons close the dialog through their own clicks; the button box only arranges them by
    // role, and its accepted and rejected signals are not connected.
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    field_->setFocus();
    // Selected once the dialog is up, so that becoming the active window does not undo it.
    const bool stemOnly = content.selectStemOnly;
    // The lambda holds copies, since `content` may be gone when the timer fires.
    QTimer::singleShot(0, field_, [field = QPointer<QLineEdit>(field_), shown = startShown_, stemOnly] {
        if (field) selectNameWithoutExtension(field, shown, stemOnly);
    });

    applyTheme();
    // The size must be settled before the frame is centred, because the top left corner is worked
    // out from it.
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

std::optional<std::string> TextFieldAlert::run(const std::string& message, const std::string& informativeText,
                                               const std::string& initialText) {
    // An open modal dialog is preferred to the active window, so the question stacks over it. With
    // neither, the alert has no parent.
    QWidget* parent = QApplication::activeModalWidget();
    if (parent == nullptr) parent = QApplication::activeWindow();
    TextFieldAlert alert(Content{message, informativeText, localized("OK"), initialText, false, 420}, parent);
    alert.setObjectName(QString::fromLatin1(objectNameForTests));
    // Replaces the "OK" that the constructor took from confirmTitle as the window title.
    alert.setWindowTitle(qt(message));
    // Cancelling gives none, while confirming an empty field gives an empty string; callers must
    // tell the two apart.
    if (alert.exec() != QDialog::Accepted) return std::nullopt;
    return alert.text();
}

std::string TextFieldAlert::text() const {
    const QString typed = field_->text();
    // If the start was "/srv/a" and the field now reads "/srv/a/b", the original bytes are
    // returned with "/b" added. Shortened to "/srv", the text fails the prefix test and is
    // converted whole, so starting bytes that were not UTF-8 are not restored.
    if (typed.startsWith(startShown_)) return startBytes_ + typed.mid(startShown_.size()).toStdString();
    return typed.toStdString();
}

void TextFieldAlert::applyTheme() { applyTransferChrome(*this); }

}  // namespace skerro
