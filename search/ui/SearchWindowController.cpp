/*
 * Turns a form of search fields into a SearchCriteria, runs it as a SearchRun in the background
 * and shows the hits in a table while they arrive. A described request takes a detour: the
 * SmartSearchDriver reads it, its result fills the same fields, and the search then starts from
 * them as if typed. Run events hop to the main thread and carry a token that must equal
 * searchToken_, so raising that number silences an old run. The hits live in SearchResultsModel,
 * and previewing, going to a file and filling a panel read them from there by row number. On a
 * server, previews are first copied to local staging folders, which the window deletes when it is
 * released.
 */
#include "search/ui/SearchWindowController.h"

#include <set>

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFileIconProvider>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "engine/BackgroundJob.h"
#include "platform/BytePreservingEdit.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Feedback.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "platform/ui/Preview.h"
#include "platform/ui/PreviewPanel.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Workspace.h"
#include "search/ParseByteSize.h"
#include "search/SearchEngine.h"
#include "search/SearchRun.h"
#include "search/SearchWindowState.h"
#include "search/SmartSearchDriver.h"
#include "search/SpotlightSearch.h"
#include "settings/Formatters.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

// The files one search window previews, handed to the shared previewer; it lets the previewer go when
// it goes, so the previewer never asks a list that no longer exists.
struct PreviewFileList final : PreviewPanelController {
    // The previewer's indexes count into this list, so whoever replaces it must call reloadData()
    // on the panel afterwards, as preview_.show does.
    std::vector<std::filesystem::path> files;

    // Asking exists() first keeps the destructor from reaching for shared() when there is no
    // panel. The comparison leaves the panel alone if another window has put its own list there
    // since.
    ~PreviewFileList() override {
        if (PreviewPanel::exists() && PreviewPanel::shared().controller() == this)
            PreviewPanel::shared().setController(nullptr);
    }
    int numberOfPreviewItems() const override { return static_cast<int>(files.size()); }
    // at() throws std::out_of_range for an index outside the list, a negative one included, since
    // the cast turns it into a huge number.
    std::filesystem::path previewItem(int index) const override { return files.at(static_cast<std::size_t>(index)); }
};

namespace fs = std::filesystem;

namespace {

// The status of an index run that hands its folders to a direct scan.
std::string noIndexText() { return localized("No file index covers these folders – scanning them directly…"); }

// noIndex leaves the switch and shares its text with the return below it, which also gives the
// function a value on the path the compiler cannot rule out.
std::string fallbackText(SearchRun::Fallback reason) {
    switch (reason) {
        case SearchRun::Fallback::notInIndex:
            return localized("Not in the file index – scanning the folders directly…");
        case SearchRun::Fallback::indexNotRunning:
            return localized("The file index is not running – scanning the folders directly…");
        case SearchRun::Fallback::noIndex: break;
    }
    return noIndexText();
}

// The order is shared by the titles in headerData(), the widths in buildUI() and the cases in
// cellText(). A new column goes before columnTotal, which serves as the count, and needs an entry
// in those three places. matchColumn has no case of its own in cellText(); it is the default
// there.
enum Column { nameColumn, folderColumn, sizeColumn, dateColumn, matchColumn, columnTotal };

// Start of the picked day in the local calendar.
Date startOfDay(const QDate& day) {
    // QDateTime reads the midnight as local time, so the result moves with the time zone: two
    // hours ahead of UTC, the picked day starts at 22:00 UTC of the day before.
    return dateFromSecondsSince1970(static_cast<double>(QDateTime(day, QTime(0, 0)).toSecsSinceEpoch()));
}

// Plain text keeps a folder name or message that contains angle brackets from being read as rich
// text. The paler colour is not set here but by applyTheme(), which has its own list of the labels
// concerned.
QLabel* secondaryLabel(double points) {
    auto* label = new QLabel;
    label->setFont(systemFont(points));
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The hits as table rows, in the order they arrived; icons and texts are made when a row is shown.
class SearchResultsModel final : public QAbstractTableModel {
public:
    // The remote flag picks how folders are worded and where icons come from. The provider is
    // shared with the window, so it stays alive as long as the model may paint.
    SearchResultsModel(std::shared_ptr<FileProvider> provider, bool remote, QObject* parent)
        : QAbstractTableModel(parent), provider_(std::move(provider)), remote_(remote) {}

    // A reference into the live list: append() and clear() change what it shows, so take copies of
    // items that have to outlast the current call.
    const std::vector<SearchHit>& hits() const { return hits_; }

    // beginInsertRows() wants the first and the last new row, both inclusive: with 10 rows present
    // and 3 new hits that is 10 and 12. An empty batch would make the last row smaller than the
    // first, hence the early return.
    void append(std::vector<SearchHit> hits) {
        if (hits.empty()) return;
        const int first = static_cast<int>(hits_.size());
        beginInsertRows({}, first, first + static_cast<int>(hits.size()) - 1);
        for (SearchHit& hit : hits) hits_.push_back(std::move(hit));
        endInsertRows();
    }
    // A model reset also empties the table's selection and current index, so no row number of the
    // previous search outlives its hits.
    void clear() {
        beginResetModel();
        hits_.clear();
        endResetModel();
    }

    // A valid parent means a cell is asked for its children; a flat table has to answer 0 there,
    // or the cells would appear to contain the table again.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(hits_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : columnCount_; }

    // Row headers and the other roles get an empty value, which leaves them to the view's
    // defaults.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const titles[] = {"Name", "Folder", "Size", "Date", translatable("Match")};
        return section >= 0 && section < columnCount_ ? localText(titles[section]) : QVariant();
    }

    // Called by the view for visible cells, so the texts and icons are made anew at each request
    // and must stay cheap. The row check covers an index that is older than the last clear().
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(hits_.size())) return {};
        const SearchHit& hit = hits_[static_cast<std::size_t>(index.row())];
        const FileItem& item = hit.item;
        switch (role) {
            case Qt::DisplayRole:
            // The tooltip repeats the cell's text because the table cuts long texts in the middle,
            // and the full path can then be read by pointing at it.
            case Qt::ToolTipRole: return cellText(hit, index.column());
            case Qt::DecorationRole: return index.column() == nameColumn ? QVariant(icon(item)) : QVariant();
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(Qt::AlignVCenter |
                                           (index.column() == sizeColumn ? Qt::AlignRight : Qt::AlignLeft));
            case Qt::ForegroundRole:
                if (index.column() == folderColumn) {
                    // The theme's list text, partly transparent.
                    QColor colour = ThemePalette::shared().text;
                    // The same 0.55 that applyTheme() gives the secondary labels. The palette is
                    // read at each request, so a new theme shows with the next repaint.
                    colour.setAlphaF(0.55);
                    return colour;
                }
                return {};
            default: return {};
        }
    }

