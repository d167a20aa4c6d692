/*
 * Shows the line differences of two files in a table and lets the user step through them.
 * compare() starts a worker with the current options; its callback stores rows and texts in the
 * controller, has the model reset its views and selects the first difference. The model reads the
 * controller's rows in place, and the delegate paints what the model returns for each cell. A
 * generation number ties each result to its start, so a result that has been overtaken or belongs
 * to a released window is ignored.
 */
#include "tools/ui/CompareWindowController.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/BackgroundJob.h"
#include "platform/Feedback.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/ui/QtText.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "tools/CompareRun.h"

namespace skerro {

using FileCompare::DiffKind;
using FileCompare::DiffRow;

namespace {

// The values are the table's column numbers 0 to 3, so their order must match the header list and
// the column count.
enum CompareColumn { leftNumber, leftText, rightNumber, rightText };

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// The row colours: red where a line went, green where one came, yellow where one changed, and a faint
// fill on the empty side.
QColor background(DiffKind kind, int column) {
    // For a removed line, columns 0 and 1 turn red and columns 2 and 3 get the faint fill; an
    // inserted line is the mirror image.
    const bool leftSide = column == leftNumber || column == leftText;
    const QColor faint = withAlpha(ThemePalette::shared().text, 0.1);
    switch (kind) {
        case DiffKind::removed: return leftSide ? withAlpha(platformColor(PlatformColor::systemRed), 0.22) : faint;
        case DiffKind::inserted: return leftSide ? faint : withAlpha(QColor(52, 199, 89), 0.22);
        case DiffKind::changed: return withAlpha(QColor(255, 204, 0), 0.25);
        // A default QColor is invalid, which data() turns into an empty QVariant and the delegate
        // takes as no fill.
        case DiffKind::equal: return {};
    }
    return {};
}

}  // namespace

// A flat, read-only table over the controller's rows. It holds a reference to the vector, not a
// copy, so every change to the vector must be followed by reload() before the views read it again.
class CompareRowsModel : public QAbstractTableModel {
public:
    CompareRowsModel(const std::vector<DiffRow>& rows, QStringList headers, QObject* parent)
        : QAbstractTableModel(parent), rows_(rows), headers_(std::move(headers)) {}

    // The reset makes the views read everything anew and clears their selection, so the next
    // forward step starts at the top.
    void reload() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // Qt asks for the children of a cell with a valid parent; a table has none.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size()) return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return headers_[section];
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const DiffRow& row = rows_[static_cast<std::size_t>(index.row())];
        const int column = index.column();
        switch (role) {
            case Qt::DisplayRole: {
                // Each reference falls back to the right side. For leftText, number therefore
                // points to the right number, which does no harm because it is read in the number
                // columns only.
                const std::optional<long>& number = column == leftNumber ? row.leftNumber : row.rightNumber;
                const std::optional<std::string_view>& text = column == leftText ? row.left : row.right;
                if (column == leftNumber || column == rightNumber) return number ? QString::number(*number) : QString();
                // A side without a line has no text and shows an empty cell.
                return text ? sanitizedQt(*text) : QString();
            }
            case Qt::BackgroundRole: {
                const QColor color = background(row.kind, column);
                return color.isValid() ? QVariant(color) : QVariant();
            }
            case Qt::ForegroundRole:
                // The theme's list text, on the theme's list colour the table takes from the window.
                return column == leftNumber || column == rightNumber ? withAlpha(ThemePalette::shared().text, 0.55)
                                                                     : ThemePalette::shared().text;
            default: return {};
        }
    }

private:
    const std::vector<DiffRow>& rows_;
    QStringList headers_;
};

// Paints each cell's colour edge to edge under its text, in the monospaced font, clipped at the edge.
class CompareRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The view uses the same painter for other cells, so pen, font and clip must be restored
        // afterwards.
        painter->save();
        const QVariant fill = index.data(Qt::BackgroundRole);
        if (fill.isValid()) painter->fillRect(option.rect, fill.value<QColor>());
        // Painted half transparent over the row colour, so that the kind of difference stays
        // visible on the selected row.
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, withAlpha(platformColor(PlatformColor::selectedContentBackground), 0.45));
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->setFont(font_);
        painter->setClipRect(option.rect);
        painter->drawText(option.rect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

private:
    // Built once with the delegate rather than for each painted cell.
    QFont font_ = [] {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSize(12);
        return mono;
    }();
};

