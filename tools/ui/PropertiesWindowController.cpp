/*
 * Shows the facts of the chosen items and lets the user change permissions and modification date.
 * The constructor records the identity of each local item's folder, builds either the local or the
 * remote view, then starts the size count, which runs on a background job and reports back to the
 * window. The nine boxes and the octal field hold the same mode and are kept in step by the
 * changed handlers, which also note that the user asked for a permission change. Apply turns the
 * editor's state into one queued job; its completion re-enables the window, tells the caller and
 * closes it on full success. Work that can outlive the window reaches it through a QPointer.
 */
#include "tools/ui/PropertiesWindowController.h"

#include <limits>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "core/ProviderCapabilities.h"
#include "engine/AttributesJob.h"
#include "engine/BackgroundJob.h"
#include "engine/FileActions.h"
#include "engine/ItemPaths.h"
#include "engine/ProgressWindowPresenter.h"
#include "engine/QueueJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferQueue.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Feedback.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Workspace.h"
#include "settings/AppSettings.h"
#include "settings/Formatters.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "settings/ui/IconCache.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// The format is fixed to plain text because a file name may contain angle brackets, which QLabel's
// automatic detection could otherwise render as rich text.
QLabel* plainLabel(const std::string& text) {
    auto* label = new MiddleElidingLabel(sanitizedQt(text));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The width cap keeps a long path from stretching the whole form, and the text can be selected
// with the mouse for copying.
QLabel* valueLabel(const std::string& text) {
    QLabel* label = plainLabel(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMaximumWidth(380);
    return label;
}

// Stops at the largest value instead of overflowing, which would be undefined for signed integers.
// With a = max - 5 and b = 10, a exceeds max - 10, so the result is max. Just the upper end is
// guarded: the callers add counts and sizes, not large negative numbers.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
    return a + b;
}

SizeMeasurement sum(const SizeMeasurement& a, const SizeMeasurement& b) {
    return {saturatingAdd(a.bytes, b.bytes), saturatingAdd(a.files, b.files), saturatingAdd(a.folders, b.folders),
            saturatingAdd(a.issues, b.issues)};
}

// A negative size is shown as zero.
std::string readable(std::int64_t bytes) { return byteCountFormatter().string(std::max<std::int64_t>(bytes, 0)); }

// Falls back to ungrouped digits when the formatter yields no text.
std::string grouped(std::int64_t number) {
    if (std::optional<std::string> text = decimalFormatter().string(number)) return *text;
    return std::to_string(number);
}

// One unreadable entry is enough to withhold the number, since the sum would then be too small.
// Otherwise the size setting decides whether the rounded or the exact figure comes first; the
// arguments swap places along with the format.
std::string finalSizeText(const SizeMeasurement& total) {
    if (total.issues > 0) return localized("Size unavailable (incomplete read)");
    if (AppSettings::shared().sizeDisplay() == SizeDisplay::human)
        return localizedFormat("%@ (%@ bytes) in %ld files, %ld folders",
                               {readable(total.bytes), grouped(total.bytes), total.files, total.folders});
    return localizedFormat("%@ bytes (%@) in %ld files, %ld folders",
                           {grouped(total.bytes), readable(total.bytes), total.files, total.folders});
}

// Milliseconds are the finest unit QDateTime keeps, so 1.5 seconds becomes 1500 and anything finer
// is cut off.
QDateTime qDate(Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(secondsSince1970(date) * 1000.0));
}

// Dividing by 1000.0 rather than 1000 keeps the milliseconds as a fraction.
Date dateOf(const QDateTime& time) { return dateFromSecondsSince1970(time.toMSecsSinceEpoch() / 1000.0); }

// A server whose items the remote view serves: permissions changed on the server and the facts of
// its administrative access.
bool offersRemoteView(FileProvider* provider) {
    // Both capabilities are required, because the constructor stores both pointers for the remote
    // view.
    return provider != nullptr && provider->remotePermissions() != nullptr &&
           provider->administrativeAccess() != nullptr;
}

}  // namespace