private:
    static constexpr int columnCount_ = columnTotal;

    QString cellText(const SearchHit& hit, int column) const {
        const FileItem& item = hit.item;
        switch (column) {
            case nameColumn: return sanitizedQt(item.name);
            case folderColumn: {
                // The folder column leaves out the file's own name, which the first column already
                // shows.
                const fs::path folder = item.url.parent_path();
                return sanitizedQt(remote_ ? provider_->displayPath(folder) : folder.string());
            }
            case sizeColumn:
                // A folder shows a mark in place of a number, whatever item.size holds for it.
                return item.isDirectory ? QStringLiteral("<DIR>") : sanitizedQt(formatSizeCompact(item.size));
            case dateColumn: return item.modified ? sanitizedQt(listDateFormatter().string(*item.modified)) : QString();
            // The match column: the excerpt the hit carries, or an empty cell when it has none.
            default: return hit.excerpt ? sanitizedQt(*hit.excerpt) : QString();
        }
    }

    // A server's hits take the icon of their kind from the name, never from the server.
    QIcon icon(const FileItem& item) const {
        // For a local hit the real file is asked, by its path; what follows works from the name
        // alone.
        if (!remote_) return Workspace::icon(item.url);
        // One icon provider serves all the rows and is made when the first remote icon is needed.
        static const QFileIconProvider icons;
        if (item.isDirectory) return icons.icon(QFileIconProvider::Folder);
        const std::string extension = item.fileExtension();
        // A name without an extension, an extension of no known type and a type without an icon
        // all end at the plain file icon below.
        if (!extension.empty())
            if (std::optional<Workspace::ContentType> type = Workspace::contentType(extension);
                type && !type->icon.isNull())
                return type->icon;
        return icons.icon(QFileIconProvider::File);
    }

    std::shared_ptr<FileProvider> provider_;
    bool remote_;
    // Table row n is hits_[n]. New hits go to the end, so row numbers held by the selection stay
    // right while a search is still delivering.
    std::vector<SearchHit> hits_;
};

