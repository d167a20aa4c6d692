/*
 * Asks how to pack, unpack or test archives and hands the work to a transfer queue. Packing and
 * unpacking start from the active panel's selection, settle a destination folder, run a modal
 * dialog and build a job body from the answers; testing takes the item under the cursor and asks
 * nothing. The three commands share enqueueCommandJob, which wraps the body in a queue job, sets
 * what happens at its end, queues it and shows its progress. A job can outlive the call that made
 * it, so it copies what it needs and reaches back to the commands object through a weak pointer.
 */
#include "commands/ui/ArchiveCommands.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/FileCommandHost.h"
#include "core/FileProvider.h"
#include "engine/QueueJob.h"
#include "engine/TransferQueue.h"
#include "engine/ui/ProgressWindowController.h"
#include "panels/PanelController.h"
#include "platform/BytePreservingEdit.h"
#include "platform/Feedback.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/ui/QtText.h"
#include "settings/ui/Alerts.h"
#include "viewers/ui/TextReportWindow.h"

namespace fs = std::filesystem;

namespace skerro {

namespace {

// Messages contain file names, so the label is fixed to plain text: QLabel's automatic detection
// would render a name such as "<b>x</b>" as markup.
QLabel* boldLabel(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(qt(text), parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

// Keeps the path in two forms: proposed_ holds its bytes and the field a displayable text.
// target() needs both to rebuild a path the user left alone or changed in part.
PackDialog::PackDialog(const std::string& message, const std::string& path, QWidget* parent)
    : QDialog(parent), proposed_(path) {
    setObjectName(objectNameForTests);
    setWindowTitle(qt(localized("Pack")));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(boldLabel(message, this));
    auto* informative = new QLabel(qt(localized("Archive name and format:")), this);
    informative->setTextFormat(Qt::PlainText);
    layout->addWidget(informative);
    field_ = new QLineEdit(qt(BytePreservingEdit::displayed(path)), this);
    field_->setMinimumWidth(480);
    layout->addWidget(field_);
    formats_ = new QComboBox(this);
    for (const PackNaming::Choice& choice : PackNaming::choices()) formats_->addItem(qt(choice.title));
    formats_->setFixedWidth(200);
    layout->addWidget(formats_);
    // Connected after the combo box is filled: adding the first row to an empty box changes its
    // current index, and an earlier connection would rewrite the proposed name before the user
    // chose anything.
    connect(formats_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Renames what the field holds now, not proposed_, so a folder or name already typed goes
        // into the new name.
        const QByteArray typed = field_->text().toUtf8();
        field_->setText(qt(PackNaming::renamedForChoice(typed.toStdString(), index)));
    });
    auto* buttons = new QDialogButtonBox(this);
    pack_ = buttons->addButton(qt(localized("Pack")), QDialogButtonBox::AcceptRole);
    buttons->addButton(qt(localized("Cancel")), QDialogButtonBox::RejectRole);
    pack_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The field's text goes into the restore step just as typed, next to the bytes it started from;
// "~" is expanded in the result, not before.
fs::path PackDialog::target() const {
    // Bytes of the proposed path that the user did not touch stay bytes, also when they are not UTF-8.
    const std::string typed = field_->text().toStdString();
    return fs::path(StandardPaths::expandTilde(BytePreservingEdit::restored(proposed_, typed)));
}

ArchiveService::Format PackDialog::format() const {
    // currentIndex() is -1 when no row is chosen. The clamp makes that 0, the first format, where
    // a cast of -1 to size_t would index far past the end. The rows must stay in the order of
    // PackNaming::choices(), as the row number is the index into it.
    const int index = std::max(0, formats_->currentIndex());
    return PackNaming::choices()[static_cast<std::size_t>(index)].format;
}

// The destination is part of informativeText and can't be edited here. The check box is the one
// answer, read by the caller through ownSubfolders() once exec() has returned.
UnpackDialog::UnpackDialog(const std::string& message, const std::string& informativeText, QWidget* parent)
    : QDialog(parent) {
    setObjectName(objectNameForTests);
    setWindowTitle(qt(localized("Unpack")));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(boldLabel(message, this));
    auto* informative = new QLabel(qt(informativeText), this);
    informative->setTextFormat(Qt::PlainText);
    layout->addWidget(informative);
    ownSubfolders_ = new QCheckBox(qt(localized("Unpack each archive into its own subfolder")), this);
    ownSubfolders_->setChecked(true);
    ownSubfolders_->setMinimumWidth(420);
    layout->addWidget(ownSubfolders_);
    auto* buttons = new QDialogButtonBox(this);
    unpack_ = buttons->addButton(qt(localized("Unpack")), QDialogButtonBox::AcceptRole);
    buttons->addButton(qt(localized("Cancel")), QDialogButtonBox::RejectRole);
    unpack_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The constructor is private, so std::make_shared can't call it. The object has to be owned by a
// shared_ptr from the start, because enqueueCommandJob takes weak_from_this(); without such an
// owner that pointer is empty and the panels would not reload after a job.
std::shared_ptr<ArchiveCommands> ArchiveCommands::make(FileCommandHost& host, TransferQueue* queue) {
    return std::shared_ptr<ArchiveCommands>(new ArchiveCommands(host, queue));
}

// Prefers the other panel's folder when that panel is local, else takes the active panel's own.
// The indexes are 0 and 1, so with panel 1 active 1 - 1 gives panel 0. The active panel must
// exist: pack() and unpack() check it before they call.
fs::path ArchiveCommands::destinationFolder() const {
    PanelController* active = host_.panel(host_.activeIndex());
    PanelController* other = host_.panel(1 - host_.activeIndex());
    if (other && other->tabs().current().provider && other->tabs().current().provider->isLocal())
        return other->tabs().current().directory;
    return active->tabs().current().directory;
}

std::shared_ptr<QueueJob> ArchiveCommands::enqueueCommandJob(std::unique_ptr<CommandJob> body) {
    // Title and report are fetched before the body is moved into the job, after which `body` is
    // null. The report is a shared pointer to an optional, so the completion can read at the end
    // what was put there in the meantime.
    const std::string title = body->title();
    const std::shared_ptr<std::optional<CommandReport>> report = body->report();
    auto job = std::make_shared<QueueJob>(title, nullptr, std::nullopt, std::move(body));
    std::weak_ptr<ArchiveCommands> weak = weak_from_this();
    // Set before the job is queued, so it is in place however soon the job ends. Title and report
    // are captured by value because this function has returned by then.
    job->completion = [weak, title, report](const TransferResult& result) {
        // The panels reload after a failure too, as a job that stops halfway may already have
        // changed files. If the commands object is gone, only the reload is skipped; the alert or
        // the report below still shows.
        if (auto self = weak.lock()) {
            for (int index : {0, 1})
                if (PanelController* panel = self->host_.panel(index)) panel->reloadListing(std::nullopt, true, false);
        }
        // A failure wins over a report, and of several failures the first one's message is shown.
        // With neither a failure nor a report the job ends silently.
        if (!result.failures.empty()) {
            showAlert(localizedFormat("%@ failed", {title}), result.failures.front().message, AlertStyle::warning);
        } else if (*report) {
            auto window = std::make_shared<TextReportWindow>(title, (*report)->heading, (*report)->body);
            window->present();
        }
    };
    (queue_ ? *queue_ : TransferQueue::shared()).enqueue(job);
    ProgressWindowController::show(job, 1.0);
    return job;
}

void ArchiveCommands::pack() {
    PanelController* panel = host_.panel(host_.activeIndex());
    if (!panel) return;
    const std::vector<FileItem> items = panel->selectedItems();
    if (items.empty()) return;
    const fs::path folder = destinationFolder();
    const std::string base = PackNaming::defaultBaseName(items, panel->tabs().current().directory);
    const std::string message = items.size() == 1 ? localizedFormat("Pack “%@”", {items.front().name})
                                                  : localizedFormat("Pack %ld items", {items.size()});
    // With the folder /home/u/out and the base name "photos" the dialog opens on
    // "/home/u/out/photos.zip"; choosing another format there rewrites the name.
    PackDialog dialog(message, (folder / (base + ".zip")).string());
    if (dialog.exec() != QDialog::Accepted) return;
    const fs::path target = dialog.target();
    const ArchiveService::Format format = dialog.format();
    struct stat status {};
    // lstat looks at the name itself, so a symbolic link counts as an existing archive even when
    // its target is gone; stat would report such a name as free.
    if (::lstat(target.c_str(), &status) == 0) {
        showAlert(localized("The archive already exists."), target.string(), AlertStyle::warning);
        return;
    }
    std::vector<fs::path> sources;
    for (const FileItem& item : items) sources.push_back(item.url);
    enqueueCommandJob(std::make_unique<PackJob>(localized("Pack"), target, sources, format));
}

void ArchiveCommands::unpack() {
    PanelController* panel = host_.panel(host_.activeIndex());
    if (!panel) return;
    std::vector<FileItem> archives;
    // Selected items that are no archives are dropped without a word: with a ZIP and two text
    // files selected, the dialog names just the ZIP. A panel that is not local leaves the list
    // empty and so ends in the same alert as a selection without archives.
    if (panel->tabs().current().provider && panel->tabs().current().provider->isLocal())
        for (const FileItem& item : panel->selectedItems())
            if (isArchiveItem(item)) archives.push_back(item);
    if (archives.empty()) {
        showAlert(localized("No archive selected."), localized("Put the cursor on a ZIP, TAR, GZ or 7z file."),
                  AlertStyle::informational);
        return;
    }
    const fs::path destination = destinationFolder();
    const std::string message = archives.size() == 1 ? localizedFormat("Unpack “%@”", {archives.front().name})
                                                     : localizedFormat("Unpack %ld archives", {archives.size()});
    UnpackDialog dialog(message, localizedFormat("Destination: %@", {destination.string()}));
    if (dialog.exec() != QDialog::Accepted) return;
    std::vector<fs::path> urls;
    for (const FileItem& item : archives) urls.push_back(item.url);
    // The move's conflict and error questions are the queued job's: on the main thread.
    enqueueCommandJob(
        std::make_unique<UnpackJob>(localized("Unpack"), urls, dialog.ownSubfolders()->isChecked(), destination));
}

void ArchiveCommands::testArchive() {
    PanelController* panel = host_.panel(host_.activeIndex());
    const std::optional<FileItem> item = panel ? panel->cursorItem() : std::nullopt;
    const bool local = panel && panel->tabs().current().provider && panel->tabs().current().provider->isLocal();
    // Works on the cursor item and ignores the selection. A missing panel or item, a folder that
    // is not local and an item that is no archive all end in the same beep, with nothing queued.
    if (!item || !local || !isArchiveItem(*item)) return Feedback::beep();
    enqueueCommandJob(std::make_unique<TestArchiveJob>(localized("Test Archive"), *item));
}

}  // namespace skerro
