// The remote view of PropertiesWindowController: one item of a server connection (SFTP), its facts,
// the connection's administrator state, and a confirmed permission change run on the server.
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "core/FileOperationActivity.h"
#include "core/OperationControl.h"
#include "core/ProviderCapabilities.h"
#include "engine/BackgroundJob.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/ui/Workspace.h"
#include "settings/Formatters.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "tools/RemoteItemJobs.h"
#include "tools/ui/PropertiesWindowController.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// Plain text is forced because QLabel otherwise guesses the format, and a file name from the
// server that contains tags would be drawn as markup. The label is returned so that calls can be
// nested.
QLabel* sized(QLabel* label, double points, QFont::Weight weight = QFont::Normal) {
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(points, weight));
    return label;
}

QFrame* separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Gives at least three octal digits: 0 becomes "000", decimal 420 becomes "644", and a special bit
// adds a fourth digit, as in "1755". Unknown permissions become a dash.
QString octalText(const std::optional<int>& mode) {
    return mode ? QString::asprintf("%03o", static_cast<unsigned>(*mode)) : QStringLiteral("\u2014");
}

}  // namespace

// Registers a label for applyTheme, which colours it as secondary or normal text, and returns it
// so that calls can be nested. applyTheme uses the entries without a null test, so a registered
// label must stay alive as long as the view.
QLabel* PropertiesWindowController::remoteField(QLabel* label, bool secondary) {
    remoteFields_.emplace_back(label, secondary);
    return label;
}

// Builds the view from top to bottom for one item, items_.front(), so items_ must not be empty and
// remote_, access_ and permissions_ must be set beforehand.
void PropertiesWindowController::buildRemoteView() {
    window()->setMinimumSize(640, 700);
    window()->resize(700, 700);

    root_ = new QWidget;
    auto* stack = new QVBoxLayout(root_);
    stack->setContentsMargins(24, 20, 24, 20);
    stack->setSpacing(12);
    addRemoteHeader(*stack);
    stack->addWidget(separator());
    addRemoteFacts(*stack);
    stack->addWidget(separator());
    addRemotePermissions(*stack);
    addSecurityCard(*stack);
    stack->addStretch(1);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    bar->addStretch(1);
    bar->addWidget(makeButton(localized("Close"), std::nullopt, [this] {
        if (window()) window()->close();
    }));
    remoteApply_ = makeButton(localized("Apply"), std::nullopt, [this] { applyRemote(); });
    // Auto-default would let a dialog press Apply on Return, the key that also ends an edit of the
    // octal field.
    remoteApply_->setAutoDefault(false);
    bar->addWidget(remoteApply_);
    stack->addLayout(bar);

    // Comes after the last control is made, since it touches the boxes, the octal field, Apply and
    // both administrator buttons. With nothing running it gives them their first enabled states.
    setRemoteBusy(false);
    installRootView(root_);
}