// A plain Space goes to onSpace and is accepted, so it does not also act as the table's own
// selection key. Without a callback, or with another key, QTableView handles the event as usual.
void QuickLookTableView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && PreviewWindow::isPlainSpace(event->key(), event->modifiers()) && onSpace) {
        onSpace();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// The provider must not be null, as it is asked at once whether it is local. The window is not yet
// owned by a shared_ptr in here, so nothing called from the constructor may use weakSelf(); that
// is why buildUI() guards its callbacks with QPointer.
SearchWindowController::SearchWindowController(const fs::path& root, std::shared_ptr<FileProvider> provider,
                                               std::weak_ptr<SearchWindowHost> host)
    : ToolWindowController(localText("Find Files…"), QSize(980, 780)),
      host_(std::move(host)),
      provider_(std::move(provider)),
      remoteRoot_(root),
      remote_(!provider_->isLocal()) {
    // Has to come first: the lines below write into rootField_, and applyRemoteMode() changes
    // widgets that are made here.
    buildUI();
    if (remote_) {
        rootField_->setText(sanitizedQt(provider_->displayPath(root)));
        applyRemoteMode();
    } else {
        // The path as its bytes would read; a name that is not UTF-8 is read back byte for byte where
        // the user left it alone.
        initialRoot_ = root.string();
        rootField_->setText(sanitizedQt(BytePreservingEdit::displayed(initialRoot_)));
    }

    // The shared floating previewer, fed with this window's previewed files.
    auto files = std::make_shared<PreviewFileList>();
    // The three closures share one list, which therefore lives as long as preview_ holds them;
    // when the last is dropped, the list's destructor lets go of the panel.
    preview_.show = [files](const std::vector<fs::path>& paths, std::size_t index) {
        if (paths.empty()) return;
        files->files = paths;
        PreviewPanel& panel = PreviewPanel::shared();
        // Takes the panel over from whichever search window used it last; that window's isVisible
        // then answers false.
        panel.setController(files.get());
        panel.reloadData();
        // The index is held inside the list: with 3 files, an index of 5 shows file 2. The empty
        // check above matters here too, as size() - 1 would wrap around to a huge number for 0
        // files.
        panel.present(static_cast<int>(std::min(index, paths.size() - 1)));
    };
    // Closes the panel only while it shows this window's files, so a preview opened by another
    // window stays up.
    preview_.hide = [files] {
        if (PreviewPanel::exists() && PreviewPanel::shared().controller() == files.get())
            PreviewPanel::shared().closePanel();
    };
    // Means visible with this window's list. toggleQuickLook() relies on it: if the panel shows
    // another window's files, the first Space takes it over instead of closing it.
    preview_.isVisible = [files] {
        return PreviewPanel::exists() && PreviewPanel::shared().controller() == files.get() &&
               PreviewPanel::shared().isVisible();
    };
}

// Background work outlives the window, so it is told to stop. A server preview still under way
// delivers its copies even then, and its callback deletes them because it can no longer lock the
// window.
SearchWindowController::~SearchWindowController() {
    if (run_) run_->cancel();
    if (previewLoading_) previewLoading_->cancel();
}

// shared_from_this() throws std::bad_weak_ptr unless a shared_ptr owns the window, so a search or
// a server preview can start only after the window has been put into one.
std::weak_ptr<SearchWindowController> SearchWindowController::weakSelf() {
    return std::static_pointer_cast<SearchWindowController>(shared_from_this());
}

// The model's own list, not a copy; it grows as events come in and empties in clearResults().
const std::vector<SearchHit>& SearchWindowController::results() const { return model_->hits(); }

// The smart card is built first because it creates driver_ and smartField_, which the focus choice
// and updateButtons() at the end depend on. Widgets are made without a parent and get one when
// their layout is installed on content.
void SearchWindowController::buildUI() {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(14);
    stack->addWidget(buildSmartCard());

    // The stretch at the end takes up the spare width, so the widgets keep to the left instead of
    // being spread over the row.
    auto row = [](std::initializer_list<QWidget*> widgets) {
        auto* box = new QWidget;
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        for (QWidget* widget : widgets) layout->addWidget(widget);
        layout->addStretch(1);
        return box;
    };
    // The title is passed untranslated, since localText() is applied in here.
    auto check = [](const std::string& title, bool on) {
        auto* box = new QCheckBox(localText(title));
        box->setChecked(on);
        return box;
    };

    rootField_ = makeTextField("", "");
    rootField_->setMinimumWidth(520);
    browseButton_ = makeButton(localized("Choose…"), std::nullopt, [this] { browse(); });
    // The same "*" that resetForm() puts back.
    nameField_ = makeTextField("*", "*.pdf;*.docx | *.tmp");
    nameField_->setMinimumWidth(420);
    nameRegex_ = check("Regular expression", false);
    keywordField_ = makeTextField("", localized("e.g. invoice, contract – one of them is enough"));
    keywordField_->setMinimumWidth(420);
    keywordHint_ = secondaryLabel(11);
    keywordHint_->setText(localText("in name or content"));
    contentField_ = makeTextField("", localized("Text to find inside files"));
    contentField_->setMinimumWidth(360);
    contentCase_ = check("Case sensitive", false);
    contentRegex_ = check("Regular expression", false);
    minSize_ = makeTextField("", localized("e.g. 10 MB"));
    minSize_->setFixedWidth(100);
    maxSize_ = makeTextField("", localized("e.g. 2 GB"));
    maxSize_->setFixedWidth(100);
    afterBox_ = check(translatable("Modified after"), false);
    beforeBox_ = check(translatable("Modified before"), false);
    // The loop goes over the addresses of the two members, so that each picker is made and stored
    // in its field in one go.
    for (QDateEdit** picker : {&afterPicker_, &beforePicker_}) {
        *picker = new QDateEdit(QDate::currentDate());
        (*picker)->setCalendarPopup(true);
    }
    // These starting states are written out a second time in resetForm(); change both together, or
    // Reset will give a form that differs from a fresh window.
    subfolders_ = check(translatable("Search subfolders"), true);
    hidden_ = check("Include hidden files", false);
    foldersToo_ = check(translatable("Find folders too"), false);
    useIndex_ = check(translatable("Use file index"), true);
    useIndex_->setToolTip(
        localText("Fast search in the file index. Also finds text inside PDF and Office files. Turn off "
                  "to scan folders directly (hidden files, external drives)."));
    auto* minLabel = new QLabel(localText("min"));
    auto* maxLabel = new QLabel(localText("max"));
    // Fields that share a row are told apart by their own names.
    minSize_->setAccessibleName(localText("Minimum size"));
    maxSize_->setAccessibleName(localText("Maximum size"));
    minLabel->setBuddy(minSize_);
    maxLabel->setBuddy(maxSize_);
    afterPicker_->setAccessibleName(localText("Modified after"));
    beforePicker_->setAccessibleName(localText("Modified before"));

    stack->addWidget(makeFormGrid({
        {localized("Search in:"), row({rootField_, browseButton_})},
        {localized("File name:"), row({nameField_, nameRegex_})},
        {localized("Keywords:"), row({keywordField_, keywordHint_})},
        {localized("Containing text:"), row({contentField_, contentCase_, contentRegex_})},
        {localized("Size:"), row({minLabel, minSize_, maxLabel, maxSize_})},
        {localized("Date:"), row({afterBox_, afterPicker_, beforeBox_, beforePicker_})},
        {localized("Options:"), row({subfolders_, hidden_, foldersToo_})},
        {"", row({useIndex_})},
    }));

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    startButton_ = makeButton(localized("Start Search"), "magnifyingglass", [this] { toggleSearch(); });
    startButton_->setDefault(true);
    stopButton_ = makeButton(localized("Stop"), "stop.fill", [this] { stopAll(); });
    stopButton_->setToolTip(localText("Stops the running search or interpretation (Ctrl+.)"));
    resetButton_ = makeButton(localized("Reset"), "arrow.counterclockwise", [this] { resetAll(); });
    status_ = secondaryLabel(12);
    status_->setMinimumWidth(40);
    // Ignoring the text's own width lets a long status be cut off instead of forcing the window
    // wider. The folder line below the progress bar is treated the same way.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* quickLook = makeButton(localized("Quick Look"), "eye", [this] { toggleQuickLook(); });
    quickLook->setToolTip(localText("Preview the selected files (Space)"));
    auto* goTo = makeButton(localized("Go to File"), std::nullopt, [this] { goToFile(); });
    auto* feed = makeButton(localized("Show Results in Panel"), std::nullopt, [this] { feedToPanel(); });
    for (QWidget* widget : std::initializer_list<QWidget*>{startButton_, stopButton_, resetButton_})
        actions->addWidget(widget);
    actions->addWidget(status_, 1);
    actions->addWidget(quickLook);
    actions->addWidget(goTo);
    actions->addWidget(feed);
    stack->addLayout(actions);

    progressBar_ = new QProgressBar;
    // The bar counts in thousandths: a fraction of 0.25 is the value 250. Where the range is set
    // to 0 and 0 instead, Qt shows a busy bar without a position.
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setMaximumHeight(8);
    percentLabel_ = secondaryLabel(11);
    // A fixed width keeps the bar from changing its length as the percentage gains digits.
    percentLabel_->setFixedWidth(44);
    percentLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    folderLabel_ = secondaryLabel(11);
    folderLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    progressRow_ = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(3);
    auto* barRow = new QHBoxLayout;
    barRow->setSpacing(8);
    barRow->addWidget(progressBar_, 1);
    barRow->addWidget(percentLabel_);
    progressLayout->addLayout(barRow);
    progressLayout->addWidget(folderLabel_);
    progressRow_->hide();
    stack->addWidget(progressRow_);

    // content is the parent because a view does not own its model; the model goes when the
    // window's content goes.
    model_ = new SearchResultsModel(provider_, remote_, content);
    table_ = new QuickLookTableView;
    table_->setAccessibleName(localText("Search results"));
    table_->setModel(model_);
    // In the order of Column. The last section is stretched below, so its 200 is a starting width
    // and not a fixed one.
    const int widths[] = {240, 360, 90, 130, 200};
    // The widths can be set only after setModel(), as the header has no sections before that.
    for (int column = 0; column < columnTotal; ++column) table_->setColumnWidth(column, widths[column]);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    // Cutting in the middle keeps both the start of a path and its last folder readable, and the
    // file extension of a long name.
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setWordWrap(false);
    table_->setMinimumHeight(240);
    table_->onSpace = [self = QPointer<SearchWindowController>(this)] {
        if (self) self->toggleQuickLook();
    };
    // The double click has already made its row the current one, which is the row goToFile() goes
    // by.
    QObject::connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { goToFile(); });
    // setModel() creates the selection model, so this has to follow it. Setting another model
    // later would bring a new selection model without this connection.
    QObject::connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { previewSelectionChanged(); });
    stack->addWidget(table_, 1);

    // A key that a child does not accept travels up to content, which is how Return in a form
    // field reaches eventFilter(). By then the watched object is content, so smartField_ has a
    // filter of its own to be told apart.
    content->installEventFilter(this);
    installRootView(content);
    auto* stop = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), window());
    stop->setContext(Qt::WindowShortcut);
    QObject::connect(stop, &QShortcut::activated, this, [this] { stopAll(); });
    // A disabled field cannot take the focus, so the name field gets it when descriptions cannot
    // be interpreted.
    if (driver_->unavailableReason())
        nameField_->setFocus();
    else
        smartField_->setFocus();
    // Last, because it touches buttons from the whole window.
    updateButtons();
}

