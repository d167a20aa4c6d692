/*
 * Builds the recovery window's widgets once and then redraws them from the model. User input goes
 * to the model, and the model's onChange callback leads back to render(), which refills the list
 * and rebuilds the details pane from scratch. While that runs, rendering_ keeps the search field's
 * and the list's own signals from being taken for user input. Each row carries a string key that
 * ties it to the model's selection in both directions. The buttons of the details pane hold copies
 * of their record or path; what changes or writes something asks the user first, and a restore
 * runs as a job in the transfer queue.
 */
#include "commands/ui/RecoveryCenterView.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "engine/ProgressWindowPresenter.h"
#include "engine/QueueJob.h"
#include "engine/TransferQueue.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Workspace.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "settings/ui/ToolTableStyle.h"
#include "settings/ui/ToolTabs.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// The point sizes of the text styles the layout was drawn with, on the scale of a 13-point font.
constexpr double titleSize = 17;  // title 2
constexpr double headlineSize = 13;
constexpr double captionSize = 10;
constexpr double caption2Size = 10;

QColor secondaryColor() { return ThemePalette::shared().chrome().secondary; }
// On light chromes (white, the Retro greys) the bright orange of dark ones is hard to read.
QColor orangeColor() { return currentAppearance() == Appearance::dark ? QColor(255, 159, 10) : QColor(201, 100, 0); }
QColor redColor() { return platformColor(PlatformColor::systemRed); }

// Changes a copy of the widget's palette, so its other colours stay. Both roles are set because
// labels draw with WindowText while text fields and item views draw with Text.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Without a parent the label has no owner until the layout it is added to belongs to a widget, so
// a caller must always place it.
QLabel* makeLabel(const QString& content, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);  // paths and notes are never markup
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

// Hands the clock's count to Qt as Unix milliseconds, so Date has to count from 1970. Fractions of
// a millisecond are cut off; the text is in local time and the short format of the default locale.
std::string dateText(const Date& date) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds), QLocale::ShortFormat).toStdString();
}

}  // namespace

// ---- The record list ----

// One row per listed journal entry: its title, its status (in orange when it needs attention) and
// its date.
class RecoveryRowList : public QAbstractListModel {
public:
    // Starts above Qt::UserRole to stay clear of Qt's own roles. The delegate reads the last
    // three, the view's selection handler reads keyRole.
    enum Role { keyRole = Qt::UserRole + 1, statusRole, attentionRole, dateRole };

    // Everything is stored ready to draw. renderList() fills the fields by position, so their
    // order here must match its braces.
    struct Row {
        QString key;
        QString title;
        QString status;
        bool attention = false;
        QString date;
    };

    // The reset makes an attached view drop its current row and selection, which is why
    // renderList() selects the row again afterwards.
    void setRows(std::vector<Row> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    // Searches from the top and gives the first match, or -1 when no row has the key, for example
    // when the filter hides the selected entry.
    int rowOf(const QString& key) const {
        for (std::size_t index = 0; index < rows_.size(); ++index)
            if (rows_[index].key == key) return static_cast<int>(index);
        return -1;
    }

    // A valid parent is itself a row, and rows have no children; answering 0 there keeps the list
    // flat.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The row is checked against the present list, since an index made before a reset may
        // point past the end of a shorter one.
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
        const Row& row = rows_[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole: return row.title;
            // The status is only painted by the delegate, so it is added here for screen readers,
            // after the title and a comma.
            case Qt::AccessibleTextRole: return row.title + QStringLiteral(", ") + row.status;
            case keyRole: return row.key;
            case statusRole: return row.status;
            case attentionRole: return row.attention;
            case dateRole: return row.date;
            default: return {};
        }
    }

private:
    std::vector<Row> rows_;
};