// The item's symbol, name and path.
void PropertiesWindowController::addRemoteHeader(QVBoxLayout& stack) {
    const FileItem& item = items_.front();
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* icon = new QLabel;
    icon->setFixedSize(60, 60);
    const QIcon image = systemSymbolImage(item.isDirectory ? "folder.fill" : "doc.fill");
    // Without an image the label stays empty at 60 by 60, so the texts beside it keep their place.
    if (!image.isNull()) icon->setPixmap(image.pixmap(60, 60));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    QLabel* name = remoteField(sized(new MiddleElidingLabel(sanitizedQt(item.name)), 21, QFont::DemiBold), false);
    QLabel* path = remoteField(sized(new MiddleElidingLabel(sanitizedQt(item.url.string())), 13), true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(name);
    texts->addWidget(path);
    header->addWidget(icon);
    header->addLayout(texts, 1);
    stack.addLayout(header);
}

// The information rows: the connection, the owner, the user, the size and the administrator state.
void PropertiesWindowController::addRemoteFacts(QVBoxLayout& stack) {
    const FileItem& item = items_.front();
    // A provider without a profile and a profile without a user both end as an empty user, which
    // the row below shows as the SSH configuration.
    const std::optional<ServerConnectionProfile> connection = remote_->connectionProfile();
    const std::string user = connection ? connection->user : std::string();
    // Puts a title in a fixed column of 170 at the left and its value at the right, and records
    // both labels. The order of the calls below is therefore also the order in which remoteRows()
    // returns the rows.
    auto addRow = [&](const std::string& title, QLabel* value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        QLabel* label = remoteField(sized(new QLabel(sanitizedQt(title)), 13), true);
        label->setFixedWidth(170);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(value);
        stack.addLayout(row);
        remoteRowLabels_.emplace_back(label, value);
    };
    auto valueLabel = [&](const std::string& text) {
        QLabel* value = remoteField(sized(new MiddleElidingLabel(sanitizedQt(text)), 13, QFont::DemiBold), false);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return value;
    };
    addRow(localized("Connection"), valueLabel(permissions_->connectionLabel()));
    addRow(localized("Owner:"), valueLabel(item.owner.value_or("\u2014")));
    addRow(localized("Logged-in user"), valueLabel(user.empty() ? localized("SSH configuration") : user));
    // The ellipsis marks a size that is not known yet.
    sizeLabel_ = remoteField(sized(new MiddleElidingLabel(QStringLiteral("\u2026")), 13), false);
    addRow(localized("Size:"), sizeLabel_);
    std::string status;
    // The standard mode has no administrator session to judge, so it is ruled out first; an
    // administrator mode may have a session that has run out. Only a valid session is divided into
    // read-write and read-only, by what the provider allows.
    if (access_->accessMode() == AdministrativeAccess::AccessMode::standard)
        status = localized("Not authorized");
    else if (!access_->adminSessionIsValid())
        status = localized("Admin expired");
    else
        status = localized(remote_->isWritable() ? "Admin R/W" : translatable("Admin R/O"));
    // Not registered through remoteField: its colour comes from a style sheet, which setStatus
    // replaces, and not from the theme's text colours.
    statusField_ = sized(new MiddleElidingLabel(sanitizedQt(status)), 13, QFont::DemiBold);
    statusField_->setStyleSheet(QStringLiteral("color: #d97706;"));
    addRow(localized("Administrative mode"), statusField_);
}

// The nine boxes, the octal text that follows them both ways, and the note of a read-only connection.
void PropertiesWindowController::addRemotePermissions(QVBoxLayout& stack) {
    auto* grid = new QWidget;
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setVerticalSpacing(7);
    gridLayout->setHorizontalSpacing(12);
    gridLayout->setColumnMinimumWidth(0, 170);
    auto gridLabel = [&](const std::string& text, QFont::Weight weight) {
        return remoteField(sized(new QLabel(sanitizedQt(text)), 13, weight), false);
    };
    gridLayout->addWidget(gridLabel(localized("Permissions:"), QFont::DemiBold), 0, 0);
    const char* const columns[] = {translatable("Read"), translatable("Write"), translatable("Execute")};
    const char* const classes[] = {"Owner", "Group", "Others"};
    for (int column = 0; column < 3; ++column) {
        gridLayout->setColumnMinimumWidth(column + 1, 115);
        gridLayout->addWidget(gridLabel(localized(columns[column]), QFont::Normal), 0, column + 1, Qt::AlignCenter);
    }
    // Unknown permissions leave all nine boxes clear, while the octal field shows a dash.
    const int mode = items_.front().posixPermissions.value_or(0);
    for (int row = 0; row < 3; ++row) {
        gridLayout->addWidget(gridLabel(localized(classes[row]), QFont::Normal), row + 1, 0);
        for (int column = 0; column < 3; ++column) {
            auto* box = new QCheckBox;
            // Boxes run row by row from owner read at index 0 to others execute at index 8, and
            // index i stands for bit 8 - i. Group write is row 1, column 1, so index 4 and bit 4,
            // which is octal 020. The loops that set boxes_ from a mode depend on this order.
            const std::size_t index = static_cast<std::size_t>(row * 3 + column);
            box->setAccessibleName(sanitizedQt(localized(classes[row]) + " " + localized(columns[column])));
            box->setChecked((mode & (1 << (8 - index))) != 0);
            // setChecked does not emit clicked, so boxes set from the octal text do not call
            // boxChanged in turn; with toggled they would.
            connect(box, &QCheckBox::clicked, this, [this] { boxChanged(); });
            gridLayout->addWidget(box, row + 1, column + 1, Qt::AlignCenter);
            boxes_.push_back(box);
        }
    }
    stack.addWidget(grid, 0, Qt::AlignLeft);

    octal_ = makeTextField(octalText(items_.front().posixPermissions).toStdString(), "");
    octal_->setFixedWidth(90);
    initialOctal_ = octal_->text();
    // Comes when an edit ends, by Return or by loss of focus; the typing itself is handled below.
    connect(octal_, &QLineEdit::editingFinished, this, [this] { octalChanged(); });
    // Live typing: the boxes and Apply follow the text at once.
    connect(octal_, &QLineEdit::textEdited, this, [this] {
        // Text that does not parse leaves the boxes as they were. Typing 640 checks owner read,
        // owner write and group read and clears the other six.
        if (const std::optional<mode_t> typed = parsePermissions(octal_->text().toStdString()))
            for (std::size_t index = 0; index < boxes_.size(); ++index)
                boxes_[index]->setChecked((*typed & (1u << (8 - index))) != 0);
        // Runs for text that does not parse as well, so that Apply goes off.
        updateRemoteControls();
    });
    auto* octalRow = new QHBoxLayout;
    octalRow->setSpacing(12);
    QLabel* octalLabel = gridLabel(localized("Octal:"), QFont::Normal);
    octalLabel->setFixedWidth(170);
    octalRow->addWidget(octalLabel);
    octalRow->addWidget(octal_);
    octalRow->addStretch(1);
    stack.addLayout(octalRow);

    // Tested once, while the view is built, so a refusal by the server later on does not add the
    // note here.
    if (!remoteEditable()) {
        readOnlyNote_ =
            sized(new QLabel(sanitizedQt(localized("Permissions are read-only for this connection. Protected "
                                                   "download does not grant write access."))),
                  12);
        readOnlyNote_->setWordWrap(true);
        remoteField(readOnlyNote_, true);
        stack.addWidget(readOnlyNote_);
    }
}

// The security card; its two actions come with protected access.
void PropertiesWindowController::addSecurityCard(QVBoxLayout& stack) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("SecurityCard"));
    auto* cardStack = new QVBoxLayout(card);
    cardStack->setContentsMargins(16, 16, 16, 16);
    cardStack->setSpacing(10);
    QLabel* cardHeading =
        remoteField(sized(new QLabel(sanitizedQt(localized("Administrative access"))), 16, QFont::DemiBold), false);
    detailField_ =
        sized(new QLabel(sanitizedQt(localized("Protected access requires an existing passwordless sudo policy. "
                                               "No server permissions are changed."))),
              13);
    detailField_->setWordWrap(true);
    remoteField(detailField_, true);
    authorize_ = makeButton(localized("Authorize with sudo"), "checkmark.shield", [this] { checkProtected(); });
    authorize_->setMinimumHeight(34);
    cardStack->addWidget(cardHeading);
    cardStack->addWidget(detailField_);
    cardStack->addWidget(authorize_);
    // applyTheme reaches the card through this pointer to give it the theme's colours.
    securityCard_ = card;
    stack.addWidget(card);
    download_ = makeButton(localized("Protected download"), "arrow.down.to.line", [this] { protectedDownload(); });
    download_->setMinimumHeight(34);
    // Off until checkProtected has succeeded; setRemoteBusy(false) then switches it on from
    // verified_.
    download_->setEnabled(false);
    stack.addWidget(download_);
}

