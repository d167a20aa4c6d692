/*
 * Shows a running job in a window and keeps the two in step. show() makes a controller, which
 * openWindows() owns; the constructor builds the widgets, colours them, fills them through
 * update() and then registers the observers. A change notification for the job runs update(),
 * which turns the progress into a ProgressWindowState, copies that into the widgets and refreshes
 * the file list from the job's log. Once the job is no longer active, update() closes the window,
 * and windowWillClose() takes the controller off the list and releases it on a later main-queue
 * turn.
 */
#include "engine/ui/ProgressWindowController.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/ProgressWindowState.h"
#include "engine/QueueJob.h"
#include "engine/TransferQueue.h"
#include "engine/TransferTexts.h"
#include "engine/ui/TransferChrome.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/UserDefaults.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Workspace.h"
#include "settings/AppSettings.h"
#include "settings/Formatters.h"
#include "settings/ui/Controls.h"
#include "settings/ui/RetroToolbarButton.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

using FileState = JobFileLog::State;

// The children get this width less the left and right margins of 20 that buildContent() sets: 540
// - 40 = 500. A change to the margins has to change childWidth too.
constexpr int stackWidth = 540;
constexpr int childWidth = stackWidth - 40;
constexpr int fileRowHeight = 20;
constexpr int barSteps = 1000;

// Without a parent the label gets one from the layout it is put in. Plain text keeps a file name
// with tags in it from being read as markup.
QLabel* makeLabel(double points, QFont::Weight weight, bool secondary, QWidget* parent = nullptr) {
    auto* label = new MiddleElidingLabel(QString(), parent);
    label->setFont(systemFont(points, weight));
    label->setTextFormat(Qt::PlainText);
    if (secondary) setSecondaryTextColor(*label);
    return label;
}

QProgressBar* makeBar() {
    auto* bar = new QProgressBar();
    bar->setRange(0, barSteps);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    return bar;
}

void showBar(QProgressBar& bar, const ProgressWindowState::Bar& state) {
    if (state.determinate) {
        // The range is set again each time, because the busy state replaces it with 0 to 0. A
        // value of 0.425 gives step 425 of 1000.
        bar.setRange(0, barSteps);
        bar.setValue(static_cast<int>(std::lround(state.value * barSteps)));
    } else {
        bar.setRange(0, 0);  // busy: Qt animates it
    }
}

// The tint of a file state: accent, green, secondary or red.
QColor stateTint(FileState state) {
    switch (state) {
        case FileState::active: return platformColor(PlatformColor::controlAccent);
        case FileState::done:
            return currentAppearance() == Appearance::dark ? QColor(0x32, 0xD7, 0x4B) : QColor(0x28, 0xA7, 0x45);
        case FileState::failed: return platformColor(PlatformColor::systemRed);
        case FileState::skipped:
        case FileState::trashed:
        case FileState::cancelled: return ThemePalette::shared().chrome().secondary;
    }
    return ThemePalette::shared().chrome().secondary;
}

// A small drawing of each state's symbol in its tint: a filled circle (a triangle for failed) with a
// light glyph for the states drawn filled, an outlined circle with a tinted glyph for the others.
QIcon stateIcon(FileState state) {
    const QColor tint = stateTint(state);
    // Drawn on 32 by 32 pixels at a scale of 2, so the coordinates below run from 0 to 16, the
    // size at which the table shows its icons.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    const bool filled = state == FileState::active || state == FileState::done || state == FileState::failed;
    const QRectF circle(1.5, 1.5, 13, 13);
    if (state == FileState::failed) {
        QPainterPath triangle;
        triangle.moveTo(8, 1.5);
        triangle.lineTo(15, 14.5);
        triangle.lineTo(1, 14.5);
        triangle.closeSubpath();
        painter.fillPath(triangle, tint);
    } else if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(circle);
    } else {
        painter.setPen(QPen(tint, 1.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
    }
    painter.setPen(QPen(filled ? QColor(Qt::white) : tint, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (state) {
        case FileState::active:
            painter.drawLine(QPointF(4.5, 8), QPointF(11, 8));
            painter.drawPolyline(QPolygonF({QPointF(8, 5), QPointF(11, 8), QPointF(8, 11)}));
            break;
        case FileState::done:
            painter.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.8), QPointF(11.5, 5.5)}));
            break;
        case FileState::skipped:
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock:
            // 180 * 16 is the upper half, from (10.5, 8.25) over to (4.5, 8.25). The arrowhead
            // points down below its right end.
            painter.drawArc(QRectF(4.5, 5, 6, 6.5), 0, 180 * 16);
            painter.drawPolyline(QPolygonF({QPointF(8.8, 9.2), QPointF(10.5, 11), QPointF(12.2, 9.2)}));
            break;
        case FileState::failed:
            painter.drawLine(QPointF(8, 6), QPointF(8, 10));
            painter.drawPoint(QPointF(8, 12.5));
            break;
        case FileState::trashed:
            painter.drawLine(QPointF(5, 5.5), QPointF(11, 5.5));
            painter.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(6.5, 11.5), QPointF(9.5, 11.5), QPointF(10, 6)}));
            break;
        case FileState::cancelled:
            painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
            painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
            break;
    }
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