// Creates the driver, then the widgets, then the callbacks that link them. A request runs from
// interpretSmart() to the driver and comes back through onStateChanged, onHint and onResult.
QWidget* SearchWindowController::buildSmartCard() {
    driver_ = std::make_shared<SmartSearchDriver>(SmartSearchDriver::Environment::standard());
    auto* card = new QFrame;
    card->setObjectName("smartSearchCard");
    card->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(14, 12, 14, 12);
    rows->setSpacing(8);

    smartField_ =
        makeTextField("", localized("Describe what you are looking for, e.g. PDF invoices from last year over 1 MB"));
    smartField_->setFont(systemFont(15));
    smartField_->setAccessibleName(localText("Describe your search"));
    smartField_->installEventFilter(this);
    smartSpinner_ = new QProgressBar;
    // Minimum and maximum of 0 make this a busy indicator, with no progress to report.
    smartSpinner_->setRange(0, 0);
    smartSpinner_->setTextVisible(false);
    smartSpinner_->setFixedSize(40, 8);
    smartSpinner_->hide();
    smartButton_ = makeButton(localized("Apply"), "sparkles", [this] { interpretSmart(); });
    smartButton_->setToolTip(
        localText("Fills in the search fields from your description. Runs entirely on this computer."));
    auto* first = new QHBoxLayout;
    first->setSpacing(10);
    first->addWidget(smartField_, 1);
    first->addWidget(smartSpinner_);
    first->addWidget(smartButton_);
    rows->addLayout(first);

    chipLabel_ = new QLabel;
    // The chip shows a summary of what the user typed, so it must not be taken for markup.
    chipLabel_->setTextFormat(Qt::PlainText);
    chipLabel_->setFont(systemFont(12, QFont::Medium));
    chipLabel_->setContentsMargins(10, 3, 10, 3);
    chipLabel_->hide();
    smartHint_ = secondaryLabel(12);
    smartHint_->setWordWrap(true);
    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    second->addWidget(chipLabel_);
    second->addWidget(smartHint_, 1);
    rows->addLayout(second);

    // Here the field and the button are switched off once; updateButtons() asks for the reason
    // again, so that the button does not come back on with the next change of state.
    if (const std::optional<std::string>& reason = driver_->unavailableReason()) {
        smartField_->setEnabled(false);
        smartButton_->setEnabled(false);
        smartHint_->setText(sanitizedQt(*reason));
    } else {
        smartHint_->setText(sanitizedQt(SmartSearchDriver::readyHint()));
    }

    // The driver holds none of the window: its callbacks reach the window only while it exists.
    QPointer<SearchWindowController> self(this);
    // Runs when an interpretation begins and when it ends. Stopping the search comes before
    // updateButtons(), so the buttons are set for the new state, and the old chip is hidden as it
    // described the previous request.
    driver_->onStateChanged = [self] {
        if (!self) return;
        const bool interpreting = self->driver_->interpreting();
        // A new interpretation first ends the search that runs.
        if (interpreting && self->isSearching()) self->stopSearch();
        self->smartSpinner_->setVisible(interpreting);
        if (interpreting) self->chipLabel_->hide();
        self->updateButtons();
    };
    driver_->onHint = [self](const std::string& hint) {
        if (self) self->smartHint_->setText(sanitizedQt(hint));
    };
    driver_->onResult = [self](const SmartSearch::Result& result) {
        if (!self) return;
        // applySmartResult() leaves several boxes as they are, such as the ones for hidden files
        // and subfolders. Without this reset, choices from an earlier search would silently narrow
        // or widen the described one.
        self->resetForm();
        self->applySmartResult(result);
        // A request nothing was read in leaves the form empty for the user rather than listing everything.
        if (result.understood)
            self->startSearchAfterInterpretation(0);
        else
            self->updateButtons();
    };
    return card;
}

bool SearchWindowController::isInterpreting() const { return driver_ && driver_->interpreting(); }

// The outcome does not come back from this call but through the driver's callbacks set in
// buildSmartCard().
void SearchWindowController::interpretSmart() { driver_->start(smartField_->text().toStdString()); }