// Reads the texts back from the labels, so the result follows later changes such as a new
// administrator status.
std::vector<std::pair<std::string, std::string>> PropertiesWindowController::remoteRows() const {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [label, value] : remoteRowLabels_)
        rows.emplace_back(label->text().toStdString(), value->text().toStdString());
    return rows;
}

// remote_ and items_ are tested before items_.front() is read. A refusal by the server, kept in
// permissionDenied_, and a running operation both rule editing out.
bool PropertiesWindowController::remoteEditable() const {
    return remote_ && !items_.empty() && !permissionDenied_ && permissions_->canChangePermissions(items_.front()) &&
           !operation_;
}

// Works everything out from the present state, so it can be called after any change. Apply needs
// text that parses and differs from the present mode: with 644 set, typing 644 keeps it off and
// 640 turns it on. If the present mode is unknown, each value that parses counts as a change.
void PropertiesWindowController::updateRemoteControls() {
    if (!remote_) return;
    const bool editable = remoteEditable();
    for (QCheckBox* box : boxes_) box->setEnabled(editable);
    octal_->setEnabled(editable);
    const std::optional<mode_t> typed = parsePermissions(octal_->text().toStdString());
    const std::optional<int>& current = items_.front().posixPermissions;
    remoteApply_->setEnabled(editable && typed && (!current || static_cast<int>(*typed) != *current));
}