// Wraps a child of the window's stack with the space that follows it, so hiding the child hides its
// space too.
QWidget* slot(QWidget* child, int spacingAfter, QWidget* parent) {
    // The space is the wrapper's bottom margin and not a layout spacing, which is why
    // buildContent() gives the stack a spacing of 0.
    auto* wrapper = new QWidget(parent);
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, spacingAfter);
    layout->setSpacing(0);
    layout->addWidget(child);
    wrapper->setFixedWidth(childWidth);
    return wrapper;
}

}  // namespace

// The window: closing it (its close button, "Continue in Background", the job's end) tells the
// controller, which then lets it go.
class ProgressWindow final : public QWidget {
public:
    explicit ProgressWindow(ProgressWindowController* controller) : controller_(controller) {}
    void detach() { controller_ = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // Called last. windowWillClose() puts off the controller's release, and with it the
        // window's deletion, until this handler has returned.
        if (controller_ != nullptr) controller_->windowWillClose();
    }

private:
    // Not owned, and null after detach(). The controller's destructor has to call detach() so that
    // a later close does not reach a controller that is gone.
    ProgressWindowController* controller_;
};

// The list of the job's touched files: state symbol, name, and size or state.
class FileListModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(entries_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(entries_.size())) return {};
        const JobFileLog::Entry& entry = entries_[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
            case 0:
                // The state's value is the index, so the states must run from 0 to 5. The icons
                // are empty until restyle() has drawn them.
                if (role == Qt::DecorationRole) return icons_[static_cast<std::size_t>(entry.state)];
                if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) return qt(fileStateText(entry.state));
                return {};
            case 1:
                // A path may hold bytes that are not valid UTF-8, so it is cleaned before it
                // becomes a QString.
                if (role == Qt::DisplayRole) return qt(sanitizedUTF8(displayedLastPathComponent(entry.path)));
                if (role == Qt::ToolTipRole) return qt(sanitizedUTF8(entry.path));
                if (role == Qt::ForegroundRole && entry.state == FileState::failed)
                    return platformColor(PlatformColor::systemRed);
                if (role == Qt::FontRole) return systemFont(12);
                return {};
            case 2:
                if (role == Qt::DisplayRole) {
                    // A file in work or done shows its size, or nothing when that is below 1; the
                    // other states show their name in its place.
                    if (entry.state == FileState::active || entry.state == FileState::done)
                        return entry.size < 1 ? QString() : qt(byteCountFormatter().string(entry.size));
                    return qt(fileStateText(entry.state));
                }
                if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
                if (role == Qt::ForegroundRole) return ThemePalette::shared().chrome().secondary;
                if (role == Qt::FontRole) return systemFont(11);
                return {};
        }
        return {};
    }

    // Rows that stay keep their place: changed ones are redrawn and new ones appended, so the view
    // does not move. When the log has dropped its oldest entries the list is loaded anew.
    void setEntries(std::vector<JobFileLog::Entry> entries) {
        // A changed first id means the rows have shifted: going from ids 0-499 to 1-500 resets the
        // model, while 0-2 growing to 0-4 redraws rows 0 to 2 and inserts rows 3 and 4. An empty
        // list on either side takes the reset as well, which keeps front() and the row old - 1
        // valid further down.
        const std::size_t old = entries_.size();
        const bool sameStart =
            old > 0 && !entries.empty() && entries.front().id == entries_.front().id && entries.size() >= old;
        if (!sameStart) {
            beginResetModel();
            entries_ = std::move(entries);
            endResetModel();
            return;
        }
        std::copy(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(old), entries_.begin());
        emit dataChanged(index(0, 0), index(static_cast<int>(old) - 1, 2));
        if (entries.size() > old) {
            // Qt requires new rows to be announced before entries_ grows and closed afterwards;
            // the range includes both ends.
            beginInsertRows({}, static_cast<int>(old), static_cast<int>(entries.size()) - 1);
            entries_.insert(entries_.end(), entries.begin() + static_cast<std::ptrdiff_t>(old), entries.end());
            endInsertRows();
        }
    }

    // The tint is painted into the icons, so new colours mean drawing them again. The constructor
    // reaches this through applyTheme() before any entry is loaded, hence the check for rows.
    void restyle() {
        for (std::size_t state = 0; state < icons_.size(); ++state)
            icons_[state] = stateIcon(static_cast<FileState>(state));
        if (!entries_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 2));
    }

    const std::vector<JobFileLog::Entry>& entries() const { return entries_; }

