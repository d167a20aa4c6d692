/*
 * Browses a SQLite file without blocking the main thread: the widgets are built once, then filled
 * from answers that workers send back. The constructor reads nothing; reload() fetches the table
 * list and, on success, goes on to loadPage(), which table choices and page turns use too. Both
 * take a new number from request_ before they start, and an answer whose number is no longer
 * current is discarded. startReading() also interrupts the read before it, so an overtaken query
 * does not run on for nothing. Answers touch the widgets on the main thread, where showPage()
 * fills the grid and applyTheme() then colours it.
 */
#include "viewers/ui/SQLiteListerView.h"

#include <exception>
#include <memory>

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "engine/BackgroundJob.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "settings/ui/ToolTableStyle.h"
#include "settings/ui/ToolTabs.h"
#include "viewers/ViewerModes.h"

namespace skerro {

namespace {

// An exception_ptr cannot be inspected directly, so the error is thrown again here and sorted by
// type. The pointer must hold an exception; the callers pass it only after succeeded() returned
// false.
std::string describeFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DuvaneError& duvane) {
        return duvane.description();
    } catch (const std::exception& other) {
        // The bytes of what() need not be valid UTF-8, so they are cleaned before they become
        // label text.
        return sanitizedUTF8(other.what());
    }
    return localized("SQLite database could not be read.");
}

// Runs `read` on a worker and hands its value or its error to `done` on the main thread, unless the
// view is gone or a newer request replaced this one.
template <typename Value, typename Read, typename Done>
void readInBackground(SQLiteListerView* view, const std::uint64_t* current, std::uint64_t tag, Read read, Done done) {
    // `current` points into the view itself, so the weak pointer has to be tested before the
    // number is read: once the view is destroyed, that address is dead.
    QPointer<SQLiteListerView> weak(view);
    BackgroundJob::call(read, nullptr, AfterCancel::deliver, [weak, current, tag, done](CallResult<Value> result) {
        if (!weak || *current != tag) return;
        done(result);
    });
}

// Plain text is forced because QLabel otherwise guesses the format, and a file name or error
// message containing tags would be rendered as markup.
QLabel* makeTextLabel(const QString& title, double points, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(points));
    return label;
}

}  // namespace

