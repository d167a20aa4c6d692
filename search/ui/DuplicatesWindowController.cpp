/*
 * Shows a window that looks for files with equal content below a folder and lists them in groups.
 * toggle() reads the fields and runs the search as a background job; progress names and the final
 * result come back to the main thread, where finish() stores the groups, derives the rows and
 * rebuilds the table. control_ is the state everything turns on: it is set while a search runs and
 * empty otherwise. The host gets the found files as a result list, or a single one to reveal, and
 * is held weakly, so the window works on without it.
 */
#include "search/ui/DuplicatesWindowController.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/BackgroundJob.h"
#include "platform/BytePreservingEdit.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"
#include "platform/ui/QtText.h"
#include "search/ParseByteSize.h"
#include "settings/Formatters.h"
#include "settings/ui/Controls.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

QLabel* cellLabel(const std::string& content, bool group, Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = new QLabel(sanitizedQt(content));
    // QLabel guesses the format by default, so a file name that looks like HTML would be rendered
    // instead of shown as it is.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setContentsMargins(4, 0, 4, 0);
    if (group) label->setFont(systemFont(12, QFont::DemiBold));
    return label;
}

}  // namespace

DuplicatesWindowController::DuplicatesWindowController(const fs::path& root, std::weak_ptr<DuplicatesWindowHost> host)
    : ToolWindowController(QString::fromStdString(localized("Find Duplicates…")), QSize(860, 620)),
      host_(std::move(host)) {
    // Comes first because it creates rootField_, which is filled below. initialRoot_ is kept as
    // given, since toggle() compares the field's text with it later.
    buildLayout();
    // The path as its bytes would read; a name that is not UTF-8 shows replacement characters and is
    // read back byte for byte where the user left it alone.
    initialRoot_ = root.string();
    rootField_->setText(sanitizedQt(BytePreservingEdit::displayed(initialRoot_)));
}

DuplicatesWindowController::~DuplicatesWindowController() {
    // The worker has its own share of the control, so it can still see this cancel after the
    // window is gone; its callbacks then fail to lock the window and do nothing.
    if (control_) control_->cancel();
}

void DuplicatesWindowController::buildLayout() {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    rootField_ = makeTextField("", "");
    rootField_->setMinimumWidth(460);
    minimumSize_ = makeTextField("1 KB", "");
    minimumSize_->setFixedWidth(100);
    hidden_ = new QCheckBox(sanitizedQt(localized("Include hidden files")));
    stack->addWidget(makeFormGrid(
        {{localized("Search in:"), rootField_}, {localized("Minimum size:"), minimumSize_}, {"", hidden_}}));

    auto* buttons = new QHBoxLayout;
    startButton_ = makeButton(localized("Start"), std::nullopt, [this] { toggle(); });
    status_ = new QLabel;
    status_->setFont(systemFont(11));
    status_->setTextFormat(Qt::PlainText);
    status_->setMinimumWidth(40);
    // The label's width hint is ignored, so a long file name shown during the search is clipped
    // instead of widening the window.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    feedAllButton_ = makeButton(localized("Show All in Panel"), std::nullopt, [this] { feedAll(); });
    feedCopiesButton_ =
        makeButton(localized("Show Copies in Panel (keep first)"), std::nullopt, [this] { feedCopies(); });
    buttons->addWidget(startButton_);
    buttons->addWidget(status_, 1);
    buttons->addWidget(feedAllButton_);
    buttons->addWidget(feedCopiesButton_);
    stack->addLayout(buttons);

    table_ = new QTableWidget(0, 2);
    table_->setAccessibleName(sanitizedQt(localized("Duplicates")));
    table_->setHorizontalHeaderLabels({sanitizedQt(localized("File")), sanitizedQt(localized("Size"))});
    table_->setColumnWidth(0, 560);
    table_->setColumnWidth(1, 120);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QObject::connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { reveal(row); });
    stack->addWidget(table_, 1);

    // Return starts and stops the search: the fields pass it on to the content, which takes it here.
    content->installEventFilter(this);
    installRootView(content);
}

bool DuplicatesWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Enter is the key on the number pad. Returning true ends the handling here, so the
        // same key press does not go on to another handler.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            toggle();
            return true;
        }
    }
    return ToolWindowController::eventFilter(watched, event);
}