private:
    std::vector<JobFileLog::Entry> entries_;
    std::array<QIcon, 6> icons_;
};

std::vector<std::shared_ptr<ProgressWindowController>>& ProgressWindowController::openWindows() {
    // Created once and never deleted, so no controller is destroyed during static destruction,
    // when the QApplication may already be gone.
    static auto* windows = new std::vector<std::shared_ptr<ProgressWindowController>>();
    return *windows;
}

void ProgressWindowController::show(const std::shared_ptr<QueueJob>& job, double afterSeconds) {
    // The job is checked when the delay is over, so one that ends within it gets no window. The
    // lambda's shared pointer keeps the job alive until then, and a negative delay counts as 0.
    Dispatch::main().asyncAfter(std::max(afterSeconds, 0.0), [job] { show(job); });
}

void ProgressWindowController::show(const std::shared_ptr<QueueJob>& job) {
    if (!job || !job->isActive()) return;
    // The controller has to be made as a shared one: update() and windowWillClose() hold on to it
    // through weak_from_this(), which finds nothing without a shared owner.
    auto controller = std::make_shared<ProgressWindowController>(job);
    openWindows().push_back(controller);
    if (QWidget* window = controller->window()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    // A question already waiting stays in front: the new window must never cover it.
    if (QWidget* question = QApplication::activeModalWidget()) {
        question->raise();
        question->activateWindow();
    }
}

QWidget* ProgressWindowController::questionParent(const std::shared_ptr<QueueJob>& job) {
    // The job's own window comes first, then a visible main window, then no parent. A hidden
    // window does not qualify in either search.
    if (job)
        for (const auto& controller : openWindows())
            if (controller->job_ == job && controller->window() != nullptr && controller->window()->isVisible())
                return controller->window();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(window) && window->isVisible()) return window;
    return nullptr;
}