namespace {

// Draws a row as three lines 4 pixels apart: the title in medium weight, the status in the caption
// font, the date in the smaller caption font.
class RecoveryRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int padding = 6;
    static constexpr int spacing = 4;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Must add up the same fonts and gaps that paint() uses. With line heights of 16, 12 and
        // 12 the row is 40 + 2 * 4 + 2 * 6 = 60 pixels high. The text plays no part, so every row
        // gets the same height, as the list's uniform item sizes require.
        const int height = QFontMetrics(titleFont()).height() + QFontMetrics(systemFont(captionSize)).height() +
                           QFontMetrics(systemFont(caption2Size)).height() + 2 * spacing + 2 * padding;
        return {option.rect.width(), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // With the text removed the style draws just the row's background, selection and focus;
        // otherwise the title would appear a second time under the lines drawn below.
        background.text.clear();
        QStyle* style = option.widget != nullptr ? option.widget->style() : nullptr;
        if (style != nullptr) style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // On a selected row all three lines take the highlight's text colour, and the orange for
        // attention is dropped too, because it could be unreadable on the highlight.
        const QColor secondary = selected ? primary : secondaryColor();
        const bool attention = index.data(RecoveryRowList::attentionRole).toBool();
        const QColor status = attention && !selected ? orangeColor() : secondary;

        painter->save();
        QRect area = option.rect.adjusted(padding + 2, padding, -padding, -padding);
        auto line = [&](const QString& content, const QFont& font, const QColor& color) {
            painter->setFont(font);
            painter->setPen(color);
            const int height = QFontMetrics(font).height();
            const QRect rect(area.left(), area.top(), area.width(), height);
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(font).elidedText(content, Qt::ElideMiddle, rect.width()));
            area.setTop(area.top() + height + spacing);
        };
        line(index.data(Qt::DisplayRole).toString(), titleFont(), primary);
        line(index.data(RecoveryRowList::statusRole).toString(), systemFont(captionSize), status);
        line(index.data(RecoveryRowList::dateRole).toString(), systemFont(caption2Size), secondary);
        painter->restore();
    }

private:
    static QFont titleFont() { return systemFont(13, QFont::Medium); }
};

}  // namespace

// ---- The view ----

RecoveryCenterView::RecoveryCenterView(std::shared_ptr<RecoveryCenterModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    title_ = makeLabel(localText("Skerro Recovery Center"), systemFont(titleSize, QFont::Bold),
                       palette().color(QPalette::WindowText));
    header->addWidget(title_);
    header->addStretch(1);
    refresh_ = makeButton(
        localized("Refresh"), std::nullopt, [this] { model_->reload(); }, this);
    openVault_ = makeButton(
        localized("Open VavoZorev"), std::nullopt, [this] { openVavoZorev(); }, this);
    header->addWidget(refresh_);
    header->addWidget(openVault_);
    layout->addLayout(header);

    auto* filters = new QHBoxLayout();
    // The tab index is the model's filter number: 0 for History, 1 for Interrupted, 2 for
    // VavoZorev. Reordering the tabs would change what a click selects, so the model has to
    // follow.
    filterControl_ = new QTabBar(this);
    filterControl_->hide();  // the segments below show it
    filterControl_->addTab(localText("History"));
    filterControl_->addTab(localText("Interrupted"));
    filterControl_->addTab(localText("VavoZorev"));
    segments_ = new ToolTabs(
        filterControl_, [this] { model_->setFilter(filterControl_->currentIndex()); }, this);
    filters->addWidget(segments_, 1);
    search_ = makeTextField("", localized("Search"), this);
    search_->setFixedWidth(220);
    search_->setAccessibleName(search_->placeholderText());
    // textChanged also fires when render() sets the text itself; the flag stops that from being
    // sent back to the model as a new query.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& query) {
        if (!rendering_) model_->setQuery(query.toStdString());
    });
    filters->addWidget(search_);
    layout->addLayout(filters);

    errorLine_ = makeLabel(QString(), systemFont(13), redColor(), this);
    errorLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLine_->setWordWrap(true);
    layout->addWidget(errorLine_);

    busyIndicator_ = new QProgressBar(this);
    // An empty range makes Qt show a moving bar without a percentage, as the amount of work is not
    // known.
    busyIndicator_->setRange(0, 0);
    busyIndicator_->setTextVisible(false);
    busyIndicator_->setFixedSize(120, 8);
    layout->addWidget(busyIndicator_);

    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    list_ = new QListView(split_);
    list_->setAccessibleName(localText("Operations"));
    rows_ = new RecoveryRowList();
    // setModel() does not take ownership, so the list is made the parent and deletes the rows with
    // itself. The delegate below gets the same parent for the same reason.
    rows_->setParent(list_);
    list_->setModel(rows_);
    list_->setItemDelegate(new RecoveryRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    list_->setMinimumWidth(260);
    // Has to come after setModel(), which gives the list a new selection model; an earlier
    // connection would listen to the old one. Changes made during render() are ignored, and so is
    // the invalid index that means no current row.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (rendering_ || !current.isValid()) return;
        model_->setSelection(current.data(RecoveryRowList::keyRole).toString().toStdString());
    });
    detailsScroll_ = new QScrollArea(split_);
    detailsScroll_->setWidgetResizable(true);
    detailsScroll_->setMinimumWidth(380);
    detailsScroll_->setFrameShape(QFrame::NoFrame);
    split_->addWidget(list_);
    split_->addWidget(detailsScroll_);
    // Extra width goes to the details pane; the list keeps its own width when the window grows.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({320, 600});
    layout->addWidget(split_, 1);

    footer_ =
        makeLabel(localText("VavoZorev is not a substitute for an independent backup. No interrupted operation is "
                            "automatically deleted."),
                  systemFont(captionSize), secondaryColor(), this);
    footer_->setWordWrap(true);
    layout->addWidget(footer_);

    // The callback holds a plain pointer to this view, so the destructor has to clear it.
    model_->onChange = [this] { render(); };
    // Also does the first render(), so every widget must exist by now.
    applyTheme();
}