// The busy direction turns both administrator buttons off. The other direction marks the end of a
// step and drops its operation, so a result handler must call it before another step can start.
void PropertiesWindowController::setRemoteBusy(bool busy) {
    if (busy) {
        authorize_->setEnabled(false);
        download_->setEnabled(false);
    } else {
        // Must come before updateRemoteControls, because remoteEditable is false while an
        // operation is set.
        operation_.reset();
        const FileItem& item = items_.front();
        // Protected access is not offered for a symbolic link, the parent entry or the root
        // directory.
        authorize_->setEnabled(!item.isSymlink && !item.isParentLink && item.url != "/");
        // Follows verified_, so callers set that flag before they call this.
        download_->setEnabled(verified_);
    }
    updateRemoteControls();
}

// Tests the conditions again, asks for confirmation and starts the job; finishRemoteApply handles
// the result. Nothing is sent if the text does not parse, equals the present mode or the user
// declines.
void PropertiesWindowController::applyRemote() {
    if (operation_ || !remote_ || items_.empty() || permissionDenied_) return;
    // A copy, so the question and the job concern the same item even if items_ changes while the
    // question is open.
    const FileItem item = items_.front();
    if (!permissions_->canChangePermissions(item)) return;
    const std::optional<mode_t> typed = parsePermissions(octal_->text().toStdString());
    if (!typed || (item.posixPermissions && *item.posixPermissions == static_cast<int>(*typed))) return;
    const int mode = static_cast<int>(*typed);
    // The mode is shown with four digits here, so 644 from the field reads as 0644, and a special
    // bit as in 1755 shows in the first digit.
    if (!confirmAlert(
            localized("Change remote permissions?"),
            item.url.string() + " \u2192 " + QString::asprintf("%04o", static_cast<unsigned>(mode)).toStdString(),
            localized("Apply"), false))
        return;
    setRemoteBusy(true);
    runRemoteJob(localized("SFTP: change permissions"), std::make_unique<RemotePermissionJob>(remote_, item, mode),
                 remoteStepTimeLimit, [this](const TransferResult& result) { finishRemoteApply(result); });
}