void ProgressWindowController::open(const std::shared_ptr<QueueJob>& job) {
    if (!job || !job->isActive()) return;
    // A job that already has a window gets that one back in front; only without one is a new
    // window asked for, through the main queue.
    for (const auto& controller : openWindows()) {
        if (controller->job_ != job || controller->window() == nullptr) continue;
        QWidget* window = controller->window();
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    show(job, 0);
}

namespace {

// Both directions move by this much: with the centred place (400, 300) taken, the next window is
// tried at (428, 328).
constexpr int cascadeStep = 28;

}  // namespace

// The steps depend on each other: applyTheme() and update() work on widgets that buildContent()
// makes, and the size is measured once the texts are in. The job must be active, because update()
// closes the window of one that is not, and no shared owner exists yet to handle that.
ProgressWindowController::ProgressWindowController(std::shared_ptr<QueueJob> job) : job_(std::move(job)) {
    window_ = new ProgressWindow(this);
    // A titled, closable window that neither resizes nor minimises, and does not float.
    window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->setWindowTitle(qt(job_->title()));
    window_->setObjectName(QStringLiteral("ProgressWindow"));
    buildContent();
    applyTheme();
    update();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        window_->adjustSize();
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        // A second window never opens exactly over an open one: it steps down and to the right.
        QPoint origin = frame.topLeft();
        // At most twelve steps, 12 * 28 = 336 pixels each way, so the search ends however many
        // windows are open. This controller is not in openWindows() yet and is not compared with
        // itself.
        for (int step = 0; step < 12; ++step) {
            const bool taken = std::any_of(openWindows().begin(), openWindows().end(), [&](const auto& other) {
                return other->window() != nullptr && other->window()->pos() == origin;
            });
            if (!taken) break;
            origin += QPoint(cascadeStep, cascadeStep);
        }
        window_->move(origin);
    }

    // Registered after the first update(), so a notification finds a finished window. Passing the
    // job limits the observation to that job's changes.
    observer_ = NotificationCenter::shared().addObserver(
        TransferQueue::didChangeNotification,
        [this](const Notification&) {
            // The observation ends with the controller, so `this` is alive while it is delivered;
            // a shared hold keeps it so while the update closes the window.
            std::shared_ptr<ProgressWindowController> keep = weak_from_this().lock();
            if (keep) keep->update();
        },
        job_.get());
    themeObserver_ =
        NotificationCenter::shared().addObserver(AppSettings::didChangeNotification, [this](const Notification&) {
            // One more main-queue turn, so the palette has reloaded before the window is coloured.
            std::weak_ptr<ProgressWindowController> weakSelf = weak_from_this();
            // Held weakly, since the window may be closed before the queued turn comes; then
            // nothing is coloured.
            Dispatch::main().async([weakSelf] {
                if (auto self = weakSelf.lock()) self->applyTheme();
            });
        });
}

// The observers go first, so none of them calls into a controller being destroyed. The window is
// detached before it is hidden, and deleted through the event loop because one of its own handlers
// may still be running.
ProgressWindowController::~ProgressWindowController() {
    observer_.reset();
    themeObserver_.reset();
    if (window_) {
        window_->detach();
        window_->hide();
        window_->deleteLater();
    }
}

QWidget* ProgressWindowController::window() const { return window_; }