RecoveryCenterView::~RecoveryCenterView() {
    // The model is shared and can outlive the view; a later change would otherwise call into a
    // deleted object.
    if (model_) model_->onChange = nullptr;
}

QWidget* RecoveryCenterView::details() const { return detailsScroll_->widget(); }

void RecoveryCenterView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every appearance shows the journal as it is now.
    if (!event->spontaneous()) model_->reload();
}

// Colours are stored in each widget's palette, so they have to be written again when the theme
// changes. The closing render() is part of this: the labels of the details pane get their colours
// only when they are built.
void RecoveryCenterView::applyTheme() {
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    setTextColor(this, chrome.text);
    setTextColor(title_, chrome.text);
    setTextColor(footer_, chrome.secondary);
    setTextColor(errorLine_, redColor());
    segments_->applyTheme();
    styleToolTable(list_);
    QPalette scrollPalette = detailsScroll_->palette();
    // The details content inherits this colour, and setWidget() turns on its background fill, so
    // the pane is painted in the theme's background.
    scrollPalette.setColor(QPalette::Window, chrome.background);
    detailsScroll_->setPalette(scrollPalette);
    detailsScroll_->viewport()->setAutoFillBackground(false);
    render();
}

void RecoveryCenterView::render() {
    // Set before any widget is touched and cleared after the last one, since the search field and
    // the list send their signals during these calls.
    rendering_ = true;
    refresh_->setEnabled(!model_->busy());
    // A filter number without a tab, such as -1 or 3, leaves the shown tab as it is.
    if (filterControl_->currentIndex() != model_->filter() && model_->filter() >= 0 &&
        model_->filter() < filterControl_->count())
        filterControl_->setCurrentIndex(model_->filter());
    // Set only when it differs, because setText() moves the cursor to the end; while the user
    // types in the middle of the query the texts are equal and the cursor stays.
    if (search_->text().toStdString() != model_->query()) search_->setText(qt(model_->query()));
    errorLine_->setText(qt(model_->error()));
    errorLine_->setVisible(!model_->error().empty());
    busyIndicator_->setVisible(model_->busy());
    renderList();
    renderDetails();
    rendering_ = false;
}