// Expects a form just put through resetForm(). Values go in as texts and ticks rather than
// straight into a SearchCriteria, so the user can see and correct them, and makeCriteria() reads
// them like typed ones.
void SearchWindowController::applySmartResult(const SmartSearch::Result& result) {
    nameField_->setText(sanitizedQt(result.namePattern));
    nameRegex_->setChecked(false);
    std::string keywords;
    // Joins the keywords with a comma and a space: "invoice" and "contract" become "invoice,
    // contract". The separator is left out before the first.
    for (const std::string& keyword : result.keywords) keywords += (keywords.empty() ? "" : ", ") + keyword;
    keywordField_->setText(sanitizedQt(keywords));
    // A server's files are never read for content; the chip still tells what was asked.
    if (!remote_) contentField_->setText(sanitizedQt(result.contentText));
    // A missing limit gives an empty field and a negative one counts as 0. The text has to be one
    // that parseByteSize() can read, because makeCriteria() parses it again.
    const auto sizeText = [](const std::optional<std::int64_t>& size) {
        return size ? sanitizedQt(byteCountFormatter().exactString(std::max<std::int64_t>(*size, 0))) : QString();
    };
    minSize_->setText(sizeText(result.minSize));
    maxSize_->setText(sizeText(result.maxSize));
    // The picker holds a day, so the time of day is dropped; which day it is follows from the
    // local time zone.
    const auto day = [](Date date) {
        return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(secondsSince1970(date))).date();
    };
    // The tick decides whether a date counts. With no date in the result the picker keeps its day,
    // but makeCriteria() passes over it.
    afterBox_->setChecked(result.modifiedFrom.has_value());
    if (result.modifiedFrom) afterPicker_->setDate(day(*result.modifiedFrom));
    beforeBox_->setChecked(result.modifiedTo.has_value());
    if (result.modifiedTo) beforePicker_->setDate(day(*result.modifiedTo));
    foldersToo_->setChecked(result.includeFolders);
    const QString chip = result.summary.empty() ? localText("All files") : sanitizedQt(result.summary);
    chipLabel_->setText(chip);
    chipLabel_->setToolTip(chip);
    chipLabel_->show();
}

// Starts at once when no search is running, otherwise looks again every 0.1 seconds. Attempts 0 to
// 49 each schedule another look, so after 50 waits, about 5 seconds, attempt 50 gives up and just
// sets the buttons.
void SearchWindowController::startSearchAfterInterpretation(int attempt) {
    if (!isSearching()) {
        updateButtons();
        toggleSearch();
        return;
    }
    if (attempt > 49) {
        updateButtons();
        return;
    }
    // Holds the window weakly, so a pending look neither keeps a closed window alive nor calls
    // into one that is gone.
    Dispatch::main().asyncAfter(0.1, [self = weakSelf(), attempt] {
        if (auto window = self.lock()) window->startSearchAfterInterpretation(attempt + 1);
    });
}

// Installed on content and on smartField_. Returning true consumes the key, so one Return in the
// request field is not seen a second time by content as an order to search.
bool SearchWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        // Ctrl+. also when the window's shortcut is not reached (a child passed the key on).
        if (key == Qt::Key_Period && press->modifiers().testFlag(Qt::ControlModifier)) {
            stopAll();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return in the request field interprets it; anywhere else it starts the search.
            if (watched == smartField_)
                interpretSmart();
            else
                toggleSearch();
            return true;
        }
    }
    return ToolWindowController::eventFilter(watched, event);
}

// Needs the widgets from buildUI(). The folder field becomes mere display, as makeCriteria() takes
// the root of a remote search from remoteRoot_. The index box is switched off here, and
// resetForm() takes care not to tick it again.
void SearchWindowController::applyRemoteMode() {
    rootField_->setReadOnly(true);
    rootField_->setToolTip(localText("Searching on the server of the active panel."));
    browseButton_->setEnabled(false);
    useIndex_->setChecked(false);
    useIndex_->setEnabled(false);
    contentField_->setEnabled(false);
    contentCase_->setEnabled(false);
    contentRegex_->setEnabled(false);
    contentField_->setPlaceholderText(localText("Content search is only available for local files"));
    keywordHint_->setText(localText("in the name"));
}

// To be called after each change to the running search or interpretation, since nothing else keeps
// the buttons in step. Start and Reset are enabled exactly when Stop is not.
void SearchWindowController::updateButtons() {
    const bool interpreting = isInterpreting();
    const bool idle = !isSearching() && !interpreting;
    startButton_->setEnabled(idle);
    resetButton_->setEnabled(idle);
    stopButton_->setEnabled(!idle);
    // Apply stays enabled during a search, because a new interpretation stops that search itself.
    if (smartButton_) smartButton_->setEnabled(!interpreting && !driver_->unavailableReason());
}

// Either part may be idle: stopSearch() returns by itself when nothing runs, and the driver is
// asked before it is told to finish.
void SearchWindowController::stopAll() {
    stopSearch();
    if (isInterpreting()) driver_->finish(localized("Interpretation stopped."));
}

// Shows the end at once instead of waiting for the run to report it. The hits found so far stay in
// the table.
void SearchWindowController::stopSearch() {
    if (!isSearching()) return;
    SearchRun::Outcome stopped;
    // The run is asked before it is cancelled and before finishSearch() lets go of run_.
    stopped.indexRun = run_->asksIndex();
    // An index run has no count of scanned entries to report; a scan uses the last count
    // showProgress() stored.
    stopped.checked = stopped.indexRun ? 0 : lastScanned_;
    stopped.indexCutAt = stopped.indexRun ? run_->indexCutAt() : std::nullopt;
    run_->cancel();
    // finishSearch() accepts only the current token, so the token is raised after it. With token
    // 7, the call passes with 7 and the number becomes 8; events of run 7 still waiting in the
    // queue, its own finished event among them, are then ignored.
    finishSearch(searchToken_, stopped);
    ++searchToken_;
}

// Unlike the reset before a described search, this also clears the request and its chip. It does
// nothing while work is running, even if called by something other than the disabled button.
void SearchWindowController::resetAll() {
    if (isSearching() || isInterpreting()) return;
    resetForm();
    clearResults();
    smartField_->clear();
    chipLabel_->hide();
    chipLabel_->clear();
}

// Leaves the search folder, the request field and the results alone, which is what lets onResult
// call it without losing the request.
void SearchWindowController::resetForm() {
    nameField_->setText("*");
    for (QLineEdit* field : {keywordField_, contentField_, minSize_, maxSize_}) field->clear();
    for (QCheckBox* box : {nameRegex_, contentCase_, contentRegex_, hidden_, foldersToo_, afterBox_, beforeBox_})
        box->setChecked(false);
    subfolders_->setChecked(true);
    // Ticked for local folders only, which keeps what applyRemoteMode() set up.
    useIndex_->setChecked(!remote_);
    afterPicker_->setDate(QDate::currentDate());
    beforePicker_->setDate(QDate::currentDate());
}

// Also wipes the status and hides the progress row, so toggleSearch() has to call it before it
// sets its own texts.
void SearchWindowController::clearResults() {
    model_->clear();
    status_->clear();
    progressRow_->hide();
}