// Makes the widgets whose contents change first, because the functions called below only arrange
// them, and then stacks the finished rows from top to bottom.
void ProgressWindowController::buildContent() {
    QWidget* root = window_;
    icon_ = new QLabel(root);
    icon_->setFixedSize(40, 40);
    icon_->setScaledContents(true);
    fileLabel_ = makeLabel(13, QFont::DemiBold, false);
    statusLabel_ = makeLabel(11, QFont::Normal, true);
    bytesValue_ = makeLabel(11, QFont::Normal, false);
    filesValue_ = makeLabel(11, QFont::Normal, false);
    bytesPercent_ = makeLabel(11, QFont::Normal, true);
    filesPercent_ = makeLabel(11, QFont::Normal, true);
    leftLabel_ = makeLabel(11, QFont::Normal, true);
    remainingLabel_ = makeLabel(11, QFont::Normal, true);
    remainingLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    remainingLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    fromLabel_ = makeLabel(11, QFont::Normal, true);
    toLabel_ = makeLabel(11, QFont::Normal, true);
    listSummary_ = makeLabel(11, QFont::Normal, true);
    bytesBar_ = makeBar();
    filesBar_ = makeBar();

    QWidget* header = makeHeader();
    bytesBlock_ = makeBlock(qt(localized("Data")), bytesBar_, bytesValue_, bytesPercent_);
    filesBlock_ = makeBlock(qt(localized("Files")), filesBar_, filesValue_, filesPercent_);
    QWidget* leftRow = makeLeftRow();
    auto* separator = new QFrame();
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    QWidget* grid = makePlaces();
    QWidget* listHeader = makeListHeader();
    setUpFileTable();
    QWidget* buttons = makeButtons();

    auto* stack = new QVBoxLayout(root);
    stack->setContentsMargins(20, 18, 20, 16);
    stack->setSpacing(0);
    // The window always has the size the layout asks for, so hiding the list or the data block
    // shrinks it, and the user cannot resize it.
    stack->setSizeConstraint(QLayout::SetFixedSize);
    stack->addWidget(slot(header, 14, root));
    // update() shows and hides the data block through bytesBlock_, so that member is pointed at
    // this wrapper once the wrapper holds the inner block.
    QWidget* bytesSlot = slot(bytesBlock_, 8, root);
    stack->addWidget(bytesSlot);
    stack->addWidget(slot(filesBlock_, 6, root));
    stack->addWidget(slot(leftRow, 12, root));
    stack->addWidget(slot(separator, 12, root));
    stack->addWidget(slot(grid, 12, root));
    stack->addWidget(slot(listHeader, 6, root));
    // This member is the wrapper, not the table; refreshFileList() asks it whether the list is
    // hidden.
    listScroll_ = slot(table_, 16, root);
    stack->addWidget(listScroll_);
    stack->addWidget(slot(buttons, 0, root));
    // The block and the list hide with the space after them.
    bytesBlock_ = bytesSlot;

    // A missing or malformed setting shows the list.
    const std::optional<nlohmann::json> stored = UserDefaults::standard().object(showsFileListKey);
    // The type is tested before get<bool>(), which throws for other JSON types. Nothing stored and
    // a stored text both give true; only a stored false hides the list.
    const bool showsList = !stored || !stored->is_boolean() || stored->get<bool>();
    // setChecked() does not emit clicked, so restoring the state neither runs toggleList() nor
    // writes the setting.
    listToggle_->setChecked(showsList);
    listToggle_->setArrowType(showsList ? Qt::DownArrow : Qt::RightArrow);
    listScroll_->setVisible(showsList);
    backgroundButton_->setFocus();
}

// The file's icon beside its name and the status line.
QWidget* ProgressWindowController::makeHeader() {
    auto* header = new QWidget();
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    headerRow->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* headerTexts = new QVBoxLayout();
    headerTexts->setSpacing(2);
    headerTexts->addWidget(fileLabel_);
    headerTexts->addWidget(statusLabel_);
    // The stretch gives the texts the width the icon leaves: 500 - 40 - 12 = 448 pixels.
    headerRow->addLayout(headerTexts, 1);
    return header;
}

// What is left on the left, the time remaining on the right.
QWidget* ProgressWindowController::makeLeftRow() {
    auto* leftRow = new QWidget();
    auto* leftLayout = new QHBoxLayout(leftRow);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(8);
    leftLayout->addWidget(leftLabel_, 1);
    leftLayout->addWidget(remainingLabel_, 0);
    return leftRow;
}

// The "From:" and "To:" folders under their captions.
QWidget* ProgressWindowController::makePlaces() {
    auto* grid = new QWidget();
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setVerticalSpacing(4);
    gridLayout->setHorizontalSpacing(8);
    gridLayout->setColumnMinimumWidth(0, 44);
    gridLayout->setColumnStretch(1, 1);
    int gridRow = 0;
    for (const auto& [caption, value] :
         {std::pair{localized("From:"), fromLabel_}, std::pair{localized("To:"), toLabel_}}) {
        QLabel* captionLabel = makeLabel(11, QFont::Normal, false);
        captionLabel->setText(qt(caption));
        captionLabel->setFixedWidth(44);
        captionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // applyTheme() finds the captions by this property, as no member points to them.
        captionLabel->setProperty("tertiaryText", true);
        gridLayout->addWidget(captionLabel, gridRow, 0);
        gridLayout->addWidget(value, gridRow, 1);
        ++gridRow;
    }
    return grid;
}

