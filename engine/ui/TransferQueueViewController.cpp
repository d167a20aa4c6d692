/*
 * Shows the shared queue's jobs as a table of cells and keeps them in step with it. The pane is
 * built at the first view(); from then on a queue notification goes to refresh(), which
 * reconfigures one cell or falls back to reloadTable(), and the cell draws itself from a fresh
 * QueueRowState. The pause and cancel buttons just call the queue and change no widget, so a new
 * look arrives with the next configure(). Theme colours are copied into palettes and icons, so a
 * theme change needs applyTheme().
 */
#include "engine/ui/TransferQueueViewController.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/QueueRowState.h"
#include "engine/TransferQueue.h"
#include "engine/TransferTexts.h"
#include "engine/ui/ProgressWindowController.h"
#include "engine/ui/TransferChrome.h"
#include "platform/Localizer.h"
#include "platform/ui/QtText.h"
#include "settings/ui/Controls.h"
#include "settings/ui/RetroToolbarButton.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

constexpr int rowHeight = 46;
constexpr int barWidth = 360;
// QProgressBar counts in whole numbers, so a fraction is shown in thousandths: 0.25 becomes step
// 250.
constexpr int queueBarSteps = 1000;

// Plain text is set because Qt would otherwise guess the format, and a file name that looks like
// HTML could be drawn as rich text.
QLabel* makeQueueLabel(double points, QFont::Weight weight, QWidget* parent) {
    auto* label = new MiddleElidingLabel(QString(), parent);
    label->setFont(systemFont(points, weight));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A borderless image button that keeps its place when hidden, so the texts and the other buttons
// never move.
QToolButton* makeImageButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(24, 24);
    button->setFocusPolicy(Qt::NoFocus);
    QSizePolicy policy = button->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
    return button;
}

// An image button has no text for a screen reader, so tooltip and accessible name are set together
// and stay the same when Pause turns into Resume and back.
void describe(QToolButton& button, const std::string& text) {
    button.setToolTip(qt(text));
    button.setAccessibleName(qt(text));
}

}  // namespace

// ---- JobCellView ----------------------------------------------------------------------------------