// Builds the whole layout in its idle state: the picker and page buttons are disabled and the grid
// is empty until reload() is called.
SQLiteListerView::SQLiteListerView(std::filesystem::path url, QWidget* parent) : QWidget(parent), url_(std::move(url)) {
    setAutoFillBackground(true);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 18, 18, 16);
    stack->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    databaseIcon_ = new QLabel(this);
    databaseIcon_->setAccessibleName(localText("SQLite Database"));
    header->addWidget(databaseIcon_);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titleLabel_ = makeTextLabel(localText("SQLite Database"), 23, this);
    filenameLabel_ = makeTextLabel(QString::fromStdString(sanitizedUTF8(url_.filename().native())), 13, this);
    titles->addWidget(titleLabel_);
    titles->addWidget(filenameLabel_);
    header->addLayout(titles);
    header->addStretch(1);
    lockIcon_ = new QLabel(this);
    header->addWidget(lockIcon_);
    locked_ = makeTextLabel(localText("Read-only"), 13, this);
    header->addWidget(locked_);
    stack->addLayout(header);

    auto* toolbar = new QHBoxLayout();
    toolbar->setSpacing(10);
    tableLabel_ = makeTextLabel(localText("Table"), 13, this);
    toolbar->addWidget(tableLabel_);
    picker_ = new QComboBox(this);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(16);
    // QComboBox emits activated for a user's choice but not for changes made by code, so filling
    // the picker in reload() does not start page reads by itself.
    connect(picker_, &QComboBox::activated, this, [this] { tableChanged(); });
    toolbar->addWidget(picker_, 1);
    display_ = new QTabBar(this);
    display_->hide();  // the strip shows it
    display_->addTab(localText("Rows"));
    display_->addTab(localText("Schema"));
    // The strip's callback holds a weak pointer, so a tab change reported after the view is gone
    // does nothing.
    QPointer<SQLiteListerView> self(this);
    displayTabs_ = new ToolTabs(
        display_,
        [self] {
            if (self) self->updateDisplay();
        },
        this);
    toolbar->addWidget(displayTabs_);
    toolbar->addWidget(makeButton(
        localized("Refresh"), std::nullopt, [this] { reload(); }, this));
    stack->addLayout(toolbar);

    frameView_ = new QWidget(this);
    frameView_->setObjectName("frameView");
    frameView_->setMinimumHeight(100);
    grid_ = new QTableWidget(frameView_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setAlternatingRowColors(true);
    grid_->setWordWrap(false);
    grid_->setTextElideMode(Qt::ElideRight);
    grid_->verticalHeader()->hide();
    grid_->setFrameShape(QFrame::NoFrame);
    schema_ = new QPlainTextEdit(frameView_);
    schema_->setReadOnly(true);
    schema_->setFrameShape(QFrame::NoFrame);
    QFont mono = systemFont(13);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    schema_->setFont(mono);
    schema_->document()->setDocumentMargin(12);
    // Grid and schema text share the one frame; updateDisplay() decides which of them is visible.
    addPinnedSubview(grid_, frameView_, 1);
    addPinnedSubview(schema_, frameView_, 1);
    stack->addWidget(frameView_, 1);

    auto* footer = new QHBoxLayout();
    status_ = makeTextLabel(QString(), 13, this);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    footer->addWidget(status_, 1);
    previous_ = makeButton(
        "", "chevron.left", [this] { previousPage(); }, this);
    previous_->setToolTip(localText("Previous page"));
    previous_->setAccessibleName(localText("Previous page"));
    next_ = makeButton(
        "", "chevron.right", [this] { nextPage(); }, this);
    next_->setToolTip(localText("Next page"));
    next_->setAccessibleName(localText("Next page"));
    // Where the symbol yields no icon the button would be blank, so a plain character stands in
    // for it.
    if (previous_->icon().isNull()) previous_->setText(QStringLiteral("‹"));
    if (next_->icon().isNull()) next_->setText(QStringLiteral("›"));
    footer->addWidget(previous_);
    footer->addWidget(next_);
    stack->addLayout(footer);

    picker_->setEnabled(false);
    previous_->setEnabled(false);
    next_->setEnabled(false);
    // These two calls come last because between them they use the tabs, labels, frame, grid and
    // schema box, which must exist by then.
    updateDisplay();
    applyTheme();
}

SQLiteListerView::~SQLiteListerView() { stopReading(); }

// Asks the running read to stop without waiting for it. With the handle dropped, a second call
// finds nothing to interrupt.
void SQLiteListerView::stopReading() {
    if (reading_) reading_->interrupt();
    reading_.reset();
}

SQLiteListerReader::ReadOptions SQLiteListerView::startReading() {
    // A read that a newer one replaces would only be dropped: it stops at once instead of keeping a
    // core busy.
    stopReading();
    // Each read gets an Interruption of its own, so stopping the old one cannot stop the new one.
    // The time limit is taken at this moment, so changing it affects later reads only.
    reading_ = std::make_shared<SQLiteListerReader::Interruption>();
    return {timeLimit_, reading_};
}