// Needs at least one item, as the views read the first one. The base class is initialised before
// items_, so the title can still use the parameter before it is moved from.
PropertiesWindowController::PropertiesWindowController(std::vector<FileItem> items,
                                                       std::shared_ptr<FileProvider> provider,
                                                       std::function<void()> onChange,
                                                       std::map<fs::path, SafeFileIdentity> listedFolders)
    : ToolWindowController(sanitizedQt(items.size() == 1 ? localizedFormat("Properties – %@", {items.front().name})
                                                         : localizedFormat("Properties – %ld items", {items.size()})),
                           // A server's remote-view window is larger, also when it shows the local view for
                           // several of its items.
                           offersRemoteView(provider.get()) ? QSize(700, 700) : QSize(560, 520)),
      items_(std::move(items)),
      local_(provider && provider->isLocal()),
      onChange_(std::move(onChange)),
      sizeControl_(std::make_shared<OperationControl>()),
      presentFailures_([](const std::vector<TransferFailure>& failures) {
          showFailureSummary(failures, localized("Some attributes could not be changed."));
      }) {
    if (local_) {
        listedFolders_ = std::move(listedFolders);
        // Collects item paths, not folders: an item is added when its parent folder has no entry
        // from the panel.
        std::vector<fs::path> unlisted;
        for (const FileItem& item : items_)
            if (!listedFolders_.contains(parentFolder(item.url))) unlisted.push_back(item.url);
        // merge leaves keys that are already present alone, so an identity recorded by the panel
        // is not replaced by one taken now.
        listedFolders_.merge(AttributesJob::captureListedFolders(unlisted));
    }
    // The remote view serves exactly one item.
    if (items_.size() == 1 && offersRemoteView(provider.get())) {
        // Both are plain pointers into the provider; storing the provider in remote_ keeps them
        // valid.
        permissions_ = provider->remotePermissions();
        access_ = provider->administrativeAccess();
        remote_ = provider;
        buildRemoteView();
    } else {
        buildLocalView();
    }
    // Comes last because it writes to sizeLabel_, which has to exist by then.
    startSizeCount();
}

PropertiesWindowController::~PropertiesWindowController() {
    // The background count shares ownership of this control, so the cancel still reaches it after
    // the window is gone.
    sizeControl_->cancel();
    if (operation_) operation_->cancel();
}