// The base class is initialised first, so the title reads both paths before they are moved into
// the members. The constructor builds the widgets and starts no comparison.
CompareWindowController::CompareWindowController(std::filesystem::path left, std::filesystem::path right)
    : ToolWindowController(
          sanitizedQt(localizedFormat("Compare – %@ ↔ %@", {left.filename().string(), right.filename().string()})),
          QSize(1100, 700)),
      left_(std::move(left)),
      right_(std::move(right)) {
    auto* content = new QWidget;

    summary_ = new MiddleElidingLabel(QString());
    summary_->setFont(systemFont(12, QFont::Medium));
    ignoreSpace_ = new QCheckBox(sanitizedQt(localized("Ignore whitespace")));
    ignoreCase_ = new QCheckBox(sanitizedQt(localized("Ignore case")));
    connect(ignoreSpace_, &QCheckBox::toggled, this, [this] { compare(); });
    connect(ignoreCase_, &QCheckBox::toggled, this, [this] { compare(); });
    previous_ = makeButton(localized("Previous Difference"), "chevron.up", [this] { previousDifference(); });
    previous_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    next_ = makeButton(localized("Next Difference"), "chevron.down", [this] { nextDifference(); });
    next_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));

    auto* topBar = new QHBoxLayout;
    topBar->setContentsMargins(10, 8, 10, 8);
    topBar->addWidget(summary_, 1);
    topBar->addWidget(ignoreSpace_);
    topBar->addWidget(ignoreCase_);
    topBar->addWidget(previous_);
    topBar->addWidget(next_);

    const QString hash = QStringLiteral("#");
    // The header texts follow the column order. The model gets rows_ while it is still empty and
    // sees later contents through its reference.
    model_ = new CompareRowsModel(rows_, {hash, sanitizedQt(left_.string()), hash, sanitizedQt(right_.string())}, this);
    table_ = new QTableView;
    table_->setAccessibleName(sanitizedQt(localized("Compared lines")));
    table_->setModel(model_);
    table_->setItemDelegate(new CompareRowDelegate(table_));
    table_->setShowGrid(true);
    table_->setFrameShape(QFrame::NoFrame);
    // stepToDifference() depends on whole-row, single selection: it asks for selectedRows() and
    // takes the first as its starting point.
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(17);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(leftNumber, 50);
    table_->setColumnWidth(leftText, 480);
    table_->setColumnWidth(rightNumber, 50);
    table_->setColumnWidth(rightText, 480);

    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addLayout(topBar);
    stack->addWidget(table_, 1);
    installRootView(content);
}

CompareWindowController::~CompareWindowController() {
    // The worker may outlive the window; the cancel tells it that its result is no longer wanted.
    if (running_) running_->cancel();
}

void CompareWindowController::compare() {
    if (running_) running_->cancel();
    auto control = std::make_shared<OperationControl>();
    running_ = control;
    // Two quick option changes might take generations 2 and 3; a result carrying 2 then no longer
    // matches and is ignored.
    const std::uint64_t generation = ++generation_;
    summary_->setText(sanitizedQt(localized("Comparing…")));
    // The worker gets copies of the paths and the checkbox states, so it does not touch the window
    // or its widgets. The callback holds the window weakly and finds null once it has been
    // destroyed.
    QPointer<CompareWindowController> weak(this);
    // A newer start or the closed window cancels the control: its result is dropped.
    BackgroundJob::call(
        [left = left_, right = right_, ignoreSpace = ignoreSpace_->isChecked(), ignoreCase = ignoreCase_->isChecked()](
            OperationControl& control) { return runComparison(left, right, ignoreSpace, ignoreCase, control); },
        control, AfterCancel::drop,
        [weak, generation](CallResult<CompareOutcome> result) {
            CompareWindowController* self = weak.data();
            if (!self || generation != self->generation_ || !result.succeeded()) return;
            CompareOutcome& outcome = result.value();
            self->running_.reset();
            // Rows and texts belong together, because the rows only view the text buffers. The old
            // buffers stay alive until the old rows are gone, and moving the vector of shared
            // pointers does not move the buffers.
            self->rows_ = std::move(outcome.rows);
            self->texts_ = std::move(outcome.texts);
            self->summary_->setText(sanitizedQt(outcome.summary));
            self->model_->reload();
            // Jumps to the first difference; if all rows are equal, this beeps instead.
            if (!self->rows_.empty()) self->nextDifference();
        });
}

void CompareWindowController::releaseWindow() {
    if (running_) running_->cancel();
    // Makes isComparing() false at once, without waiting for the worker to stop.
    running_.reset();
    ++generation_;  // a result already on its way is dropped
    ToolWindowController::releaseWindow();
}

// Searches from the selected row in the direction of step, +1 or -1. With rows equal, changed,
// changed, equal, removed (0 to 4) and nothing selected, forward steps land on 1 and then 4;
// backward steps from 4 land on 2 and then 1.
void CompareWindowController::stepToDifference(int step) {
    if (rows_.empty()) return;
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    const long count = static_cast<long>(rows_.size());
    // Signed, because it can fall below zero. With nothing selected, a step forward starts at row
    // 0 and a step back at -2, which skips the loop and beeps.
    long index = (selected.isEmpty() ? -1 : selected.first().row()) + step;
    for (; index >= 0 && index < count; index += step) {
        const DiffRow& row = rows_[static_cast<std::size_t>(index)];
        if (row.kind == DiffKind::equal) continue;
        // Forwards lands on the first row of a block; backwards steps row by row.
        if (step > 0 && index > 0 && rows_[static_cast<std::size_t>(index - 1)].kind != DiffKind::equal) continue;
        table_->selectRow(static_cast<int>(index));
        // Scrolling to both neighbours brings up to five rows of context into view where the table
        // is tall enough. With 10 rows and index 8, the targets are clamped to row 9 and row 3.
        table_->scrollTo(model_->index(static_cast<int>(std::min(index + 5, count - 1)), 0));
        table_->scrollTo(model_->index(static_cast<int>(std::max(index - 5, 0L)), 0));
        return;
    }
    // The search does not wrap around; at the end the selection stays where it was.
    Feedback::beep();
}

void openCompareWindow(const std::filesystem::path& left, const std::filesystem::path& right) {
    auto window = std::make_shared<CompareWindowController>(left, right);
    window->present();
    window->compare();
}

}  // namespace skerro