void SQLiteListerView::reload() {
    loaded_ = true;
    // Raising the number first makes answers still on their way stale before the widgets are
    // emptied.
    const std::uint64_t tag = ++request_;
    // The picker and tables_ are cleared and filled together, since loadPage() uses the picker's
    // index as the index into tables_.
    picker_->clear();
    tables_.clear();
    picker_->setEnabled(false);
    clearGrid();
    status_->setText(localText("Reading database…"));
    busy_ = true;
    // The worker gets its own copy of the path and so does not reach into the view, which may be
    // destroyed while the read runs.
    const std::filesystem::path url = url_;
    // startReading() sits in the capture list, so it runs here on the main thread, before the job
    // is handed over, and not on the worker.
    readInBackground<std::vector<SQLiteListerReader::Table>>(
        this, &request_, tag, [url, options = startReading()] { return SQLiteListerReader::tables(url, options); },
        [this](CallResult<std::vector<SQLiteListerReader::Table>>& outcome) {
            // Only the current request's answer gets this far. An overtaken one leaves busy_
            // alone, because the newer read is still running.
            busy_ = false;
            if (!outcome.succeeded()) {
                status_->setText(QString::fromStdString(describeFailure(outcome.error())));
                return;
            }
            tables_ = std::move(outcome.value());
            for (const auto& table : tables_) picker_->addItem(QString::fromStdString(table.name));
            picker_->setEnabled(!tables_.empty());
            if (tables_.empty()) {
                status_->setText(localText("No ordinary tables found."));
                return;
            }
            // Selecting by code does not emit activated, so the first page has to be requested
            // explicitly, from offset 0.
            picker_->setCurrentIndex(0);
            offset_ = 0;
            loadPage();
        });
}

void SQLiteListerView::tableChanged() {
    offset_ = 0;
    loadPage();
}

void SQLiteListerView::previousPage() {
    // Stops at the first page: with 200 rows a page, offset 400 becomes 200, and offset 0 stays 0
    // instead of turning into -200.
    offset_ = std::max<std::int64_t>(0, offset_ - SQLiteListerReader::pageRows);
    loadPage();
}

void SQLiteListerView::nextPage() {
    // No upper bound is checked here; the button that leads here is enabled only when the last
    // page reported more rows.
    offset_ += SQLiteListerReader::pageRows;
    loadPage();
}

void SQLiteListerView::loadPage() {
    const int index = picker_->currentIndex();
    // An empty picker has index -1. Returning before the request number changes leaves a read in
    // progress valid.
    if (index < 0 || index >= static_cast<int>(tables_.size())) return;
    const SQLiteListerReader::Table table = tables_[static_cast<std::size_t>(index)];
    const std::int64_t offset = offset_;
    const std::uint64_t tag = ++request_;
    // This also disables both page buttons, so a quick second click cannot move offset_ again
    // while the page is being read.
    clearGrid();
    // The CREATE statement came with the table list, so it shows at once without waiting for the
    // rows. It must follow clearGrid(), which empties this box.
    schema_->setPlainText(QString::fromStdString(table.schema));
    status_->setText(localText("Reading database…"));
    busy_ = true;
    const std::filesystem::path url = url_;
    readInBackground<SQLiteListerReader::Page>(
        this, &request_, tag,
        [url, name = table.name, offset, options = startReading()] {
            return SQLiteListerReader::rows(url, name, offset, options);
        },
        [this, offset](CallResult<SQLiteListerReader::Page>& outcome) {
            busy_ = false;
            // Set before the outcome is checked: if a later page fails to load, the user can still
            // go back. Next stays disabled after a failure, as clearGrid() left it.
            previous_->setEnabled(offset > 0);
            if (!outcome.succeeded()) {
                status_->setText(QString::fromStdString(describeFailure(outcome.error())));
                return;
            }
            showPage(outcome.value());
        });
}

void SQLiteListerView::showPage(const SQLiteListerReader::Page& page) {
    // The column count is set before the labels and cells because QTableWidget places both by
    // existing column.
    grid_->setColumnCount(static_cast<int>(page.columns.size()));
    QStringList titles;
    for (const auto& column : page.columns) titles << QString::fromStdString(column);
    grid_->setHorizontalHeaderLabels(titles);
    grid_->horizontalHeader()->setMinimumSectionSize(75);
    for (int column = 0; column < grid_->columnCount(); ++column)
        grid_->setColumnWidth(column, column == 0 ? 105 : 220);
    rows_ = page.rows;
    grid_->setRowCount(static_cast<int>(rows_.size()));
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        for (std::size_t column = 0; column < rows_[row].size(); ++column) {
            const QString cell = QString::fromStdString(rows_[row][column]);
            auto* item = new QTableWidgetItem(cell);
            // Cells neither wrap nor show more than fits their column, so the tooltip carries the
            // full value.
            item->setToolTip(cell);
            grid_->setItem(static_cast<int>(row), static_cast<int>(column), item);
        }
    }
    // Foreground colours belong to single items, and the items just created have none yet.
    applyTheme();
    next_->setEnabled(page.hasMore);
    status_->setText(QString::fromStdString(databasePageStatus(offset_, static_cast<std::int64_t>(rows_.size()),
                                                               static_cast<std::int64_t>(page.columns.size()))));
}