void SearchWindowController::browse() {
    const fs::path current(BytePreservingEdit::restored(initialRoot_, rootField_->text().toStdString()));
    std::optional<fs::path> chosen = chooseFolder(localized("Search in:"), current);
    // A cancelled dialog leaves both the path and the field unchanged.
    if (!chosen) return;
    // The exact bytes and the text shown are replaced together, because restored() needs the pair
    // to get the path back from the field.
    initialRoot_ = chosen->string();
    rootField_->setText(sanitizedQt(BytePreservingEdit::displayed(initialRoot_)));
}

// Takes a snapshot of the form; edits made while a search runs have no effect on it. The values
// are read from the widgets on the main thread, before the run begins.
SearchCriteria SearchWindowController::makeCriteria() const {
    SearchCriteria criteria;
    if (remote_) {
        criteria.roots = {remoteRoot_};
    } else {
        // remoteRoot_ holds the opening folder in a local window as well and is passed along with
        // the field's path.
        criteria.roots = SearchWindowState::roots(
            BytePreservingEdit::restored(initialRoot_, rootField_->text().toStdString()), remoteRoot_);
    }
    criteria.namePattern = nameField_->text().toStdString();
    criteria.nameMode = nameRegex_->isChecked() ? SearchCriteria::NameMode::regex : SearchCriteria::NameMode::wildcard;
    criteria.keywords = SearchWindowState::keywords(keywordField_->text().toStdString());
    // A server's files are never read for content: a text put there (by a described search) would
    // silently find nothing.
    if (!remote_) criteria.contentText = contentField_->text().toStdString();
    criteria.contentCaseSensitive = contentCase_->isChecked();
    criteria.contentRegex = contentRegex_->isChecked();
    criteria.recursive = subfolders_->isChecked();
    criteria.includeHidden = hidden_->isChecked();
    criteria.includeFolders = foldersToo_->isChecked();
    criteria.minSize = parseByteSize(minSize_->text().toStdString());
    criteria.maxSize = parseByteSize(maxSize_->text().toStdString());
    // A picker without its tick sets no limit, even though it still shows a day.
    if (afterBox_->isChecked()) criteria.modifiedAfter = startOfDay(afterPicker_->date());
    // The limit is the picked day's start plus 86,400 seconds, which on a 24-hour day is the next
    // midnight. A file changed at 15:00 on the picked day therefore still lies before it.
    if (beforeBox_->isChecked())
        criteria.modifiedBefore =
            dateFromSecondsSince1970(secondsSince1970(startOfDay(beforePicker_->date())) + 86'400);
    return criteria;
}

// It only starts a search: while one runs, or a request is being interpreted, it returns, and
// stopping goes through stopAll(). The window's state is changed only after the run has started,
// so criteria that are refused leave the earlier results on show.
void SearchWindowController::toggleSearch() {
    if (isSearching() || isInterpreting()) return;
    const SearchCriteria criteria = makeCriteria();
    SearchRun::Options options;
    options.preferIndex = useIndex_->isChecked();
    if (remote_) options.provider = provider_;
    options.index = indexSeam_.index;
    options.indexTimeoutSeconds = indexSeam_.timeoutSeconds;
    // Worked out before options is moved into the run, where it could no longer be read.
    const bool index = SearchRun::usesIndex(criteria, options);
    // Events are queued for the main thread, which is busy in this method until searchToken_ has
    // the new number, so even a very early event finds a matching token.
    const std::int64_t token = searchToken_ + 1;
    std::shared_ptr<SearchRun> run;
    try {
        run = SearchRun::start(criteria, std::move(options), runEvents(token));
    } catch (const DuvaneError& error) {
        showAlert(localized("The operation could not be completed."), error.what(), AlertStyle::warning);
        return;
    }
    searchToken_ = token;
    run_ = std::move(run);
    lastScanned_ = 0;
    clearResults();
    // A monotonic clock, so setting the computer's time during a search does not distort the
    // duration shown at the end.
    searchStarted_ = monotonicSeconds();
    status_->setText(localText("Searching…"));
    progressBar_->setRange(0, 1000);
    progressBar_->setValue(0);
    percentLabel_->setText("0 %");
    folderLabel_->setText(rootField_->text());
    progressRow_->show();
    if (index) {
        // The index gives no fraction at first, so the bar is merely busy. checkingIndexMatches,
        // walkStarting or finishSearch() brings back the range of 1000.
        progressBar_->setRange(0, 0);
        percentLabel_->clear();
        folderLabel_->setText(localText("Searching the file index…"));
    }
    updateButtons();
}

// Each event of the run reaches the window on the main thread, and only while the run is the window's
// current one: after a stop, a new start or a close the token no longer matches.
SearchRun::Events SearchWindowController::runEvents(std::int64_t token) {
    // Weak, so that a long run does not keep a closed window alive.
    std::weak_ptr<SearchWindowController> self = weakSelf();
    // The token is compared when the block runs on the main thread and not when it is queued, so
    // an event already waiting is dropped too if a stop comes first.
    const auto onMain = [self, token](std::function<void(SearchWindowController&)> show) {
        Dispatch::main().async([self, token, show = std::move(show)] {
            auto window = self.lock();
            if (window && token == window->searchToken_) show(*window);
        });
    };
    SearchRun::Events events;
    events.indexCount = [onMain](long count) {
        onMain([count](SearchWindowController& window) {
            window.status_->setText(sanitizedQt(localizedFormat("%ld in index", {count})));
        });
    };
    events.checkingIndexMatches = [onMain] {
        onMain([](SearchWindowController& window) {
            // Ends the busy state: from here on indexHits brings fractions the bar can show.
            window.progressBar_->setRange(0, 1000);
            window.folderLabel_->setText(localText("Checking matches…"));
        });
    };
    events.indexHits = [onMain](std::vector<SearchHit> hits, double fraction) {
        // Behind a shared_ptr, handing the block on copies a pointer and not the hits. append()
        // then moves them out, which is fine because the block runs once.
        auto shared = std::make_shared<std::vector<SearchHit>>(std::move(hits));
        onMain([shared, fraction](SearchWindowController& window) {
            window.model_->append(std::move(*shared));
            // Out-of-range fractions are clamped first; 0.25 gives the value 250, and the
            // percentage is made from that same value so that text and bar agree.
            const int value = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000);
            window.progressBar_->setValue(value);
            window.percentLabel_->setText(sanitizedQt(SearchWindowState::percentText(value / 1000.0)));
        });
    };
    // The walk begins once its status shows, as a stopped or closed window's never does.
    events.walkStarting = [onMain](SearchRun::Fallback reason, std::function<void()> begin) {
        onMain([reason, begin](SearchWindowController& window) {
            window.status_->setText(sanitizedQt(fallbackText(reason)));
            window.progressBar_->setRange(0, 1000);
            // The bar has to be back at 0 before the walk reports, since showProgress() does not
            // lower it and a position left by the index would stick.
            window.progressBar_->setValue(0);
            window.percentLabel_->setText("0 %");
            window.updateButtons();
            // Called last, and on the main thread, when the window is ready for the walk's first
            // events.
            begin();
        });
    };
    events.hits = [onMain](std::vector<SearchHit> hits) {
        auto shared = std::make_shared<std::vector<SearchHit>>(std::move(hits));
        onMain([shared](SearchWindowController& window) { window.model_->append(std::move(*shared)); });
    };
    events.progress = [onMain](const std::string& folder, long scanned, double fraction) {
        // The folder is captured by value, as the reference handed to the event need not live
        // until the block runs.
        onMain([folder, scanned, fraction](SearchWindowController& window) {
            window.showProgress(fraction, folder, scanned);
        });
    };
    // Goes past onMain because finishSearch() compares the token itself, a check it also needs for
    // calls from stopSearch().
    events.finished = [self, token](const SearchRun::Outcome& outcome) {
        Dispatch::main().async([self, token, outcome] {
            if (auto window = self.lock()) window->finishSearch(token, outcome);
        });
    };
    return events;
}