void RecoveryCenterView::renderList() {
    std::vector<RecoveryRowList::Row> rows;
    // Damaged journal files first: they stop every protected operation until they are dealt with.
    for (const RecoveryCenterModel::DamagedRecordFile& damaged : model_->filteredDamaged())
        rows.push_back({qt(RecoveryCenterModel::selectionKey(damaged)), qt(RecoveryCenterModel::rowTitle(damaged)),
                        localText("Invalid recovery record."), true, QString()});
    // These follow the damaged files: with two of those, the first record is row 2. A record asks
    // for attention for as long as it is not finished.
    for (const SafeCopyRecord& record : model_->filteredRecords())
        rows.push_back({qt(RecoveryCenterModel::selectionKey(record)), qt(RecoveryCenterModel::rowTitle(record)),
                        qt(RecoveryCenterModel::statusText(record)), !record.isFinished(),
                        qt(dateText(record.updated))});
    rows_->setRows(std::move(rows));
    // Looked up after setRows(), since the row number depends on the new list. If the selected key
    // is not among the rows, no row becomes current and the model's selection is left alone.
    const int selected = model_->selection() ? rows_->rowOf(qt(*model_->selection())) : -1;
    if (selected >= 0)
        list_->selectionModel()->setCurrentIndex(rows_->index(selected), QItemSelectionModel::ClearAndSelect);
}

void RecoveryCenterView::renderDetails() {
    QWidget* content = nullptr;
    // A selected record comes first, then a damaged file; with neither, a hint takes their place,
    // so the pane is never empty.
    if (std::optional<SafeCopyRecord> record = model_->selectedRecord()) {
        content = makeRecordDetails(*record);
    } else if (std::optional<RecoveryCenterModel::DamagedRecordFile> damaged = model_->selectedDamaged()) {
        content = makeDamagedDetails(*damaged);
    } else {
        content = new QWidget();
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(
            makeLabel(localText("Select an operation to see its details."), systemFont(13), secondaryColor()));
        layout->addStretch(1);
    }
    // A button of the old content may be the one whose click led here: it goes once its signal is over.
    if (QWidget* old = detailsScroll_->takeWidget()) {
        // Hidden at once because the deletion waits for the event loop. Taking the old content out
        // first also matters: setWidget() would delete whatever is still in place immediately.
        old->hide();
        old->deleteLater();
    }
    // From here the scroll area owns the content.
    detailsScroll_->setWidget(content);
}