// The toggle that shows or hides the file list, its title and the summary.
QWidget* ProgressWindowController::makeListHeader() {
    auto* listHeader = new QWidget();
    auto* listHeaderRow = new QHBoxLayout(listHeader);
    listHeaderRow->setContentsMargins(0, 0, 0, 0);
    listHeaderRow->setSpacing(6);
    listToggle_ = new QToolButton();
    listToggle_->setCheckable(true);
    listToggle_->setAutoRaise(true);
    listToggle_->setAccessibleName(qt(localized("File list")));
    listToggle_->setFixedSize(18, 18);
    // A checkable button has already flipped when clicked arrives, so toggleList() reads the new
    // state from it.
    connect(listToggle_, &QToolButton::clicked, this, [this] { toggleList(); });
    listHeaderRow->addWidget(listToggle_, 0, Qt::AlignVCenter);
    QLabel* listTitle = makeLabel(11, QFont::DemiBold, true);
    listTitle->setText(qt(localized("File list")));
    listTitle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    listHeaderRow->addWidget(listTitle, 0, Qt::AlignVCenter);
    listHeaderRow->addWidget(listSummary_, 1, Qt::AlignVCenter);
    return listHeader;
}

// The file list: the state symbol, the name, and the size or the state; no header, no selection, no focus.
void ProgressWindowController::setUpFileTable() {
    model_ = new FileListModel(this);
    table_ = new QTableView();
    // The model comes before the column settings, because the header has no sections to set until
    // a model gives it columns.
    table_->setModel(model_);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(fileRowHeight);
    // Lowered before the columns are sized, because a style's own minimum may be wider than the 22
    // pixels of the symbol column.
    table_->horizontalHeader()->setMinimumSectionSize(0);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table_->horizontalHeader()->resizeSection(0, 22);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
    table_->horizontalHeader()->resizeSection(2, 100);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    // Scrolling by pixel makes the scroll bar's value a number of pixels, which refreshFileList()
    // counts on when it measures the distance to the end.
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setIconSize(QSize(16, 16));
    table_->setAccessibleName(qt(localized("File list")));
    table_->setFixedHeight(180);
}

// Pause, Cancel (Escape) and Continue in Background (Return and Enter).
QWidget* ProgressWindowController::makeButtons() {
    pauseButton_ = new RetroToolbarButton(qt(localized("Pause")));
    pauseButton_->setToolTip(qt(localized("Pause")));
    pauseButton_->setAutoDefault(false);
    connect(pauseButton_, &QPushButton::clicked, this, [this] { togglePause(); });
    cancelButton_ = new RetroToolbarButton(qt(localized("Cancel")));
    cancelButton_->setToolTip(qt(localized("Cancel")));
    cancelButton_->setAutoDefault(false);
    // Set after the text, because Qt replaces a button's shortcut in setText(). Code that changes
    // this title later has to set the shortcut again.
    cancelButton_->setShortcut(Qt::Key_Escape);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelJob(); });
    backgroundButton_ = new RetroToolbarButton(qt(localized("Continue in Background")));
    backgroundButton_->setToolTip(qt(localized("Continue in Background")));
    backgroundButton_->setDefault(true);
    // Qt passes Return to a default button only inside a QDialog. This window is a plain QWidget,
    // so the key is bound as a shortcut.
    backgroundButton_->setShortcut(Qt::Key_Return);
    // The keypad's Enter is a separate key to Qt, and a button holds just one shortcut.
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Enter), window_);
    connect(enter, &QShortcut::activated, backgroundButton_, &QPushButton::click);
    connect(backgroundButton_, &QPushButton::clicked, this, [this] { background(); });
    auto* buttons = new QWidget();
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    buttonRow->addStretch(1);
    buttonRow->addWidget(pauseButton_);
    buttonRow->addWidget(cancelButton_);
    buttonRow->addWidget(backgroundButton_);
    return buttons;
}

// Only places the widgets it is given: title and value on top, bar and percentage below. The block
// has no parent until slot() takes it in.
QWidget* ProgressWindowController::makeBlock(const QString& title, QProgressBar* bar, QLabel* value, QLabel* percent) {
    auto* block = new QWidget();
    auto* rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(3);
    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    QLabel* titleLabel = makeLabel(11, QFont::DemiBold, true);
    titleLabel->setText(title);
    titleLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    top->addWidget(titleLabel);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(value, 1);
    rows->addLayout(top);
    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(8);
    bottom->addWidget(bar, 1, Qt::AlignVCenter);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width keeps the bar equally long from "0 %" to "100 %".
    percent->setFixedWidth(40);
    bottom->addWidget(percent);
    rows->addLayout(bottom);
    return block;
}