JobCellView::JobCellView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("JobCell"));
    titleLabel_ = makeQueueLabel(12, QFont::Medium, this);
    detail_ = makeQueueLabel(11, QFont::Normal, this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, queueBarSteps);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    // A bar across a wide window reads as a separator, not as progress.
    bar_->setMaximumWidth(barWidth);
    bar_->setMinimumWidth(barWidth / 2);
    details_ = makeImageButton(this);
    describe(*details_, localized("Show Progress Window"));
    pause_ = makeImageButton(this);
    describe(*pause_, localized("Pause"));
    cancel_ = makeImageButton(this);
    describe(*cancel_, localized("Cancel"));
    connect(details_, &QToolButton::clicked, this, [this] { showDetails(); });
    connect(pause_, &QToolButton::clicked, this, [this] { togglePause(); });
    connect(cancel_, &QToolButton::clicked, this, [this] { cancelJob(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->addWidget(titleLabel_);
    texts->addSpacing(2);
    texts->addWidget(bar_, 0, Qt::AlignLeft);  // aligned, so its width limit leaves the row's layout alone
    texts->addSpacing(1);
    texts->addWidget(detail_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    row->addSpacing(2);  // 8 between the texts and the first button
    row->addWidget(details_, 0, Qt::AlignVCenter);
    row->addWidget(pause_, 0, Qt::AlignVCenter);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
}

// Runs repeatedly on the same cell, possibly for another job than before, so it sets the look anew
// instead of relying on the last state. A null job clears the weak pointer and leaves the old
// look, with buttons that then do nothing.
void JobCellView::configure(const std::shared_ptr<QueueJob>& job) {
    job_ = job;
    if (!job) return;
    const QueueRowState row = QueueRowState::of(*job);
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();

    titleLabel_->setText(qt(row.title));
    titleLabel_->setToolTip(qt(row.title));
    setTextColor(*titleLabel_, chrome.text);
    if (row.barDeterminate) {
        // The range is restored as well as the value, because an earlier call may have left it at
        // 0 to 0 for the busy look. A barValue of 0.5 then gives 500 of 1000.
        bar_->setRange(0, queueBarSteps);
        bar_->setValue(static_cast<int>(std::lround(row.barValue * queueBarSteps)));
    } else {
        bar_->setRange(0, 0);  // busy: Qt animates it
    }
    // Only a running job's bar takes the accent colour: a waiting or ended job's bar is quiet, so a
    // busy or full bar never reads as a finished one at a glance.
    const bool running = job->state() == QueueJob::State::running;
    QPalette barPalette = bar_->palette();
    barPalette.setColor(QPalette::Highlight, !running ? chrome.secondary
                                             : ThemePalette::shared().chromeStyle() == ThemePalette::systemStyle
                                                 ? platformColor(PlatformColor::controlAccent)
                                                 : chrome.accent);
    bar_->setPalette(barPalette);
    bar_->setAccessibleName(qt(row.detail));

    detail_->setText(qt(row.detail));
    detail_->setToolTip(qt(row.detail));
    setTextColor(*detail_, row.failed ? platformColor(PlatformColor::systemRed) : chrome.secondary);

    // The drawn symbols take the chrome's text colour, so they read on every theme.
    details_->setIcon(symbolImage("macwindow", chrome.text));
    cancel_->setIcon(symbolImage("xmark.circle.fill", chrome.text));
    pause_->setVisible(row.pauseVisible);
    cancel_->setVisible(row.cancelVisible);
    details_->setVisible(row.detailsVisible);
    if (row.showsResume) {
        pause_->setIcon(symbolImage("play.fill", chrome.text));
        describe(*pause_, localized("Resume"));
    } else {
        pause_->setIcon(symbolImage("pause.fill", chrome.text));
        describe(*pause_, localized("Pause"));
    }
}

// Locking yields a shared pointer that keeps the job alive for the length of the call; the other
// two actions do the same.
void JobCellView::togglePause() {
    if (auto job = job_.lock()) TransferQueue::shared().togglePause(job);
}

void JobCellView::cancelJob() {
    if (auto job = job_.lock()) TransferQueue::shared().cancel(job);
}

void JobCellView::showDetails() {
    if (auto job = job_.lock()) ProgressWindowController::open(job);
}

void JobCellView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Accepting stops Qt from passing the event on to the table, whose cellDoubleClicked would
    // open the progress window a second time.
    event->accept();
    if (onDoubleClick) onDoubleClick(*this);
}

// ---- TransferQueueViewController ------------------------------------------------------------------

TransferQueueViewController::TransferQueueViewController(QObject* parent) : QObject(parent) {}

TransferQueueViewController::~TransferQueueViewController() {
    // The registration goes first, so no notification can reach refresh() while the controller is
    // being taken down.
    observer_.reset();
    // A pane nobody placed goes with its controller; a placed one with its window.
    if (view_ && view_->parent() == nullptr) delete view_;
}

// view_ is a QPointer and turns null when the window that owns the pane deletes it, so a later
// call builds a new pane. The other widget pointers are plain and hold good just as long as view_
// does, which is why refresh() and applyTheme() test view_ first.
QWidget* TransferQueueViewController::view() {
    if (!view_) build();
    return view_;
}

// The queue's list is reversed: jobs A, B, C give C in row 0 and A in row 2. The result is a copy
// of shared pointers, so it stays valid if the queue changes while the caller walks it.
std::vector<std::shared_ptr<QueueJob>> TransferQueueViewController::rowJobs() {
    const auto& jobs = TransferQueue::shared().jobs();
    return {jobs.rbegin(), jobs.rend()};
}

JobCellView* TransferQueueViewController::cell(int row) const {
    if (table_ == nullptr || row < 0 || row >= table_->rowCount()) return nullptr;
    return qobject_cast<JobCellView*>(table_->cellWidget(row, 0));
}

void TransferQueueViewController::build() {
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("TransferQueuePane"));
    root->resize(800, 160);
    root->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    view_ = root;

    auto* header = new QWidget(root);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 4, 8, 4);
    headerRow->setSpacing(8);
    title_ = makeQueueLabel(12, QFont::DemiBold, header);
    title_->setText(qt(localized("Transfer Queue")));
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    headerRow->addWidget(title_);
    summary_ = makeQueueLabel(11, QFont::Normal, header);
    headerRow->addWidget(summary_);
    headerRow->addStretch(1);
    clearButton_ = new RetroToolbarButton(qt(localized("Clear Finished")), header);
    clearButton_->setToolTip(qt(localized("Clear Finished")));
    clearButton_->setFont(systemFont(11));
    clearButton_->setAutoDefault(false);
    connect(clearButton_, &QPushButton::clicked, this, [this] { clearFinished(); });
    headerRow->addWidget(clearButton_);

    table_ = new QTableWidget(root);
    table_->setColumnCount(1);
    table_->horizontalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(rowHeight);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Takes double clicks that reach the table itself; those on a cell are accepted there and come
    // through onDoubleClick instead.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { openProgress(row); });

    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(table_, 1);

    observer_ = NotificationCenter::shared().addObserver(TransferQueue::didChangeNotification,
                                                         [this](const Notification& note) {
                                                             // The registration ends with the controller, so `this` is
                                                             // alive whenever it is delivered.
                                                             refresh(static_cast<const QueueJob*>(note.object));
                                                         });

    reloadTable();
    updateSummary();
    applyTheme();
}