// Success reports the change and closes the window. A refusal by the server puts the old mode back
// and blocks editing; any other failure leaves the typed value in place, so that it can be tried
// again.
void PropertiesWindowController::finishRemoteApply(const TransferResult& result) {
    if (result.failures.empty()) {
        setRemoteBusy(false);
        if (onChange_) onChange_();
        if (window()) window()->close();
        return;
    }
    const TransferFailure& failure = result.failures.front();
    if (failure.kind == DuvaneError::Kind::permissionDenied) {
        // Set before setRemoteBusy(false), which then keeps the boxes, the octal field and Apply
        // off through remoteEditable.
        permissionDenied_ = true;
        // setText and setChecked emit neither textEdited nor clicked, so putting the old values
        // back does not start the edit handlers.
        octal_->setText(octalText(items_.front().posixPermissions));
        const int mode = items_.front().posixPermissions.value_or(0);
        for (std::size_t index = 0; index < boxes_.size(); ++index)
            boxes_[index]->setChecked((mode & (1 << (8 - index))) != 0);
        setRemoteBusy(false);
        showAlert(localized("The operation could not be completed."),
                  localized("The server denied the permission change. No write access was granted. Protected "
                            "download is read-only."),
                  AlertStyle::warning);
        return;
    }
    setRemoteBusy(false);
    showAlert(localized("The operation could not be completed."), failure.message, AlertStyle::warning);
}

// ---- Protected access -------------------------------------------------------------------------------------------

std::shared_ptr<FileProvider> PropertiesWindowController::administratorProvider() const {
    // A connection already in an administrator mode is used as it is. From the standard mode a
    // read-only administrator provider is asked for on each call, and remote_ itself stays
    // unchanged.
    if (access_->accessMode() != AdministrativeAccess::AccessMode::standard) return remote_;
    return access_->makeProvider(AdministrativeAccess::AccessMode::administratorReadOnly);
}

// A null colour clears the style sheet, so the text falls back to the label's palette; the passing
// states, Checking and Downloading, use this.
void PropertiesWindowController::setStatus(const std::string& text, const char* color) {
    statusField_->setText(sanitizedQt(text));
    statusField_->setStyleSheet(color != nullptr ? QStringLiteral("color: %1;").arg(QLatin1String(color)) : QString());
}

// Runs `job` in the background with the window's operation control and a time limit; `finish` gets
// its result on the main thread unless the window went or the step was cancelled meanwhile.
void PropertiesWindowController::runRemoteJob(const std::string& activityTitle, std::unique_ptr<Job> job,
                                              std::chrono::milliseconds timeLimit,
                                              std::function<void(const TransferResult&)> finish) {
    // Each step gets its own control, which also serves as its identity: the completion compares
    // it with operation_ to see whether this step is still the current one.
    auto control = std::make_shared<OperationControl>();
    operation_ = control;
    // An empty title, as the sudo check passes, begins no activity.
    std::shared_ptr<FileOperationActivity::Token> activity =
        activityTitle.empty() ? nullptr : FileOperationActivity::shared().begin(activityTitle);
    // The completion holds this wrapper too, both to ask for timedOut() and to keep the wrapped
    // job alive while finish runs.
    auto limited = std::make_shared<TimeLimitedJob>(std::move(job), timeLimit);
    // The finish handlers use the window through a plain this, so they may run only after this
    // pointer has been tested.
    QPointer<PropertiesWindowController> weak(this);
    BackgroundJob::run(limited, control, QualityOfService::userInitiated, {},
                       [weak, limited, control, activity, finish](const TransferResult& result) {
                           // Ended ahead of the early return below, so a cancelled step or a
                           // closed window does not leave the activity open.
                           if (activity) activity->end();
                           // A cancel (the window closing) ends the step quietly; a time-out is reported
                           // as a failure.
                           if (!weak || (control->isCancelled() && !limited->timedOut()) || weak->operation_ != control)
                               return;
                           finish(result);
                       });
}