void ProgressWindowController::applyTheme() {
    if (!window_) return;
    // Runs first, so the palettes set further down have the last word on the captions and bars.
    applyTransferChrome(*window_);
    const QColor tertiary = platformColor(PlatformColor::tertiaryLabel);
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    for (QLabel* label : window_->findChildren<QLabel*>()) {
        if (!label->property("tertiaryText").toBool()) continue;
        QPalette palette = label->palette();
        // The desktop's tertiary grey reads on the System chrome only; other chromes dim their
        // secondary colour instead.
        QColor color = chrome.secondary;
        if (ThemePalette::shared().chromeStyle() == ThemePalette::systemStyle)
            color = tertiary;
        else
            color.setAlphaF(0.7);
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    for (QProgressBar* bar : {bytesBar_, filesBar_}) {
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Highlight, ThemePalette::shared().chromeStyle() == ThemePalette::systemStyle
                                                  ? platformColor(PlatformColor::controlAccent)
                                                  : chrome.accent);
        bar->setPalette(palette);
    }
    model_->restyle();
}

void ProgressWindowController::update() {
    if (!window_) return;
    // Closing the window at the end takes the controller off the list, so this reference keeps it
    // alive until the function returns. During construction there is no owner yet and it is empty.
    std::shared_ptr<ProgressWindowController> keep = weak_from_this().lock();
    const TransferProgress& progress = job_->progress();
    const bool controlPaused = job_->control()->isPaused();
    const bool paused = ProgressWindowState::isPaused(progress, controlPaused);
    // The time comes from a monotonic clock, so a change of the system time does not disturb the
    // rate.
    const double rate = fileRate_.filesPerSecond(progress.doneFiles, paused, monotonicSeconds());
    const ProgressWindowState state = ProgressWindowState::make(job_->title(), progress, controlPaused, rate);

    fileLabel_->setText(qt(sanitizedUTF8(state.fileText)));
    fileLabel_->setToolTip(qt(sanitizedUTF8(state.fileText)));
    updateIcon(state.iconExtension);
    statusLabel_->setText(qt(state.statusText));
    statusLabel_->setVisible(!state.statusText.empty());

    bytesBlock_->setVisible(state.bytesVisible);
    // A hidden data block is not filled; its old texts are replaced in the same update that shows
    // it again.
    if (state.bytesVisible) {
        showBar(*bytesBar_, state.bytesBar);
        bytesPercent_->setText(qt(state.bytesPercent));
        bytesValue_->setText(qt(state.bytesValue));
        // The bar draws no text of its own, so its accessible name carries the numbers.
        bytesBar_->setAccessibleName(qt(state.bytesValue));
    }
    showBar(*filesBar_, state.filesBar);
    filesPercent_->setText(qt(state.filesPercent));
    filesValue_->setText(qt(state.filesValue));
    filesBar_->setAccessibleName(qt(state.filesValue));

    leftLabel_->setText(qt(state.leftText));
    remainingLabel_->setText(qt(state.remainingText));
    fromLabel_->setText(qt(sanitizedUTF8(state.fromText)));
    fromLabel_->setToolTip(qt(sanitizedUTF8(progress.sourceDirectory)));
    toLabel_->setText(qt(sanitizedUTF8(state.toText)));
    toLabel_->setToolTip(qt(sanitizedUTF8(progress.destinationDirectory)));
    pauseButton_->setText(qt(state.pauseTitle));
    pauseButton_->setAccessibleName(qt(state.pauseTitle));
    pauseButton_->setToolTip(qt(state.pauseTitle));

    refreshFileList(false);

    // The window never shows an end: the notification that announces it closes the window.
    if (!job_->isActive()) window_->close();
}