void DuplicatesWindowController::toggle() {
    if (control_) {
        // The controls change back when the search reports its end.
        control_->cancel();
        return;
    }
    // Set before the job starts: from here on a second press of the button or Return means stop,
    // not a second search.
    control_ = std::make_shared<OperationControl>();
    // All fields are read here on the main thread and handed over as values, because the worker
    // must not touch widgets. The original bytes are restored before a leading "~" is expanded.
    const fs::path root(
        StandardPaths::expandTilde(BytePreservingEdit::restored(initialRoot_, rootField_->text().toStdString())));
    // Text that cannot be read as a size does not stop the search; the minimum then falls back to
    // 1.
    const std::int64_t minimumSize = parseByteSize(minimumSize_->text().toStdString()).value_or(1);
    const bool includeHidden = hidden_->isChecked();
    startButton_->setText(sanitizedQt(localized("Stop")));
    status_->setText(sanitizedQt(localized("Searching…")));

    // The job holds the window weakly, so a long search does not keep a closed window alive. The
    // control is shared instead: the worker uses it by reference and needs it to outlast both the
    // window and the reset in finish().
    auto self = std::weak_ptr<DuplicatesWindowController>(
        std::static_pointer_cast<DuplicatesWindowController>(shared_from_this()));
    // Not dropped on Stop: the stopped run's end restores the Start button.
    BackgroundJob::call(
        [self, control = control_, root, minimumSize, includeHidden] {
            return DuplicateFinder::findDuplicates({root}, minimumSize, includeHidden, *control,
                                                   [self](const std::string& name) {
                                                       Dispatch::main().async([self, name] {
                                                           // Names are queued from the worker and may be
                                                           // handled late. Once finish() has emptied control_
                                                           // they are dropped, or an old name would replace the
                                                           // final status.
                                                           auto window = self.lock();
                                                           if (window && window->control_)
                                                               window->status_->setText(sanitizedQt(name));
                                                       });
                                                   });
        },
        nullptr, AfterCancel::deliver,
        [self](CallResult<std::vector<DuplicateFinder::Group>> result) {
            auto window = self.lock();
            if (!window) return;
            if (result.succeeded())
                window->finish(std::move(result.value()), true);
            else
                window->finish({}, false);
        });
}

void DuplicatesWindowController::finish(std::vector<DuplicateFinder::Group> groups, bool succeeded) {
    // Emptied first, which makes the window idle again: the next toggle() starts a search instead
    // of cancelling one.
    control_.reset();
    startButton_->setText(sanitizedQt(localized("Start")));
    if (succeeded) {
        // Rows refer to their group by index, so both lists are replaced together. A run that did
        // not succeed changes neither, and the table is rebuilt from the earlier result.
        groups_ = std::move(groups);
        rows_ = DuplicateRows::rows(groups_);
        status_->setText(sanitizedQt(DuplicateRows::statusText(groups_)));
    } else {
        status_->setText(sanitizedQt(localized("Stopped")));
    }
    reloadTable();
}

void DuplicatesWindowController::reloadTable() {
    // Spans belong to row positions, so those of the last result are removed before new rows take
    // their places. Going through zero rows also deletes the old items and cell labels.
    table_->clearSpans();
    table_->setRowCount(0);
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        const DuplicateRows::Row& entry = rows_[static_cast<std::size_t>(row)];
        const DuplicateFinder::Group& group = groups_[entry.group];
        // The labels paint the cells; the items under them carry the same text for screen readers,
        // which read a table's cells from its model.
        const auto setCell = [this, row](int column, const std::string& content, bool groupRow,
                                         Qt::Alignment alignment = Qt::AlignLeft) {
            auto* item = new QTableWidgetItem();
            item->setData(Qt::AccessibleTextRole, sanitizedQt(content));
            // The table takes ownership of the item and the label, so neither is deleted here.
            table_->setItem(row, column, item);
            table_->setCellWidget(row, column, cellLabel(content, groupRow, alignment));
        };
        // A row without a file is a group's heading. It stretches over both columns and fills only
        // the first; the size stands in the file rows below it.
        if (!entry.file) {
            table_->setSpan(row, 0, 1, 2);
            setCell(0, DuplicateRows::groupText(group), true);
            continue;
        }
        setCell(0, entry.file->string(), false);
        setCell(1, formatSizeCompact(group.size), false, Qt::AlignRight);
    }
}

// Works from the stored groups, not from the table, so the selection has no influence. During a
// new search the groups are still those of the last one that succeeded.
void DuplicatesWindowController::feedAll() {
    feed(DuplicateRows::filesToShow(groups_, false), localized("Duplicates"));
}

void DuplicatesWindowController::feedCopies() {
    feed(DuplicateRows::filesToShow(groups_, true), localized("Duplicate copies"));
}

void DuplicatesWindowController::feed(const std::vector<fs::path>& files, const std::string& title) {
    std::shared_ptr<DuplicatesWindowHost> host = host_.lock();
    if (!host || files.empty()) return;
    std::vector<FileItem> items;
    // The files are looked up again now; one for which no item can be made, for instance because
    // it was deleted since the search, is left out.
    for (const fs::path& file : files)
        if (std::optional<FileItem> item = FileItem::fromLocalPath(file)) items.push_back(std::move(*item));
    host->showResultList(std::move(items), title);
}

void DuplicatesWindowController::reveal(int row) {
    std::shared_ptr<DuplicatesWindowHost> host = host_.lock();
    // The table has one row for each entry of rows_, in the same order, so the row number serves
    // as index once it is in range. Headings have no file and are ignored.
    if (!host || row < 0 || row >= static_cast<int>(rows_.size())) return;
    const DuplicateRows::Row& entry = rows_[static_cast<std::size_t>(row)];
    if (entry.file) host->revealInActivePanel(*entry.file);
}

void DuplicatesWindowController::applyTheme() {
    ToolWindowController::applyTheme();
    // Without the label or the window there is nothing to colour yet.
    if (!status_ || !window()) return;
    // Secondary text: the window's text colour, partly transparent, so it reads on every theme.
    QPalette palette = status_->palette();
    QColor colour = window()->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.55);
    palette.setColor(QPalette::WindowText, colour);
    status_->setPalette(palette);
}

void DuplicatesWindowController::releaseWindow() {
    // Closing the window ends the search even if the controller lives on. control_ stays set until
    // the job reports back and finish() empties it.
    if (control_) control_->cancel();
    ToolWindowController::releaseWindow();
}

}  // namespace skerro