namespace {

// One labelled field: the label in the caption font and secondary colour above the value in a
// monospaced body font, selectable.
QWidget* detailRow(const RecoveryCenterModel::DetailRow& row, const QColor& valueColor) {
    // Made without a parent; the page's layout gives it one when the field is added.
    auto* field = new QWidget();
    auto* layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(makeLabel(qt(row.label), systemFont(captionSize), secondaryColor()));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed font comes with a size of its own, so it is given that of the 13-point system font
    // to match the rest of the pane.
    mono.setPointSizeF(systemFont(13).pointSizeF());
    QLabel* value = makeLabel(qt(row.value), mono, valueColor);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    // Named after its field, so the value label can be found with findChild().
    value->setObjectName(qt(row.label));
    layout->addWidget(value);
    return field;
}

QPushButton* detailButton(const std::string& title, std::function<void()> action, bool enabled = true) {
    QPushButton* button = makeButton(title, std::nullopt, std::move(action));
    button->setEnabled(enabled);
    // Maximum makes the size hint the upper limit, so a button can't stretch across the pane.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// Buttons keep their own width, at the left; text fills the pane's width.
void addButton(QVBoxLayout* layout, QPushButton* button) { layout->addWidget(button, 0, Qt::AlignLeft); }

// Returns the page and hands its layout out through the reference, whatever the caller's pointer
// held before. The page owns the layout, so the caller only adds to it.
QWidget* detailsPage(QVBoxLayout*& layout) {
    auto* page = new QWidget();
    layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    return page;
}

}  // namespace

QWidget* RecoveryCenterView::makeRecordDetails(const SafeCopyRecord& record) {
    const QColor valueColor = ThemePalette::shared().chrome().text;
    QVBoxLayout* layout = nullptr;
    // Fills in layout, which must not be used before this call.
    QWidget* page = detailsPage(layout);
    layout->addWidget(
        makeLabel(qt(RecoveryCenterModel::statusText(record)), systemFont(headlineSize, QFont::DemiBold), valueColor));
    for (const RecoveryCenterModel::DetailRow& row : RecoveryCenterModel::detailRows(record))
        layout->addWidget(detailRow(row, valueColor));

    // Each action works on the record as it was when its button was pressed.
    const RecoveryCenterModel::Actions actions = model_->actions(record);
    if (actions.showsWarning) {
        QLabel* warning =
            makeLabel(localText("Interrupted operations are not replayed automatically. Review the actual "
                                "files before making changes."),
                      systemFont(13), orangeColor());
        warning->setWordWrap(true);
        layout->addWidget(warning);
        // The lambdas capture the record by value. The parameter refers to a local of
        // renderDetails() that is gone long before a button is pressed.
        addButton(layout, detailButton(
                              localized("Check and reconcile interruption…"), [this, record] { reconcile(record); },
                              actions.reconcileEnabled));
    }
    auto* revealRow = new QHBoxLayout();
    revealRow->addWidget(detailButton(localized("Reveal source"), [this, record] { revealSource(record); }));
    revealRow->addWidget(detailButton(localized("Reveal destination"), [this, record] { revealDestination(record); }));
    revealRow->addStretch(1);
    layout->addLayout(revealRow);
    // The path is copied into the lambda because actions ends with this method.
    for (const RecoveryCenterModel::RevealButton& button : actions.reveals)
        addButton(layout, detailButton(button.title, [this, path = button.path] { reveal(path); }));
    // The three backup buttons appear together, each with its own enabled state. That state is
    // worked out once per build and changes only when render() builds the pane again.
    if (actions.showsBackupActions) {
        addButton(layout, detailButton(
                              localized("Restore previous version…"), [this, record] { restore(record, true); },
                              actions.restoreInPlaceEnabled));
        addButton(layout, detailButton(
                              localized("Restore to another folder…"), [this, record] { restore(record, false); },
                              actions.restoreToFolderEnabled));
        addButton(layout, detailButton(
                              localized("Delete backup…"), [this, record] { deleteBackup(record); },
                              actions.deleteBackupEnabled));
    }
    addButton(layout, detailButton(localized("Export record…"), [this, record] { exportRecord(record); }));
    // Takes up the spare height, so the fields stay together at the top instead of spreading out.
    layout->addStretch(1);
    return page;
}

QWidget* RecoveryCenterView::makeDamagedDetails(const RecoveryCenterModel::DamagedRecordFile& damaged) {
    const QColor valueColor = ThemePalette::shared().chrome().text;
    QVBoxLayout* layout = nullptr;
    QWidget* page = detailsPage(layout);
    layout->addWidget(
        makeLabel(localText("Invalid recovery record."), systemFont(headlineSize, QFont::DemiBold), valueColor));
    for (const RecoveryCenterModel::DetailRow& row : RecoveryCenterModel::detailRows(damaged))
        layout->addWidget(detailRow(row, valueColor));
    QLabel* warning =
        makeLabel(localText("This journal file is not a valid recovery record. Protected file operations stay "
                            "blocked until it is repaired or moved out of the Journal folder."),
                  systemFont(13), orangeColor());
    warning->setWordWrap(true);
    layout->addWidget(warning);
    // A damaged file has no readable record to work on, so showing the file is the one action
    // offered here.
    addButton(layout, detailButton(localized("Reveal journal file"), [this, file = damaged.file] { reveal(file); }));
    layout->addStretch(1);
    return page;
}

// ---- Actions ----

void RecoveryCenterView::reconcile(const SafeCopyRecord& record) {
    // Nothing has reached the model up to this point, so a refusal leaves everything as it was.
    if (!confirmAlert(localized("Check interrupted operation?"),
                      localized("Only unambiguous states are reconciled. A verified quarantined source may be restored "
                                "without overwriting existing files."),
                      localized("Check"), false))
        return;
    model_->reconcile(record);
}

void RecoveryCenterView::restore(const SafeCopyRecord& record, bool inPlace) {
    fs::path targetFolder;
    if (inPlace) {
        // A file name on Linux can hold bytes that are not valid UTF-8, so the path is converted
        // before it is shown as text.
        if (!confirmAlert(localized("Restore previous version?"), sanitizedUTF8(record.destination.native()),
                          localized("Restore"), false))
            return;
        // The job takes a folder, not the item's path: for a destination of /data/report.txt this
        // is /data.
        targetFolder = record.destination.parent_path();
    } else {
        // The chooser opens beside the item, never in the program's working folder.
        std::error_code error;
        fs::path start = record.destination.parent_path();
        // The form with an error code reports a missing or unreadable folder as false instead of
        // throwing; the chooser then opens in the home folder.
        if (start.empty() || !fs::is_directory(start, error)) start = StandardPaths::home();
        std::optional<fs::path> chosen = chooseFolder(localized("Restore to another folder"), start);
        // Cancelling the chooser ends the restore before a job exists. In this branch choosing the
        // folder serves as the confirmation.
        if (!chosen) return;
        targetFolder = *chosen;
    }
    // The failure callback captures nothing, not even this view, so it still works if the window
    // is closed before the job ends.
    std::shared_ptr<QueueJob> job =
        model_->makeRestoreJob(record, targetFolder, [](const std::vector<TransferFailure>& failures) {
            showFailureSummary(failures, localized(RecoveryCenterModel::restoreTitle));
        });
    // The window stays usable while the job waits and runs in the transfer queue.
    TransferQueue::shared().enqueue(job);
    // The progress window and the queue share the same job.
    showProgressWindow(job, progressWindowDelay);
}

void RecoveryCenterView::deleteBackup(const SafeCopyRecord& record) {
    // The deletion can't be undone, so this question is the last point at which the backup can be
    // kept.
    if (!confirmAlert(localized("Delete backup?"), localized("This permanently removes the saved version."),
                      localized("Delete"), true))
        return;
    model_->deleteBackup(record);
}

void RecoveryCenterView::exportRecord(const SafeCopyRecord& record) {
    // Asked before the file dialog, so the user knows about the paths in the record before picking
    // a place for it.
    if (!confirmAlert(localized("Export recovery record?"), localized("The record contains full file paths."),
                      localized("Export"), false))
        return;
    QFileDialog dialog(this, localText("Export record…"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, as a new export needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.selectFile(qt(RecoveryCenterModel::exportFileName(record)));
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return;
    // The name goes to the file system's own encoding, and the path is built from exactly those
    // bytes, so names outside ASCII arrive unchanged.
    const QByteArray bytes = QFile::encodeName(chosen.first());
    const fs::path target(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // This runs inside a button's signal, and an exception must not travel through Qt's event
    // loop; a failed write becomes an alert instead.
    try {
        RecoveryCenterModel::writeExport(record, target);
    } catch (const std::exception& error) {
        showAlert(localized("The operation could not be completed."), errorDescription(error), AlertStyle::warning);
    }
}

// Uses the path as the record states it; whether the item is still there is not tested here.
void RecoveryCenterView::revealSource(const SafeCopyRecord& record) { reveal(record.source); }

void RecoveryCenterView::revealDestination(const SafeCopyRecord& record) { reveal(record.destination); }

// The source, destination, backup and journal file buttons all end here.
void RecoveryCenterView::reveal(const fs::path& path) { Workspace::reveal(path); }

void RecoveryCenterView::openVavoZorev() { Workspace::open(model_->vaultFolder()); }

}  // namespace skerro