void PropertiesWindowController::checkProtected() {
    if (operation_ || !remote_ || items_.empty()) return;
    const std::shared_ptr<FileProvider> admin = administratorProvider();
    // An earlier success no longer counts once a new check starts. If this one fails,
    // setRemoteBusy(false) finds the flag false and keeps the download off.
    verified_ = false;
    setRemoteBusy(true);
    setStatus(localized("Checking\u2026"), nullptr);
    runRemoteJob({}, std::make_unique<ProtectedAccessCheckJob>(admin, items_.front()), remoteStepTimeLimit,
                 [this](const TransferResult& result) {
                     if (!result.failures.empty()) {
                         setStatus(localized("Not authorized"), "#d97706");
                         // The buttons are restored before the alert comes up, so the check can be
                         // repeated once it is dismissed.
                         setRemoteBusy(false);
                         showAlert(localized("Protected access unavailable"), result.failures.front().message,
                                   AlertStyle::warning);
                         return;
                     }
                     verified_ = true;
                     setStatus(localized("Sudo access verified"), "#16a34a");
                     detailField_->setText(sanitizedQt(
                         localized("Each download checks sudo again. No persistent privileged session is opened.")));
                     setRemoteBusy(false);
                 });
}

void PropertiesWindowController::protectedDownload() {
    if (!verified_ || operation_ || !remote_ || items_.empty()) return;
    const std::optional<fs::path> destination =
        chooseFolder(localized("Choose a trusted local destination for confidential files."), std::nullopt);
    if (!destination) return;
    // The verification is used up here, so another download needs a new check whether this one
    // succeeds or not. Backing out of the folder choice above returns earlier and keeps it.
    verified_ = false;
    setRemoteBusy(true);
    setStatus(localized("Downloading\u2026"), nullptr);
    auto download = std::make_unique<ProtectedDownloadJob>(administratorProvider(), items_.front(), *destination);
    // The job lives until its result has been handed over.
    const ProtectedDownloadJob* downloading = download.get();
    runRemoteJob(localized("SFTP: protected download"), std::move(download), remoteDownloadTimeLimit,
                 [this, downloading](const TransferResult& result) {
                     // Shown after a success as well, because the verification has been spent.
                     setStatus(localized("Not authorized"), "#d97706");
                     setRemoteBusy(false);
                     const std::optional<fs::path>& folder = downloading->folder();
                     // A result with neither a failure nor a folder ends without a message, as
                     // there is nothing to reveal.
                     if (!result.failures.empty() || !folder) {
                         if (!result.failures.empty())
                             showAlert(localized("The operation could not be completed."),
                                       result.failures.front().message, AlertStyle::warning);
                         return;
                     }
                     if (revealHandler())
                         revealHandler()(*folder);
                     else
                         Workspace::reveal(*folder);
                 });
}

// One handler shared by all windows and returned by reference, so assigning to the result installs
// it. It starts out empty, in which case protectedDownload uses Workspace::reveal.
std::function<void(const std::filesystem::path&)>& PropertiesWindowController::revealHandler() {
    static std::function<void(const std::filesystem::path&)> handler;
    return handler;
}

void PropertiesWindowController::applyTheme() {
    ToolWindowController::applyTheme();
    // Without a remote connection only the base class's theming applies.
    if (!remote_) return;
    const ThemePalette& palette = ThemePalette::shared();
    const ThemePalette::Chrome chrome = palette.chrome();
    const int style = palette.chromeStyle();
    // The card's corner radius follows the chrome style: 2 for the first two styles named, square
    // corners for the two retro styles and 9 for the rest.
    const int radius = (style == ThemePalette::ncStyle || style == ThemePalette::beaStyle)            ? 2
                       : (style == ThemePalette::retro95Style || style == ThemePalette::retro31Style) ? 0
                                                                                                      : 9;
    if (securityCard_) setCardColors(*securityCard_, {chrome.raised, chrome.border, radius});
    // Replaces just the text colour in each label's own palette. Labels that were not registered
    // through remoteField, such as statusField_, are not touched.
    for (const auto& [label, secondary] : remoteFields_) {
        QPalette colors = label->palette();
        colors.setColor(QPalette::WindowText, secondary ? chrome.secondary : chrome.text);
        label->setPalette(colors);
    }
}

}  // namespace skerro