void PropertiesWindowController::buildLocalView() {
    std::vector<std::pair<std::string, QWidget*>> rows;
    sizeLabel_ = plainLabel("…");
    if (items_.size() == 1) {
        const FileItem& item = items_.front();
        auto* icon = new QLabel;
        icon->setPixmap(IconCache::shared().icon(item, local_).pixmap(48, 48));
        rows.push_back({"", icon});
        rows.push_back({localized("Name:"), valueLabel(item.name)});
        rows.push_back({localized("Location:"), valueLabel(item.url.parent_path().string())});
        rows.push_back({localized("Type:"), plainLabel(IconCache::shared().typeName(item))});
        if (item.linkTarget) rows.push_back({localized("Link target:"), valueLabel(*item.linkTarget)});
        rows.push_back({localized("Size:"), sizeLabel_});
        // A missing date leaves its row in place with empty text, unlike link target and owner,
        // whose rows are left out.
        auto dateText = [](const std::optional<Date>& date) {
            return date ? listDateFormatter().string(*date) : std::string();
        };
        rows.push_back({localized("Created:"), plainLabel(dateText(item.created))});
        rows.push_back({localized("Modified:"), plainLabel(dateText(item.modified))});
        if (item.owner) rows.push_back({localized("Owner:"), plainLabel(*item.owner)});
    } else {
        rows.push_back({localized("Items:"), plainLabel(std::to_string(items_.size()))});
        rows.push_back({localized("Size:"), sizeLabel_});
    }

    auto* grid = new QWidget;
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    const char* const columns[] = {"Read", "Write", "Execute"};
    const char* const classes[] = {"Owner", "Group", "Others"};
    for (int column = 0; column < 3; ++column)
        gridLayout->addWidget(plainLabel(localized(columns[column])), 0, column + 1);
    // Row 0 and column 0 of the grid hold the headings, hence the offsets of one. Boxes are
    // appended row by row, so a box's index is row * 3 + column and its permission bit is 8 -
    // index. Group Write has index 4, thus bit 4, which is 020.
    for (int row = 0; row < 3; ++row) {
        gridLayout->addWidget(plainLabel(localized(classes[row])), row + 1, 0);
        for (int column = 0; column < 3; ++column) {
            auto* box = new QCheckBox;
            box->setAccessibleName(sanitizedQt(localized(classes[row]) + " " + localized(columns[column])));
            // clicked, unlike toggled, is not emitted by setChecked, so filling the boxes from
            // code does not count as an edit by the user.
            connect(box, &QCheckBox::clicked, this, [this] { boxChanged(); });
            gridLayout->addWidget(box, row + 1, column + 1);
            boxes_.push_back(box);
        }
    }
    rows.push_back({localized("Permissions:"), grid});

    octal_ = makeTextField("", "755");
    octal_->setFixedWidth(70);
    // Return, or leaving the field, confirms the text.
    connect(octal_, &QLineEdit::editingFinished, this, [this] { octalChanged(); });
    // With several items the editor starts from the first item's mode; 0644 stands in when that is
    // unknown.
    showBoxes(static_cast<mode_t>(items_.front().posixPermissions.value_or(0644)));
    // Taken from the field after it was filled, as later checks compare text with text. Typing
    // 0644 over 644 therefore counts as an edit.
    initialOctal_ = octal_->text();
    rows.push_back({localized("Octal:"), octal_});

    recursive_ = new QCheckBox(sanitizedQt(localized("Apply to folder contents (recursive)")));
    // Asking for the mode inside the folders is asking for a permission change, even an unchanged mode.
    connect(recursive_, &QCheckBox::toggled, this, [this] { permissionsEdited_ = true; });
    // A link to a folder does not count as a folder here.
    const bool anyFolder = std::any_of(items_.begin(), items_.end(),
                                       [](const FileItem& item) { return item.isDirectory && !item.isSymlink; });
    if (anyFolder) {
        rows.push_back({"", recursive_});
    } else {
        // applyChanges reads this box whether or not it is shown, so it must exist; the grid
        // becomes its owner.
        recursive_->setParent(grid);  // kept for the window's lifetime, never shown
        recursive_->hide();
    }

    datePicker_ = new QDateTimeEdit;
    datePicker_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The first item's date is the starting value, or the current time when it has none. It is
    // applied only if the box above it is ticked.
    datePicker_->setDateTime(qDate(items_.front().modified.value_or(std::chrono::system_clock::now())));
    changeDate_ = new QCheckBox(sanitizedQt(localized("Change modification date")));
    rows.push_back({"", changeDate_});
    rows.push_back({localized("Date:"), datePicker_});

    reveal_ = makeButton(localized("Show in File Manager"), std::nullopt, [this] { reveal(); });
    auto* close = makeButton(localized("Close"), std::nullopt, [this] {
        if (window()) window()->close();
    });
    apply_ = makeButton(localized("Apply"), std::nullopt, [this] { applyChanges(); });
    apply_->setDefault(true);
    auto* bar = new QHBoxLayout;
    bar->addWidget(reveal_);
    bar->addStretch(1);
    bar->addWidget(close);
    bar->addWidget(apply_);
    // Items of other providers can be viewed here but not changed or revealed.
    if (!local_) {
        apply_->setEnabled(false);
        reveal_->setEnabled(false);
    }

    // Holds the complete form, so disabling this one widget blocks the editor and its buttons
    // during Apply.
    root_ = new QWidget;
    auto* stack = new QVBoxLayout(root_);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(16);
    QWidget* form = makeFormGrid(rows);
    // The values keep their natural widths at the labels' side; the room left over stays empty on the right.
    if (auto* formLayout = qobject_cast<QGridLayout*>(form->layout())) {
        formLayout->setColumnStretch(1, 0);
        formLayout->setColumnStretch(2, 1);
    }
    stack->addWidget(form);
    stack->addStretch(1);
    stack->addLayout(bar);
    installRootView(root_);
}

// Index 0 is the owner's read bit, 0400, and index 8 the others' execute bit, 01. The boxes cannot
// show the special bits, but the text does: 04755 ticks the boxes for 755 and reads 4755.
void PropertiesWindowController::showBoxes(mode_t mode) {
    for (std::size_t index = 0; index < boxes_.size(); ++index)
        boxes_[index]->setChecked((mode & (1u << (8 - index))) != 0);
    octal_->setText(QString::number(mode, 8));
}