void SQLiteListerView::clearGrid() {
    rows_.clear();
    // QTableWidget::clear() removes items and header labels but keeps the dimensions, so the
    // counts are reset separately.
    grid_->clear();
    grid_->setRowCount(0);
    grid_->setColumnCount(0);
    schema_->clear();
    previous_->setEnabled(false);
    next_->setEnabled(false);
}

void SQLiteListerView::updateDisplay() {
    // The numbers follow the order in which the constructor added the tabs: 0 for Rows, 1 for
    // Schema.
    grid_->setVisible(display_->currentIndex() == 0);
    schema_->setVisible(display_->currentIndex() == 1);
    displayTabs_->applyTheme();
}

// Can be called again after a theme change: it reads the palette afresh and also recolours the
// cells already in the grid.
void SQLiteListerView::applyTheme() {
    const ThemePalette& theme = ThemePalette::shared();
    const ThemePalette::Chrome chrome = theme.chrome();
    const int style = theme.chromeStyle();
    QPalette colors = palette();
    colors.setColor(QPalette::Window, chrome.background);
    setPalette(colors);
    const int radius = (style == ThemePalette::ncStyle || style == ThemePalette::beaStyle)            ? 2
                       : (style == ThemePalette::retro95Style || style == ThemePalette::retro31Style) ? 0
                                                                                                      : 9;
    // The selector names the frame's object, so border and radius do not spread to the grid and
    // schema box inside it. The first arg() call fills %1 and %2, the second the remaining %3.
    frameView_->setStyleSheet(
        QStringLiteral("#frameView { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(chrome.background.name(), chrome.border.name())
            .arg(radius));
    auto tint = [](QLabel* label, const QColor& color) {
        QPalette labelColors = label->palette();
        labelColors.setColor(QPalette::WindowText, color);
        label->setPalette(labelColors);
    };
    tint(titleLabel_, chrome.text);
    for (QLabel* label : {filenameLabel_, locked_, tableLabel_, status_}) tint(label, chrome.secondary);
    // The icons are pixmaps made in a theme colour, so they are made anew here, for the pixel
    // ratio of the current screen.
    const qreal ratio = devicePixelRatioF();
    databaseIcon_->setPixmap(symbolPixmap(systemSymbolImage("externaldrive"), QSize(27, 27), ratio, chrome.accent));
    lockIcon_->setPixmap(symbolPixmap(systemSymbolImage("lock"), QSize(14, 14), ratio, chrome.secondary));
    displayTabs_->applyTheme();
    QPalette schemaColors = schema_->palette();
    schemaColors.setColor(QPalette::Base, chrome.background);
    schemaColors.setColor(QPalette::Text, chrome.text);
    schema_->setPalette(schemaColors);
    styleToolTable(grid_);
    const int rowHeight = style == ThemePalette::retro31Style ? 20 : style == ThemePalette::retro95Style ? 24 : 32;
    const int titleSize = style == ThemePalette::retro31Style ? 17 : style == ThemePalette::retro95Style ? 19 : 23;
    // The vertical header is hidden but still determines the height of the rows.
    grid_->verticalHeader()->setDefaultSectionSize(rowHeight);
    QFont titleFont = systemFont(titleSize, QFont::Bold);
    titleLabel_->setFont(titleFont);
    for (int row = 0; row < grid_->rowCount(); ++row) {
        for (int column = 0; column < grid_->columnCount(); ++column) {
            // item() returns null for a cell that was not filled, as when a row has fewer values
            // than there are columns.
            if (QTableWidgetItem* item = grid_->item(row, column))
                item->setForeground(column == 0 ? chrome.secondary : chrome.text);
        }
    }
}

}  // namespace skerro
