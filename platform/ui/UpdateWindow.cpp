/*
 * Builds one update dialog and switches it between three states: an offer, a progress display and
 * a plain message. The widgets are made once in the constructor, and the show methods fill, show
 * or hide them. `reply_` and `cancelAction_` hold the pending callbacks and also decide what
 * closing the window means, so each state change has to keep them in step with the visible
 * buttons. The driver at the end forwards the framework's calls to a single window.
 */
#include "platform/ui/UpdateWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "platform/ui/QtText.h"

namespace skerro {
UpdateWindow::UpdateWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(localText("Software Update"));
    setModal(false);
    resize(520, 380);
    auto* column = new QVBoxLayout(this);
    title_ = new QLabel(this);
    // QLabel guesses the format by default; plain text keeps markup in a version, title or error
    // message from being rendered.
    title_->setTextFormat(Qt::PlainText);
    QFont font = title_->font();
    font.setBold(true);
    title_->setFont(font);
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    notes_ = new QPlainTextEdit(this);
    notes_->setReadOnly(true);
    progress_ = new QProgressBar(this);
    // Thousandths, so that the bar moves in steps of 0.1 percent; showProgress() scales its
    // fraction to match.
    progress_->setRange(0, 1000);
    column->addWidget(title_);
    column->addWidget(message_);
    column->addWidget(notes_, 1);
    column->addWidget(progress_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    later_ = new QPushButton(localText("Later"), this);
    install_ = new QPushButton(localText("Install and Relaunch"), this);
    cancel_ = new QPushButton(localText("Cancel"), this);
    ok_ = new QPushButton(localText("OK"), this);
    for (QPushButton* button : {later_, install_, cancel_, ok_}) {
        // Buttons in a QDialog are auto-default, which lets the focused one take over Enter; only
        // the button a state picks with setDefault() should have it.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    connect(install_, &QPushButton::clicked, this, [this] { answer(UpdateUserDriver::Choice::install); });
    connect(later_, &QPushButton::clicked, this, [this] { answer(UpdateUserDriver::Choice::later); });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Emptied before the call, so the action runs at most once and reject() no longer finds it
        // afterwards.
        if (auto cancel = std::exchange(cancelAction_, nullptr)) cancel();
        cancel_->setEnabled(false);
    });
    connect(ok_, &QPushButton::clicked, this, &QDialog::hide);
}

// Takes the reply out of the member first, so a second click finds nothing to call and a callback
// that shows a new offer at once keeps its new reply. Installing leaves the window open for the
// progress.
void UpdateWindow::answer(UpdateUserDriver::Choice choice) {
    auto reply = std::exchange(reply_, nullptr);
    if (choice == UpdateUserDriver::Choice::later) hide();
    if (reply) reply(choice);
}

// Escape and the title bar's close button both end here. During an install the first close presses
// Cancel without hiding the window itself; once the action is spent, the next one hides it.
void UpdateWindow::reject() {
    if (reply_)
        answer(UpdateUserDriver::Choice::later);
    else if (cancelAction_)
        cancel_->click();
    else
        hide();
}

// A reply still pending from an earlier offer is dropped without being called.
void UpdateWindow::showFound(const UpdateItem& item, const std::string& releaseNotes,
                             std::function<void(UpdateUserDriver::Choice)> reply) {
    reply_ = std::move(reply);
    cancelAction_ = nullptr;
    title_->setText(QString::fromStdString(
        localizedFormat("Skerro Duvane %@ (Build %@) is available.", {item.displayVersion, item.version})));
    message_->setText(localText("Install it now? Skerro Duvane quits and starts again once it is installed."));
    notes_->setPlainText(QString::fromStdString(releaseNotes));
    notes_->setVisible(!releaseNotes.empty());
    progress_->hide();
    install_->show();
    later_->show();
    cancel_->hide();
    ok_->hide();
    install_->setDefault(true);
    show();
    raise();
}

void UpdateWindow::showProgress(double fraction, std::function<void()> cancel) {
    // A pressed "Cancel" stays pressed while the last reports come in.
    if (cancel_->isHidden()) cancel_->setEnabled(true);
    // After a press the button is disabled, so later reports cannot rearm the action.
    if (cancel_->isEnabled()) cancelAction_ = std::move(cancel);
    title_->setText(localText("Downloading and installing the update…"));
    message_->clear();
    notes_->hide();
    progress_->show();
    // The cast truncates: 0.4567 gives 456. QProgressBar ignores a value outside its range.
    progress_->setValue(static_cast<int>(fraction * 1000));
    install_->hide();
    later_->hide();
    cancel_->show();
    ok_->hide();
    // No raise() here, unlike the other states: repeated reports would keep pulling the window to
    // the front.
    show();
}

// Both callbacks are dropped uncalled, so closing the window now does the same as OK.
void UpdateWindow::showMessage(const std::string& title, const std::string& message) {
    reply_ = nullptr;
    cancelAction_ = nullptr;
    title_->setText(QString::fromStdString(title));
    message_->setText(QString::fromStdString(message));
    notes_->hide();
    progress_->hide();
    install_->hide();
    later_->hide();
    cancel_->hide();
    ok_->show();
    ok_->setDefault(true);
    show();
    raise();
}

UpdateWindowDriver::~UpdateWindowDriver() { delete window_; }

UpdateWindow* UpdateWindowDriver::window() {
    if (!window_) window_ = new UpdateWindow(QApplication::activeWindow());
    return window_;
}

void UpdateWindowDriver::showUpdateFound(const UpdateItem& item, const std::string& releaseNotes,
                                         std::function<void(Choice)> reply) {
    window()->showFound(item, releaseNotes, std::move(reply));
}

void UpdateWindowDriver::showProgress(double fraction, std::function<void()> cancel) {
    window()->showProgress(fraction, std::move(cancel));
}

void UpdateWindowDriver::showUpToDate() {
    window()->showMessage(localized("You’re up to date."), localized("This is the newest version of Skerro Duvane."));
}

void UpdateWindowDriver::showError(const UpdateError& error) {
    window()->showMessage(localized("The update could not be completed."), error.localizedDescription);
}

void UpdateWindowDriver::dismiss() {
    // Reads the pointer rather than calling window(), which would create a window just to hide it.
    // Hiding bypasses reject(), so neither callback runs.
    if (window_) window_->hide();
}

}  // namespace skerro