// The reverse of showBoxes, limited to the nine bits up to 0777. With everything on except Write
// for Group and Others it returns 0755.
mode_t PropertiesWindowController::modeFromBoxes() const {
    mode_t mode = 0;
    for (std::size_t index = 0; index < boxes_.size(); ++index)
        if (boxes_[index]->isChecked()) mode |= 1u << (8 - index);
    return mode;
}

void PropertiesWindowController::boxChanged() {
    permissionsEdited_ = true;
    const std::optional<mode_t> typed = parsePermissions(octal_->text().toStdString());
    // The special bits have no boxes, so they are carried over from the text. If it reads 4755 and
    // Execute for Others is cleared, 04000 | 0754 gives 4754. Text that does not parse contributes
    // none.
    const mode_t mode = (typed ? (*typed & 07000) : 0) | modeFromBoxes();
    octal_->setText(QString::asprintf("%03o", static_cast<unsigned>(mode)));
    if (remote_) updateRemoteControls();
}

void PropertiesWindowController::octalChanged() {
    // The signal also arrives when the field is merely left, so the comparison keeps an untouched
    // mode from counting as an edit. Typing the first text back later does not clear the flag.
    if (octal_->text() != initialOctal_) permissionsEdited_ = true;
    const std::optional<mode_t> typed = parsePermissions(octal_->text().toStdString());
    // The boxes keep their last state when the text cannot be parsed.
    if (!typed) {
        Feedback::beep();
        return;
    }
    for (std::size_t index = 0; index < boxes_.size(); ++index)
        boxes_[index]->setChecked((*typed & (1u << (8 - index))) != 0);
    if (remote_) updateRemoteControls();
}

void PropertiesWindowController::startSizeCount() {
    // Nothing is read from the server: the listed sizes are added up. A folder or a negative size
    // makes the sum incomplete, so sizes of 100 and -1 show as unavailable, not as 100.
    if (!local_) {
        std::int64_t total = 0;
        bool incomplete = false;
        for (const FileItem& item : items_) {
            if (item.isDirectory || item.size < 0) incomplete = true;
            total = saturatingAdd(total, std::max<std::int64_t>(item.size, 0));
        }
        sizeLabel_->setText(
            sanitizedQt(incomplete ? localized("Size unavailable (incomplete read)") : formatSize(total)));
        return;
    }
    sizeLabel_->setText(sanitizedQt(localized("Calculating…")));
    sizeCounting_ = true;
    std::vector<fs::path> urls;
    for (const FileItem& item : items_) urls.push_back(item.url);
    // The worker may outlast the window; this pointer becomes null when the window is destroyed
    // and is tested before each use.
    QPointer<PropertiesWindowController> weak(this);
    BackgroundJob::call(
        [weak, urls, control = sizeControl_] {
            SizeMeasurement total;
            for (const fs::path& url : urls) {
                try {
                    // The running figures cover the current item alone, so the earlier items are
                    // added for display. After 300 bytes in 2 files, a running 50 bytes in 1 file
                    // shows as 350 bytes in 3 files.
                    const SizeMeasurement before = total;
                    total =
                        sum(total, FileActions::measureSize(url, control.get(), [&](const SizeMeasurement& running) {
                                const SizeMeasurement now = sum(before, running);
                                // Widgets may be touched only on the main thread. The cancel is
                                // tested there again, since an update can already be waiting in
                                // the queue when the window is released.
                                Dispatch::main().async([weak, control, now] {
                                    if (control->isCancelled() || !weak) return;
                                    weak->sizeLabel_->setText(sanitizedQt(localizedFormat(
                                        "Calculating… %@ in %ld files", {readable(now.bytes), now.files})));
                                });
                            }));
                } catch (const DuvaneError& error) {
                    // A cancel ends the whole count. Other errors cost one issue and the loop goes
                    // on; as the assignment to total did not happen, nothing of the failed item is
                    // included.
                    if (error.isCancelled()) throw;
                    total.issues = saturatingAdd(total.issues, 1);
                } catch (const std::exception&) {
                    total.issues = saturatingAdd(total.issues, 1);
                }
            }
            return total;
        },
        sizeControl_, AfterCancel::drop,
        [weak](CallResult<SizeMeasurement> total) {
            if (!weak || !total.succeeded()) return;
            weak->sizeCounting_ = false;
            weak->sizeLabel_->setText(sanitizedQt(finalSizeText(total.value())));
        });
}