void SearchWindowController::showProgress(double fraction, const std::string& folder, long scanned) {
    // Kept for stopSearch(), which has to report a count without asking the scan.
    lastScanned_ = scanned;
    // The bar never moves back.
    const int value = std::max(progressBar_->value(), static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000));
    progressBar_->setValue(value);
    // Made from the bar's value and not from the fraction: if the bar stands at 600 and a fraction
    // of 0.4 arrives, both stay at 60 percent.
    percentLabel_->setText(sanitizedQt(SearchWindowState::percentText(value / 1000.0)));
    status_->setText(sanitizedQt(SearchWindowState::countsText(static_cast<long>(results().size()), scanned)));
    folderLabel_->setText(sanitizedQt(folder));
    folderLabel_->setToolTip(sanitizedQt(folder));
}

// Reached from the run's finished event and from stopSearch(). Results with an old token are
// dropped, so a late ending cannot overwrite the status of a newer search.
void SearchWindowController::finishSearch(std::int64_t token, const SearchRun::Outcome& outcome) {
    if (token != searchToken_) return;
    // Released before updateButtons() below, which would otherwise still find a search running.
    run_.reset();
    // An index run may end while the bar is busy; the normal range is put back for the next use.
    progressBar_->setRange(0, 1000);
    const double elapsed = monotonicSeconds() - searchStarted_;
    const QString finalText = sanitizedQt(SearchWindowState::finishText(
        outcome.finished, static_cast<long>(results().size()), outcome.checked, elapsed, outcome.indexRun,
        outcome.unreadableCount, outcome.indexCutAt, outcome.indexNotRunning));
    status_->setText(finalText);
    // The folders that were passed over, each with what the system said, under the status.
    QString details = finalText;
    for (const SearchEngine::UnreadableFolder& folder : outcome.unreadable)
        details += "\n" + sanitizedQt(folder.folder.string() + ": " + folder.message);
    // The count can be larger than the list of folders that comes with it. With 120 counted and
    // 100 listed, the ellipsis stands for the other 20.
    if (outcome.unreadableCount > static_cast<long>(outcome.unreadable.size())) details += QStringLiteral("\n…");
    status_->setToolTip(details);
    progressRow_->hide();
    updateButtons();
    if (results().empty()) return;
    // Someone typing in a form field keeps the focus; otherwise the first hit is ready for the keys. The
    // request field is not such a field: its request became this search, and Space should preview.
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) && focus != smartField_ && window()->isAncestorOf(focus)) return;
    // Rows the user picked while hits were still coming in are kept; the first row is chosen only
    // when nothing is selected.
    if (!table_->selectionModel()->hasSelection()) table_->selectRow(0);
    table_->setFocus();
}

// The set puts the selected rows in table order, whatever order they were clicked in. The current
// row, or -1 for none, goes to actionRows() along with them, and that decides which rows count.
// The items are copies, so they stay usable when the table changes.
std::vector<FileItem> SearchWindowController::selectedItems() const {
    std::set<int> selected;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) selected.insert(index.row());
    const int current = table_->currentIndex().isValid() ? table_->currentIndex().row() : -1;
    std::vector<FileItem> items;
    for (int row : SearchWindowState::actionRows(selected, current, static_cast<int>(results().size())))
        items.push_back(results()[static_cast<std::size_t>(row)].item);
    return items;
}

std::vector<fs::path> SearchWindowController::selectedURLs() const {
    std::vector<fs::path> urls;
    for (const FileItem& item : selectedItems()) urls.push_back(item.url);
    return urls;
}

// Closes this window's preview if it is open, otherwise opens one. Local files are shown at once;
// a server's files appear when their copies have arrived, so the call may return before anything
// is visible.
void SearchWindowController::toggleQuickLook() {
    if (preview_.isVisible && preview_.isVisible()) {
        if (preview_.hide) preview_.hide();
        return;
    }
    // With nothing selected the first hit is taken. The change of selection this causes does not
    // open a second preview, as previewSelectionChanged() returns while none is visible.
    if (!table_->selectionModel()->hasSelection() && !results().empty()) table_->selectRow(0);
    if (!remote_) {
        previewURLs_ = selectedURLs();
        if (previewURLs_.empty()) {
            Feedback::beep();
            return;
        }
        presentPreview();
        return;
    }
    stagePreviews([self = weakSelf()](std::vector<fs::path> copies) {
        auto window = self.lock();
        // A failed copy arrives here as an empty list and is answered with a beep, like an empty
        // selection of local files.
        if (!window || copies.empty()) {
            Feedback::beep();
            return;
        }
        window->previewURLs_ = std::move(copies);
        window->presentPreview();
    });
}

// Puts the focus on the table, where Space and the arrow keys work on the hits.
void SearchWindowController::presentPreview() {
    if (!table_->hasFocus()) table_->setFocus();
    if (preview_.show) preview_.show(previewURLs_, 0);
}