void ProgressWindowController::updateIcon(const std::string& extension) {
    // The pixmap is set only when the extension changes. hasIcon_ covers the first call, where an
    // empty extension could equal the empty start value and leave the label blank.
    if (extension == iconExtension_ && hasIcon_) return;
    iconExtension_ = extension;
    QIcon image;
    if (!extension.empty())
        if (std::optional<Workspace::ContentType> type = Workspace::contentType(extension)) image = type->icon;
    // No extension, an unknown type and a type without an icon all end with the generic icon.
    if (image.isNull()) image = Workspace::genericFileIcon();
    icon_->setPixmap(image.pixmap(40, 40));
    hasIcon_ = true;
}

void ProgressWindowController::refreshFileList(bool force) {
    const JobFileLog& log = *job_->fileLog();
    // The three are read apart; a change between the reads is read again so they always agree.
    std::vector<JobFileLog::Entry> entries;
    std::int64_t nextID = 0;
    std::int64_t revision = 0;
    // If a file were added between entries() and nextID(), the summary would compare 10 entries
    // with 11 logged files, as if one had been dropped. Comparing the revision before and after
    // catches this.
    for (;;) {
        revision = log.revision();
        entries = log.entries();
        nextID = log.nextID();
        if (log.revision() == revision) break;
    }
    // The summary can be seen while the list is hidden, so it is set before the early returns.
    listSummary_->setText(qt(fileListSummary(nextID, entries.size())));

    // isHidden() and not isVisible(): during construction nothing is visible yet, but a list the
    // setting leaves open still has to be filled. logRevision_ stays untouched here, so it keeps
    // naming the revision the table last loaded.
    if (listScroll_->isHidden()) return;
    if (!force && revision == logRevision_) return;
    logRevision_ = revision;
    QScrollBar* scroller = table_->verticalScrollBar();
    const int scrolled = scroller->value();
    // Measured before new entries change the range. Within 1.5 * 20 = 30 pixels of the end counts
    // as the end: with a maximum of 400, a view at 370 follows new rows and one at 369 stays where
    // it is.
    const bool atEnd = scrolled >= scroller->maximum() - static_cast<int>(1.5 * fileRowHeight);
    model_->setEntries(std::move(entries));
    if (model_->rowCount() == 0) return;
    if (atEnd || force) {
        // The layout is done first, so the scroll range includes the new rows.
        table_->doItemsLayout();
        table_->scrollToBottom();
    } else if (scroller->value() != scrolled) {
        // A model reset can move the view; its old place is restored, capped at the end of the new
        // range.
        table_->doItemsLayout();
        scroller->setValue(std::min(scrolled, scroller->maximum()));
    }
}

void ProgressWindowController::toggleList() {
    const bool on = listToggle_->isChecked();
    UserDefaults::standard().setBool(showsFileListKey, on);
    listToggle_->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    listScroll_->setVisible(on);
    // Comes after setVisible(), because refreshFileList() returns early for a hidden list. Forcing
    // it loads the log even at a known revision and scrolls to the end.
    if (on) refreshFileList(true);
    // The fixed-size layout gives the window its new height; its top-left corner stays where it is.
    window_->adjustSize();
}

// Only asks the queue; the button's title is set in update(), not here.
void ProgressWindowController::togglePause() { TransferQueue::shared().togglePause(job_); }

// Does not close the window itself: update() does that once the job is no longer active.
void ProgressWindowController::cancelJob() { TransferQueue::shared().cancel(job_); }

void ProgressWindowController::background() {
    AppSettings& settings = AppSettings::shared();
    // The job goes on, so the queue is turned on to keep it in view once this window has gone.
    if (!settings.showQueue()) settings.setShowQueue(true);
    if (window_) window_->close();
}

void ProgressWindowController::windowWillClose() {
    // Leaving the list may drop the last reference; keep the controller until the close event has
    // returned, then let it go.
    std::shared_ptr<ProgressWindowController> keep = weak_from_this().lock();
    std::erase_if(openWindows(), [this](const auto& entry) { return entry.get() == this; });
    // The queued lambda takes over this reference. If it is the last one, the destructor runs on
    // that later turn and deletes the window; mutable allows the captured pointer to be reset.
    if (keep) Dispatch::main().async([keep = std::move(keep)]() mutable { keep.reset(); });
}

}  // namespace skerro