// Does nothing before the pane exists; build() ends with a call of its own and so picks up the
// theme in force by then.
void TransferQueueViewController::applyTheme() {
    if (!view_) return;
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    QPalette rootPalette = view_->palette();
    rootPalette.setColor(QPalette::Window, chrome.background);
    rootPalette.setColor(QPalette::WindowText, chrome.text);
    if (ThemePalette::shared().chromeStyle() != ThemePalette::systemStyle) {
        rootPalette.setColor(QPalette::Button, chrome.tile);
        rootPalette.setColor(QPalette::ButtonText, chrome.tileText);
    }
    view_->setPalette(rootPalette);
    view_->setAutoFillBackground(true);

    QPalette tablePalette = table_->palette();
    tablePalette.setColor(QPalette::Base, chrome.raised);
    tablePalette.setColor(QPalette::Window, chrome.raised);
    tablePalette.setColor(QPalette::AlternateBase, chrome.background);
    tablePalette.setColor(QPalette::Text, chrome.text);
    table_->setPalette(tablePalette);
    setTextColor(*title_, chrome.text);
    setTextColor(*summary_, chrome.secondary);
    // Cells hold their own copies of the colours and tinted icons, set in configure(), so new
    // palettes alone would leave the rows in the old theme.
    reloadTable();
}

// `changed` serves as an address to compare and is not dereferenced here, so null or a job that
// has left the queue simply ends in a full reload.
void TransferQueueViewController::refresh(const QueueJob* changed) {
    if (!view_) return;
    const std::vector<std::shared_ptr<QueueJob>> rows = rowJobs();
    bool configured = false;
    // An equal count is taken as the sign that rows and jobs still line up. After a new job, 4
    // jobs face 3 rows, positions have shifted by one and the whole table is reloaded.
    if (changed != nullptr && static_cast<int>(rows.size()) == table_->rowCount()) {
        const auto found =
            std::find_if(rows.begin(), rows.end(), [&](const auto& job) { return job.get() == changed; });
        if (found != rows.end()) {
            if (JobCellView* existing = cell(static_cast<int>(found - rows.begin()))) {
                existing->configure(*found);
                configured = true;
            }
        }
    }
    if (!configured) reloadTable();
    // Needed after a single row too, since a job that starts or ends can change the active count
    // without changing the number of rows.
    updateSummary();
}

void TransferQueueViewController::reloadTable() {
    if (table_ == nullptr) return;
    const std::vector<std::shared_ptr<QueueJob>> rows = rowJobs();
    // Growing adds rows without a cell; shrinking drops the last rows together with their cells.
    // Cells that stay are reused by position, so after a new job the cell in row 0 goes over to
    // that job.
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        JobCellView* view = cell(row);
        if (view == nullptr) {
            view = new JobCellView();
            view->onDoubleClick = [this](JobCellView& clicked) {
                for (int index = 0; index < table_->rowCount(); ++index)
                    if (cell(index) == &clicked) openProgress(index);
            };
            table_->setCellWidget(row, 0, view);
        }
        view->configure(rows[static_cast<std::size_t>(row)]);
    }
}

void TransferQueueViewController::updateSummary() {
    if (summary_ == nullptr) return;
    summary_->setText(qt(queueSummaryText(TransferQueue::shared().activeJobCount())));
}

void TransferQueueViewController::clearFinished() { TransferQueue::shared().clearFinished(); }

// The row is looked up in the queue as it is now, so a row left over from a longer list is
// ignored.
void TransferQueueViewController::openProgress(int row) {
    const std::vector<std::shared_ptr<QueueJob>> rows = rowJobs();
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    ProgressWindowController::open(rows[static_cast<std::size_t>(row)]);
}

}  // namespace skerro