void PropertiesWindowController::applyChanges() {
    // The second test keeps a repeated call from queueing another job while one is running.
    if (!local_ || applying_) return;
    std::vector<fs::path> urls;
    for (const FileItem& item : items_) urls.push_back(item.url);
    if (octal_->text() != initialOctal_) permissionsEdited_ = true;  // typed, not yet confirmed
    const std::optional<mode_t> typed = parsePermissions(octal_->text().toStdString());
    // No value means the job leaves the permissions alone. After an edit the text wins, special
    // bits included, even where it was not confirmed and the boxes still differ; the boxes decide
    // if it does not parse.
    const std::optional<mode_t> mode =
        permissionsEdited_ ? std::optional<mode_t>(typed.value_or(modeFromBoxes())) : std::nullopt;
    const bool recursive = recursive_->isChecked();
    const std::optional<Date> date =
        changeDate_->isChecked() ? std::optional<Date>(dateOf(datePicker_->dateTime())) : std::nullopt;
    applying_ = true;
    root_->setEnabled(false);
    QPointer<PropertiesWindowController> weak(this);
    // A recursive change of a big tree takes a while and may meet entries it cannot change: as a job of
    // the transfer queue it shows its progress and asks Retry / Skip / Skip All / Cancel for each one.
    AttributesJob::Change change;
    change.items = std::move(urls);
    change.mode = mode;
    change.recursive = recursive;
    change.spread = FileActions::ModeSpread::searchable;
    change.modified = date;
    // Copied, not moved: the window may stay open and Apply may run again with the same
    // identities.
    change.listedFolders = listedFolders_;
    const std::string title = localized("Change Attributes");
    // The job gets a control of its own, so closing the window, which cancels the size count, does
    // not cancel a change already queued.
    auto job =
        std::make_shared<QueueJob>(title, std::make_shared<OperationControl>(), std::nullopt,
                                   std::make_unique<AttributesJob>(title, std::move(change), SafeCopyStore::shared()));
    // Set before the job is queued, so that a job that finishes quickly still finds it.
    job->completion = [weak](const TransferResult& result) {
        if (weak) weak->finishApply(result);
    };
    TransferQueue::shared().enqueue(job);
    showProgressWindow(job, progressWindowDelay);
}

void PropertiesWindowController::finishApply(const TransferResult& result) {
    applying_ = false;
    root_->setEnabled(true);
    // Called after failures and cancels too, because some items may have been changed by then.
    if (onChange_) onChange_();
    // Tested before the cancel, so a cancelled job with failures still reports them. The window
    // stays open in both cases.
    if (!result.failures.empty()) {
        presentFailures_(result.failures);
        return;
    }
    // A cancelled Apply may have changed only part of the items: the window stays for another try.
    if (result.cancelled) return;
    if (window()) window()->close();
}

void PropertiesWindowController::reveal() {
    std::vector<fs::path> urls;
    for (const FileItem& item : items_) urls.push_back(item.url);
    Workspace::reveal(urls);
}

// The counting flag is cleared here because the count's result is to be dropped after a cancel, so
// its callback cannot be relied on to do it.
void PropertiesWindowController::releaseWindow() {
    sizeControl_->cancel();
    if (operation_) operation_->cancel();
    sizeCounting_ = false;
    ToolWindowController::releaseWindow();
}

void openProperties(std::vector<FileItem> items, std::shared_ptr<FileProvider> provider, std::function<void()> onChange,
                    std::map<fs::path, SafeFileIdentity> listedFolders) {
    // Guards the constructor, which reads the first item.
    if (items.empty()) return;
    auto window = std::make_shared<PropertiesWindowController>(std::move(items), std::move(provider),
                                                               std::move(onChange), std::move(listedFolders));
    window->present();
}

}  // namespace skerro