// Lets an open preview follow the selection. Nothing to show is passed over without a beep, and
// the preview keeps its last files.
void SearchWindowController::previewSelectionChanged() {
    if (!preview_.isVisible || !preview_.isVisible()) return;
    if (!remote_) {
        previewURLs_ = selectedURLs();
        if (!previewURLs_.empty() && preview_.show) preview_.show(previewURLs_, 0);
        return;
    }
    // Each change of selection starts a new copy and cancels the one before, so when moving
    // quickly through the rows only the last selection is shown.
    stagePreviews([self = weakSelf()](std::vector<fs::path> copies) {
        auto window = self.lock();
        if (!window || copies.empty()) return;
        window->previewURLs_ = std::move(copies);
        if (window->preview_.show) window->preview_.show(window->previewURLs_, 0);
    });
}

// Copies the selected server files to local staging folders and hands over their paths. The
// completion gets an empty list if there is nothing to copy, too much of it, or a failure. It is
// not called at all if a newer request takes over, the copy is cancelled or the window goes, so
// callers must not wait for it.
void SearchWindowController::stagePreviews(std::function<void(std::vector<fs::path>)> completion) {
    if (previewLoading_) previewLoading_->cancel();
    previewLoading_.reset();
    const PreviewStagingPlan plan = PreviewStagingPlan::plan(selectedItems());
    if (plan.outcome == PreviewStagingPlan::Outcome::nothingToPreview) {
        completion({});
        return;
    }
    if (plan.outcome == PreviewStagingPlan::Outcome::tooLarge) {
        status_->setText(localText("The selected files are too large for a preview from the server."));
        completion({});
        return;
    }
    // The control serves two purposes: it cancels the copy, and its address tells the callback
    // whether this is still the latest request.
    auto control = std::make_shared<OperationControl>();
    previewLoading_ = control;
    status_->setText(localText("Loading preview from the server…"));
    // Not dropped on a cancel: copies that arrive for nobody still have to go.
    BackgroundJob::call(
        [plan, provider = provider_, control] { return plan.copy(*provider, *control); }, nullptr, AfterCancel::deliver,
        [control, self = weakSelf(), completion = std::move(completion)](CallResult<std::vector<fs::path>> result) {
            std::vector<fs::path> copies = std::move(result.value());
            auto window = self.lock();
            if (!window || control->isCancelled() || window->previewLoading_ != control) {
                // Nobody will show these copies and they are not in stagedPreviews_, so this is
                // the place where they have to be deleted.
                removeStagingFolders(copies);
                return;
            }
            window->previewLoading_.reset();
            // Recorded before the completion shows them. They are kept after the preview moves on,
            // and releaseWindow() removes them all together.
            window->stagedPreviews_.insert(window->stagedPreviews_.end(), copies.begin(), copies.end());
            window->status_->setText(copies.empty() ? localText("The preview could not be loaded from the server.")
                                                    : QString());
            completion(copies);
        });
}

// Goes by the current row, not the whole selection. The provider goes along with the folder, so
// the host can open it on the server the hit came from.
void SearchWindowController::goToFile() {
    std::shared_ptr<SearchWindowHost> host = host_.lock();
    const QModelIndex current = table_->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    // Covers a main window that is gone and a table without a current row.
    if (!host || row < 0 || row >= static_cast<int>(results().size())) return;
    const FileItem& item = results()[static_cast<std::size_t>(row)].item;
    host->goToItem(item.url.parent_path(), provider_, item.name);
}

// Hands over all hits, whatever is selected, as copies that no longer depend on this window.
void SearchWindowController::feedToPanel() {
    std::shared_ptr<SearchWindowHost> host = host_.lock();
    if (!host || results().empty()) return;
    if (remote_) {
        // A result list reads its items again from local paths; a server's hits have none.
        Feedback::beep();
        return;
    }
    std::vector<FileItem> items;
    items.reserve(results().size());
    for (const SearchHit& hit : results()) items.push_back(hit.item);
    // Counted before the items are moved away; the title needs the number in the same call that
    // gives up the list.
    const long count = static_cast<long>(items.size());
    host->showResultList(std::move(items), localizedFormat("Search results (%ld)", {count}));
}

void SearchWindowController::applyTheme() {
    ToolWindowController::applyTheme();
    // Without the labels or the window there is nothing to colour yet, so only the base class's
    // part is done.
    if (!status_ || !window()) return;
    // Secondary text: the window's text colour, partly transparent, so it reads on every theme.
    QColor colour = window()->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.55);
    for (QLabel* label : {status_, percentLabel_, keywordHint_, folderLabel_, smartHint_}) {
        // Each label's own palette is copied and one role changed, which leaves its other colours
        // as they were.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    // The chip: the window colour tinted with the accent, under the window's own text colour.
    if (chipLabel_) {
        const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
        const QColor window = chrome.background.toRgb();
        const QColor accent = chrome.accent.toRgb();
        // Each channel moves 16 percent of the way from the window colour to the accent: from 1.0
        // towards 0.5 that gives 1.0 - 0.5 × 0.16 = 0.92.
        constexpr float tint = 0.16f;
        const QColor fill = QColor::fromRgbF(window.redF() + (accent.redF() - window.redF()) * tint,
                                             window.greenF() + (accent.greenF() - window.greenF()) * tint,
                                             window.blueF() + (accent.blueF() - window.blueF()) * tint);
        setCardColors(*chipLabel_, {fill, fill, 9});
    }
}

// The order matters: work is cancelled and its events are cut off first, then the preview is
// closed, and only then are the staged copies it may be showing deleted. The base class comes
// last, while the steps before it can still use the window.
void SearchWindowController::releaseWindow() {
    if (run_) run_->cancel();
    // Whatever the runs still deliver is dropped; a fallback in flight starts no scan.
    ++searchToken_;
    // Ends an interpretation without a hint text, unlike stopAll(), as there is no longer anyone
    // to read it.
    if (driver_) driver_->finish(std::nullopt);
    // Copies still on their way are not in stagedPreviews_ yet; their callback sees the cancelled
    // control and deletes them itself.
    if (previewLoading_) previewLoading_->cancel();
    if (preview_.isVisible && preview_.isVisible() && preview_.hide) preview_.hide();
    removeStagingFolders(stagedPreviews_);
    stagedPreviews_.clear();
    ToolWindowController::releaseWindow();
}

}  // namespace skerro
