/*
 * Asks what to do about an existing item at the destination and returns the answer as a value.
 * run() builds the dialog, waits in the nested event loop of exec() and then reads answer_; the
 * dialog's result code is not used. ConflictPromptContent decides the texts, the enabled buttons
 * and the default one, and turns a button's number into an answer. That number is the tag, the
 * index in buttons_ and the ConflictResolution value at once, so these orders must stay equal.
 */
#include "engine/ui/ConflictDialog.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "engine/TransferPromptContent.h"
#include "engine/ui/TransferChrome.h"
#include "platform/Localizer.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Workspace.h"
#include "settings/ui/Controls.h"
#include "settings/ui/RetroToolbarButton.h"

namespace skerro {

namespace {

QLabel* makeConflictLabel(const std::string& text, double points, QFont::Weight weight, bool secondary,
                          QWidget* parent) {
    auto* label = new MiddleElidingLabel(qt(text), parent);
    label->setFont(systemFont(points, weight));
    // Paths are shown through this label; as plain text, a name with tags in it is not read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    if (secondary) setSecondaryTextColor(*label);
    return label;
}

// The item's icon beside its full path and its detail line.
QWidget* makeItemView(const std::filesystem::path& path, const ConflictPromptContent::Item& item,
                      const QString& objectName, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(objectName);
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* icon = new QLabel(view);
    icon->setFixedSize(40, 40);
    // A folder gets the shared folder icon without a lookup by path. A file whose own icon comes
    // back null falls back to the generic one.
    const QIcon image = item.isDirectory ? Workspace::folderIcon() : Workspace::icon(path);
    icon->setPixmap((image.isNull() ? Workspace::genericFileIcon() : image).pixmap(40, 40));
    row->addWidget(icon);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* pathLabel = makeConflictLabel(item.path, 12, QFont::Medium, false, view);
    pathLabel->setObjectName(QStringLiteral("path"));
    pathLabel->setToolTip(qt(item.path));
    texts->addWidget(pathLabel);
    QLabel* detail = makeConflictLabel(item.detail, 11, QFont::Normal, true, view);
    detail->setObjectName(QStringLiteral("detail"));
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    return view;
}

}  // namespace

ConflictDialog::ConflictDialog(const ConflictRequest& request, QWidget* parent) : QDialog(parent) {
    const ConflictPromptContent content = ConflictPromptContent::make(request);
    // A title bar without close, minimise or resize controls: the dialog is answered by its buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(qt(content.title));
    setObjectName(QStringLiteral("ConflictDialog"));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 16, 18, 16);
    stack->setSpacing(8);
    stack->addWidget(makeConflictLabel(content.heading, 13, QFont::DemiBold, false, this));
    stack->addWidget(makeConflictLabel(localized("Source:"), 11, QFont::DemiBold, true, this));
    stack->addWidget(makeItemView(request.source, content.source, QStringLiteral("source"), this));
    stack->addWidget(makeConflictLabel(localized("Replace existing:"), 11, QFont::DemiBold, true, this));
    stack->addWidget(makeItemView(request.destination, content.destination, QStringLiteral("destination"), this));
    statusLine_ = makeConflictLabel(content.statusLine, 11, QFont::Normal, true, this);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    stack->addWidget(statusLine_);
    stack->addSpacing(6);  // 14 after the status line

    allBox_ = new QCheckBox(qt(localized("Apply to all remaining conflicts")), this);
    stack->addWidget(allBox_);

    auto* buttonRow = new QHBoxLayout();
    buttonRow->setSpacing(8);
    // A sixth answer would need a title here, a larger buttons_ and a new loop bound, all in step.
    const std::array<std::string, 5> titles{localized("Overwrite"), localized("Overwrite Older"), localized("Skip"),
                                            localized("Rename"), localized("Cancel")};
    // Qt takes a single & in a button's text as the mark of a shortcut letter, so one in a
    // translated title is doubled to show as itself.
    for (int tag = 0; tag < 5; ++tag) {
        // Beveled in the retro styles, a desktop push button in the others.
        const QString title = qt(titles[static_cast<std::size_t>(tag)]).replace('&', QStringLiteral("&&"));
        auto* button = new RetroToolbarButton(title, this);
        // Return goes to the one default button wherever the focus is, as the keys are documented.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, tag] { chosen(tag); });
        buttonRow->addWidget(button);
        buttons_[static_cast<std::size_t>(tag)] = button;
    }
    buttonRow->addStretch(1);
    stack->addLayout(buttonRow);

    QPushButton* overwrite = button(ConflictResolution::overwrite);
    QPushButton* overwriteOlder = button(ConflictResolution::overwriteOlder);
    overwrite->setEnabled(content.overwriteEnabled);
    overwriteOlder->setEnabled(content.overwriteEnabled);
    // Chosen after the enabling above, because a disabled button takes neither the focus nor a
    // press of Return.
    QPushButton* returnButton = button(content.returnAnswer);
    returnButton->setDefault(true);
    returnButton->setFocus();

    applyTheme();
    // At least 560 by 260, and larger in either direction if the contents ask for it: a hint of
    // 600 by 240 gives 600 by 260.
    resize(QSize(560, 260).expandedTo(sizeHint()));
}

QPushButton* ConflictDialog::button(ConflictResolution resolution) const {
    // There is no range check, so the value must be one of the five answers.
    return buttons_[static_cast<std::size_t>(resolution)];
}

void ConflictDialog::applyTheme() { applyTransferChrome(*this); }

void ConflictDialog::chosen(int tag) {
    // Stored before done() ends exec(), because run() reads it next. The Cancel button comes here
    // too and so finishes as Accepted; its answer still says cancel.
    answer_ = ConflictPromptContent::answer(tag, allBox_->isChecked());
    done(QDialog::Accepted);
}

void ConflictDialog::reject() {
    // Escape and closing do not pass through chosen(), so the answer is stored here, again before
    // the loop ends.
    answer_ = ConflictPromptContent::answer(static_cast<int>(ConflictResolution::cancel), allBox_->isChecked());
    QDialog::reject();
}

ConflictAnswer ConflictDialog::run(const ConflictRequest& request, QWidget* parent) {
    // Held weakly: a parent window that goes while the question waits takes the dialog with it.
    QPointer<ConflictDialog> dialog = new ConflictDialog(request, parent);
    // Over its parent when it has one (Qt places it there), else in the middle of the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen && !parent) {
        // The frame is centred, title bar included, in the part of the screen that panels leave
        // free.
        QRect frame = dialog->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        dialog->move(frame.topLeft());
    }
    bringQuestionToFront(*dialog);
    dialog->exec();
    // The loop also ends when the dialog is destroyed under it; the pointer is then null and the
    // question counts as cancelled.
    if (!dialog) return {ConflictResolution::cancel, false};
    // Copied, because answer() returns a reference into the dialog that is deleted next.
    const ConflictAnswer answer = dialog->answer();
    delete dialog.data();
    return answer;
}

}  // namespace skerro
