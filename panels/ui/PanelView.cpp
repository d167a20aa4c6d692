/*
 * Puts one panel controller on screen: the controller holds listing, cursor, marks, tabs and
 * rename state, and the view draws them and passes gestures on. Clicks, keys and drops go down to
 * the controller, whose changes come back through `panelChanged`, which refreshes just the parts
 * that kind of change concerns. The table asks the view for its rows instead of keeping a copy.
 * Only the thumbnails are cached here, for the tab and folder last loaded. Callbacks that may
 * outlive the view reach it through the weak `anchor_`.
 */
#include "panels/ui/PanelView.h"

#include <QDropEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/VolumeInfo.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelAdminBadge.h"
#include "panels/PanelColumns.h"
#include "panels/PanelHeaderTexts.h"
#include "panels/PanelHost.h"
#include "panels/ui/DriveButtonBar.h"
#include "panels/ui/FileTableModel.h"
#include "panels/ui/FileTableView.h"
#include "panels/ui/NavigationDrop.h"
#include "panels/ui/NavigationDropTextField.h"
#include "panels/ui/PanelAlertPresenter.h"
#include "panels/ui/TabBarView.h"
#include "panels/ui/ThemeTableHeader.h"
#include "panels/ui/TintView.h"
#include "panels/ui/VolumeMenu.h"
#include "platform/BytePreservingEdit.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ThumbnailGenerator.h"
#include "settings/AppSettings.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "settings/ui/IconCache.h"
#include "settings/ui/QtKeyShortcut.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// A row of the panel: the widget inset from the panel's left and right edges.
void addInset(QVBoxLayout* column, QWidget* widget, int inset) {
    // The row layout belongs to `column` once added. What lands in the column is this row, not the
    // widget, which matters to code that later addresses column items by index.
    auto* row = new QHBoxLayout();
    row->setContentsMargins(inset, 0, inset, 0);
    row->addWidget(widget);
    column->addLayout(row);
}

QPushButton* makeSmallButton(const QString& title, const QString& help, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFont(systemFont(13, QFont::DemiBold));
    // As narrow as the title allows, never under 28 pixels (the style would make text buttons 80 wide).
    button->setFixedWidth(std::max(28, button->fontMetrics().horizontalAdvance(title) + 16));
    // A click must not pull the keyboard focus out of the table, so these buttons never take it.
    button->setFocusPolicy(Qt::NoFocus);
    // The help text doubles as the accessible name, because a title such as "*" or ".." tells a
    // screen reader's user little.
    if (!help.isEmpty()) {
        button->setToolTip(help);
        button->setAccessibleName(help);
    }
    return button;
}

// Works on a copy of the widget's palette, so the other roles keep their colours. Setting a role
// without a group covers the active, inactive and disabled states alike.
void setTextColor(QWidget& widget, QPalette::ColorRole role, const QColor& color) {
    QPalette colors = widget.palette();
    colors.setColor(role, color);
    widget.setPalette(colors);
}

// Edge of a thumbnail in logical pixels. `thumbnail` multiplies it by the screen's pixel ratio, so
// a ratio of 2 asks for an image 120 pixels wide and high.
constexpr int thumbnailPoints = 60;

}  // namespace

// `anchor_` is a shared cell holding the view's address. Callbacks keep a weak pointer to the cell
// and check two things: that the cell still exists, and that its content is not null, since the
// destructor clears the content first. `buildViews` must come before `wireViews`, which sets
// callbacks on the widgets it creates.
PanelView::PanelView(PanelController& panel, QWidget* parent)
    : QWidget(parent), panel_(panel), anchor_(std::make_shared<PanelView*>(this)) {
    buildViews();
    wireViews();
    // Kind texts from the desktop's type descriptions, for the Type column and sorting by it.
    panel_.setKindText([](const FileItem& item) { return IconCache::shared().typeName(item); });

    std::weak_ptr<PanelView*> weak = anchor_;
    subscription_ = panel_.observe([weak](const PanelChange& change) {
        if (auto view = weak.lock(); view && *view) (*view)->panelChanged(change);
    });
    // The view follows the settings it shows, once per change; a new theme comes through the palette,
    // which reloads before it tells.
    auto restyle = [weak] {
        if (auto view = weak.lock(); view && *view) (*view)->applyTheme();
    };
    using Setting = AppSettings::Setting;
    for (Setting setting :
         {Setting::fontSize, Setting::fontName, Setting::dateFormat, Setting::sizeDisplay, Setting::showDriveButtons})
        settingsObservers_.push_back(settings().observe(setting, restyle));
    settingsObservers_.push_back(NotificationCenter::shared().addObserver(
        ThemePalette::didReloadNotification, [restyle](const Notification&) { restyle(); }));

    // The saved column layout first; the current tab's view mode then decides what shows.
    table_->restoreColumnLayout();
    updateTabs();
    applyTheme();
    applyViewModeColumns();
    updateHeader();
    // The first state is drawn by feeding the view the same changes the controller would send, so
    // start and later updates share one path. The reload also ties the thumbnail cache to the
    // current tab and folder.
    panelChanged({PanelChange::Kind::reload});
    panelChanged({PanelChange::Kind::status});
    panelChanged({PanelChange::Kind::filter});
    panelChanged({PanelChange::Kind::busy});
}

// Clearing the cell turns each later callback into a no-op, even one whose lock keeps the cell
// itself alive. The table is a child widget and is deleted only after this destructor's body, by
// the QWidget base, so it must lose its pointer to the delegate here.
PanelView::~PanelView() {
    *anchor_ = nullptr;
    table_->commandDelegate = nullptr;
}

// ---- Building ------------------------------------------------------------------------------------

void PanelView::buildViews() {
    setMinimumSize(200, 200);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(0);

    driveBar_ = new DriveButtonBar(this);
    addInset(column, driveBar_, 2);
    column->addSpacing(1);

    auto* driveRow = new QHBoxLayout();
    driveRow->setContentsMargins(2, 1, 2, 1);
    driveRow->setSpacing(4);
    driveButton_ = new QPushButton(this);
    driveButton_->setFont(systemFont(13));
    driveButton_->setMaximumWidth(150);
    driveButton_->setToolTip(qt(localized("Drive List Left")));
    driveButton_->setFocusPolicy(Qt::NoFocus);
    driveMenu_ = new QMenu(driveButton_);
    driveButton_->setMenu(driveMenu_);
    freeLabel_ = new TailElidingLabel(QString(), this);
    freeLabel_->setFont(systemFont(13));
    adminButton_ = makeSmallButton(qt(localized("Admin")), qt(localized("Administrative access")), this);
    adminButton_->hide();
    rootButton_ = makeSmallButton(QStringLiteral("/"), qt(localized("Root Folder")), this);
    parentButton_ = makeSmallButton(QStringLiteral(".."), qt(localized("Parent Folder")), this);
    driveRow->addWidget(driveButton_);
    driveRow->addWidget(freeLabel_, 1);
    driveRow->addWidget(adminButton_);
    driveRow->addWidget(rootButton_);
    driveRow->addWidget(parentButton_);
    column->addLayout(driveRow);

    tabBar_ = new TabBarView(this);
    column->addWidget(tabBar_);
    column->addSpacing(1);

    headerBox_ = new TintView(this);
    headerBox_->setFixedHeight(28);
    auto* headerRow = new QHBoxLayout(headerBox_);
    headerRow->setContentsMargins(4, 1, 2, 1);
    headerRow->setSpacing(2);
    pathField_ = new NavigationDropTextField(headerBox_);
    pathField_->setFont(systemFont(14, QFont::DemiBold));
    // Edited when clicked; focus that comes to the panel otherwise goes to the table.
    pathField_->setFocusPolicy(Qt::ClickFocus);
    pathField_->setFrame(false);
    // `eventFilter` sees this field's events before the field does. The filter field and the
    // rename editor are hooked up the same way, and the filter tells the three apart by comparing
    // pointers.
    pathField_->installEventFilter(this);
    pathField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // With a transparent base the fill of `headerBox_` shows through, so the field follows the
    // active and inactive header colours without being told the background.
    setTextColor(*pathField_, QPalette::Base, Qt::transparent);
    pathField_->setToolTip(qt(localized("Current folder – click to edit, Return to go there")) + QLatin1Char('\n') +
                           qt(localized("Drop a folder or file here to open its location")));
    hotlistButton_ = makeSmallButton(QStringLiteral("*"), qt(localized("Favorites (Hotlist)")), headerBox_);
    historyButton_ = makeSmallButton(QStringLiteral("\u25BC"), qt(localized("Folder History")), headerBox_);
    for (QPushButton* button : {hotlistButton_, historyButton_}) button->setFlat(true);
    headerRow->addWidget(pathField_, 1);
    headerRow->addWidget(hotlistButton_);
    headerRow->addWidget(historyButton_);
    addInset(column, headerBox_, 2);
    column->addSpacing(1);

    filterField_ = new QLineEdit(this);
    filterField_->setPlaceholderText(qt(localized("Quick filter (e.g. *.pdf)")));
    filterField_->setClearButtonEnabled(true);
    filterField_->hide();
    filterField_->installEventFilter(this);
    addInset(column, filterField_, 2);

    table_ = new FileTableView(*this, panel_.side(), this);
    table_->commandDelegate = this;
    // The editor is a child of the viewport, not of the table, so its geometry uses the same
    // coordinates as the cell rectangles in `positionRenameEditor`.
    renameEditor_ = new QLineEdit(table_->viewport());
    renameEditor_->setObjectName(QStringLiteral("InlineRenameEditor"));
    renameEditor_->hide();
    renameEditor_->installEventFilter(this);
    // Focus given to the panel widget lands in the table, which is why the table must exist by
    // now.
    setFocusProxy(table_);
    addInset(column, table_, 2);
    // The last column item is the row just added for the table. As the only one with a stretch
    // factor it takes the spare height, so this must stay directly after that `addInset`.
    column->setStretch(column->count() - 1, 1);

    auto* statusRow = new QHBoxLayout();
    statusRow->setContentsMargins(4, 1, 4, 2);
    statusLabel_ = new TailElidingLabel(QStringLiteral(" "), this);
    spinner_ = new QProgressBar(this);
    // An empty range makes Qt show a moving busy bar instead of a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 10);
    spinner_->hide();
    statusRow->addWidget(statusLabel_, 1);
    statusRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    column->addLayout(statusRow);
}

void PanelView::wireViews() {
    std::weak_ptr<PanelView*> weak = anchor_;
    // Gives the view, or null once it is destroyed; each callback below that uses this must test
    // the result. The `connect` calls further down capture `this` directly instead, because they
    // name the view as context and Qt removes such connections together with it.
    auto alive = [weak]() -> PanelView* {
        auto view = weak.lock();
        return view ? *view : nullptr;
    };
    tabBar_->onSelect = [alive](int index) {
        if (PanelView* view = alive()) view->panel_.tabs().select(index);
    };
    tabBar_->onNew = [alive] {
        if (PanelView* view = alive()) view->panel_.tabs().openNew(true);
    };
    tabBar_->onClose = [alive](int index) {
        if (PanelView* view = alive()) view->panel_.tabs().close(index);
    };
    tabBar_->menuProvider = [alive](int index) -> QMenu* {
        PanelView* view = alive();
        if (view == nullptr) return nullptr;
        // A new menu is built for each request and deletes itself on closing, so its entries come
        // from the tab's state at that moment.
        QMenu* menu = makePanelMenu(view->panel_.tabs().menu(index), view);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        return menu;
    };
    table_->onDoubleClick = [alive](int row) {
        if (PanelView* view = alive()) view->panel_.doubleClicked(row);
    };
    panel_.menus().setPresenter([alive](const PanelMenu& menu, PanelMenuAnchor anchor) {
        if (PanelView* view = alive()) view->showMenu(menu, anchor);
    });
    // With an index the folder opens in that tab; without one `!index` is true and a new tab is
    // asked for. Index 2 thus gives (2, false), no index (none, true). The path line passes (none,
    // false). A vanished view answers false, so the drop counts as not done.
    tabBar_->onNavigationDrop = [alive](const DropNavigationPolicy::Destination& destination,
                                        std::optional<int> index) {
        PanelView* view = alive();
        return view != nullptr && view->openDroppedFolder(destination, index, !index);
    };
    auto dropped = [alive](const DropNavigationPolicy::Destination& destination) {
        PanelView* view = alive();
        return view != nullptr && view->openDroppedFolder(destination, std::nullopt, false);
    };
    headerBox_->onNavigationDrop = dropped;
    pathField_->onNavigationDrop = dropped;
    // The field lies inside the header box, so its hover is handed to the box, which shows it for
    // the whole header.
    pathField_->onNavigationHover = [alive](bool hovered) {
        if (PanelView* view = alive()) view->headerBox_->setNavigationHovered(hovered);
    };
    // Leaving the table matters only if the drag was hovering as a navigation. Then the
    // controller's drag state ends first and the header's hover mark goes with it.
    table_->onNavigationDropExit = [alive] {
        PanelView* view = alive();
        if (view == nullptr || !view->panel_.listNavigationHovered()) return;
        view->panel_.dragAndDrop().exited();
        view->headerBox_->setNavigationHovered(false);
    };
    table_->onSortChange = [alive](const SortDescriptorSpec& sort) {
        if (PanelView* view = alive()) view->panel_.setSort(sort);
    };
    driveBar_->onSelect = [alive](const fs::path& url) {
        if (PanelView* view = alive()) view->driveChosen(url);
    };
    // Refilled at each opening, because one menu object serves the button for the life of the
    // view.
    connect(driveMenu_, &QMenu::aboutToShow, this, [this] { fillDriveMenu(*driveMenu_, true); });
    connect(filterField_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        // Only the user's typing (and the clear button) goes to the panel, not the panel's own text.
        if (typed.toStdString() != panel_.quickFilter().text()) panel_.quickFilter().textDidChange(typed.toStdString());
    });
    // The buttons emit the view's own signals, and the view connects those signals to the
    // controller. Emitting one of them from elsewhere therefore does the same as pressing the
    // button.
    connect(rootButton_, &QPushButton::clicked, this, &PanelView::rootClicked);
    connect(parentButton_, &QPushButton::clicked, this, &PanelView::parentClicked);
    connect(hotlistButton_, &QPushButton::clicked, this, &PanelView::hotlistClicked);
    connect(historyButton_, &QPushButton::clicked, this, &PanelView::historyClicked);
    using HeaderButton = PanelHeaderButtons::Button;
    connect(this, &PanelView::rootClicked, this, [this] { panel_.headerButtons().clicked(HeaderButton::root); });
    connect(this, &PanelView::parentClicked, this, [this] { panel_.headerButtons().clicked(HeaderButton::parent); });
    connect(this, &PanelView::hotlistClicked, this,
            [this] { panel_.headerButtons().clicked(HeaderButton::favorites); });
    connect(this, &PanelView::historyClicked, this, [this] { panel_.headerButtons().clicked(HeaderButton::history); });
    connect(adminButton_, &QPushButton::clicked, this, &PanelView::adminClicked);
    connect(this, &PanelView::adminClicked, this, [this] { adminButtonClicked(); });
}

// Looked up on each call, so the answer follows the panel's host; a panel without a host falls
// back to the shared settings.
AppSettings& PanelView::settings() const {
    return panel_.host() != nullptr ? panel_.host()->settings() : AppSettings::shared();
}

// ---- Following the panel -------------------------------------------------------------------------

void PanelView::panelChanged(const PanelChange& change) {
    switch (change.kind) {
        case PanelChange::Kind::reload: {
            const PanelTab& tab = panel_.tabs().current();
            // Cached thumbnails belong to one tab and folder. Reloading the same folder in the
            // same tab keeps them; a change of either empties both sets. The tab pointer serves
            // only as an identity to compare.
            if (&tab != thumbnailTab_ || tab.directory != thumbnailFolder_) {
                thumbnails_.clear();
                pendingThumbnails_.clear();
                thumbnailTab_ = &tab;
                thumbnailFolder_ = tab.directory;
            }
            table_->fileModel().reload();
            table_->restyleVisibleRows();
            if (panel_.selection().cursor() >= 0)
                table_->scrollTo(table_->model()->index(panel_.selection().cursor(), 0));
            // A listing that arrives while a name is edited keeps the editor over that item's row.
            if (panel_.rename().isEditing()) positionRenameEditor();
            updateAdminBadge();
            break;
        }
        case PanelChange::Kind::rows: updateRows(change.firstRow, change.lastRow); break;
        case PanelChange::Kind::marks:
            // The marks are the table's selection as far as the window knows: it follows them.
            updateRows(change.firstRow, change.lastRow);
            if (panel_.host() != nullptr) panel_.host()->panelSelectionDidChange(panel_);
            break;
        case PanelChange::Kind::cursor:
            // The visible rows are restyled as a whole, since the old cursor row must lose its
            // look as well as the new one gain it. A negative last row means there is nothing to
            // scroll to.
            table_->restyleVisibleRows();
            if (change.lastRow >= 0) table_->scrollTo(table_->model()->index(change.lastRow, 0));
            break;
        case PanelChange::Kind::status:
            statusLabel_->setText(panel_.statusText().empty() ? QStringLiteral(" ") : qt(panel_.statusText()));
            break;
        case PanelChange::Kind::header:
            updateActiveAppearance();
            updateHeader();
            break;
        case PanelChange::Kind::tabs:
            updateTabs();
            applyViewModeColumns();
            break;
        case PanelChange::Kind::filter:
            // The path line shows a mask typed there.
            updateHeader();
            break;
        case PanelChange::Kind::busy:
            spinner_->setVisible(panel_.isBusyIndicatorShown());
            updateAdminBadge();
            break;
        case PanelChange::Kind::viewMode:
            // Emptying the pending set also turns away answers still under way: the callback in
            // `thumbnail` drops a result whose path is no longer listed there.
            thumbnails_.clear();
            pendingThumbnails_.clear();
            applyViewModeColumns();
            break;
        case PanelChange::Kind::filterField: {
            const std::string& typed = panel_.quickFilter().text();
            // The field is written only when the text differs, because `setText` moves the text
            // cursor to the end. The `textChanged` it causes meets the comparison in `wireViews`,
            // so the panel's own text is not reported back as typing.
            if (filterField_->text().toStdString() != typed) filterField_->setText(qt(typed));
            filterField_->setVisible(panel_.quickFilter().isVisible());
            break;
        }
        case PanelChange::Kind::focusTable:
            if (!table_->hasFocus()) table_->setFocus(Qt::OtherFocusReason);
            break;
        case PanelChange::Kind::focusFilter:
            // Shown first, because a hidden field cannot take the keyboard at once.
            filterField_->setVisible(true);
            filterField_->setFocus(Qt::OtherFocusReason);
            break;
        case PanelChange::Kind::renameBegan: beginRenameEditor(change.firstRow); break;
        case PanelChange::Kind::renameEnded: closeRenameEditor(); break;
    }
}

// Repaints a span of rows without touching the model; a negative or reversed range refreshes all
// visible rows. With rows 20 high and row 3 at 60, the range 3 to 5 gives top 60 and bottom 100 +
// 20 = 120. Rows scrolled out lie outside the viewport, where Qt clips the update.
void PanelView::updateRows(int first, int last) {
    if (first < 0 || last < first) {
        table_->refreshVisibleRows();
        return;
    }
    const int top = table_->rowViewportPosition(first);
    const int bottom = table_->rowViewportPosition(last) + table_->rowHeight(last);
    table_->viewport()->update(QRect(0, top, table_->viewport()->width(), bottom - top));
}

// The bar gets a complete list of titles and lock flags each time, together with the selected
// index, so the two cannot come from different moments.
void PanelView::updateTabs() {
    std::vector<std::pair<std::string, bool>> tabs;
    for (const auto& tab : panel_.tabs()) tabs.emplace_back(tab->title(), tab->locked);
    tabBar_->setTabs(tabs, panel_.tabs().index());
}

// ---- Theme and header ----------------------------------------------------------------------------

void PanelView::applyTheme() {
    ++themeApplications_;
    const ThemePalette& palette = ThemePalette::shared();
    const bool showDrives = settings().showDriveButtons();
    driveBar_->setVisible(showDrives);
    driveBar_->setFixedHeight(showDrives ? 24 : 0);

    const ThemePalette::Chrome chrome = palette.chrome();
    setTextColor(*this, QPalette::Window, chrome.background);
    for (QLabel* label : {freeLabel_, statusLabel_}) setTextColor(*label, QPalette::WindowText, chrome.text);
    // Two retro styles and the system style use the application's own button palette. Setting an
    // empty palette is needed in that branch to drop tile colours left by an earlier theme; the
    // other styles colour the button like a tile.
    const int style = palette.chromeStyle();
    if (style != ThemePalette::retro95Style && style != ThemePalette::retro31Style &&
        style != ThemePalette::systemStyle)
        applyTileColors(*driveButton_, chrome);
    else
        driveButton_->setPalette(QPalette());
    table_->applyTheme();
    updateActiveAppearance();

    // Only a local provider's folder can lie on a mounted volume. For other providers, or when the
    // lookup fails, `current` stays empty and the bar is told that no drive is current.
    std::optional<fs::path> current;
    const PanelTab& tab = panel_.tabs().current();
    if (tab.provider->isLocal()) {
        if (auto volume = VolumeInfo::fromURL(tab.directory)) current = volume->url;
    }
    driveBar_->setCurrent(current);
    driveBar_->applyColors();
    // The row height depends on view mode and font size, and this function also runs when the font
    // size setting changes.
    table_->applyRowHeight(tab.viewMode, fontSize());
    tabBar_->update();
    updateTabs();
}

void PanelView::updateActiveAppearance() {
    const ThemePalette& palette = ThemePalette::shared();
    const bool active = panel_.isActive();
    QColor background = active ? palette.headerActiveBackground : palette.headerInactiveBackground;
    // An inactive header in the list's own colour would make both panels look alike: it takes the
    // chrome's bar colour then.
    if (!active && background == palette.background) background = palette.chrome().background;
    const QColor foreground = active ? palette.headerActiveText : palette.headerInactiveText;
    headerBox_->setFillColor(background);
    setTextColor(*pathField_, QPalette::Text, foreground);
    // These titles carry their colour with them, so they are made anew whenever the header's text
    // colour may have changed.
    headerButtonTitle("*", foreground).applyTo(*hotlistButton_);
    headerButtonTitle("\u25BC", foreground).applyTo(*historyButton_);
    table_->restyleVisibleRows();
}

void PanelView::updateHeader() {
    const PanelTab& tab = panel_.tabs().current();
    // A result list counts as not local here even when its provider is: its path line comes from
    // the provider's display form, and no volume is looked up for it.
    const bool localFolder = tab.provider->isLocal() && !tab.isResultList();
    // The user's typing is never overwritten by a listing that starts meanwhile.
    if (!pathField_->hasFocus()) {
        const std::string folder = localFolder ? tab.directory.string() : tab.provider->displayPath(tab.directory);
        pathField_->setText(qt(PanelHeaderTexts::pathLine(folder, tab.filter)));
        pathField_->setCursorPosition(static_cast<int>(pathField_->text().size()));  // the end shows
    }
    std::optional<VolumeInfo> volume;
    if (localFolder) volume = VolumeInfo::fromURL(tab.directory);
    // Three cases have no volume: a provider that is not local, a result list, and a local folder
    // whose lookup failed. All of them show the provider's title on the drive button and must
    // clear the free space text and tool tip, or those of the previous folder would remain.
    if (volume) {
        driveButton_->setText(qt(PanelHeaderTexts::driveButtonTitle(volume->name)));
        freeLabel_->setText(qt(PanelHeaderTexts::freeSpaceText(volume->name, volume->available, volume->total)));
        freeLabel_->setToolTip(qt(PanelHeaderTexts::freeOfTotalText(volume->available, volume->total)));
        driveBar_->setCurrent(volume->url);
    } else {
        driveButton_->setText(qt(PanelHeaderTexts::providerButtonTitle(tab.provider->title())));
        freeLabel_->setText(QString());
        freeLabel_->setToolTip(QString());
        driveBar_->setCurrent(std::nullopt);
    }
    updateAdminBadge();
    updateTabs();
}

void PanelView::updateAdminBadge() {
    // Worked out from the current provider and the loading state on every call, which is why
    // reloads, busy changes, header updates and the timer below all come here. A hidden badge
    // leaves early with its old title and width, both replaced before it shows again.
    const PanelAdminBadge badge = PanelAdminBadge::of(*panel_.tabs().current().provider, panel_.isLoadingListing());
    adminButton_->setVisible(badge.visible);
    if (!badge.visible) return;
    const QColor color = badge.administrator ? QColor(255, 149, 0) : ThemePalette::shared().chrome().text;
    const HeaderButtonTitle title = headerButtonTitle(badge.title, color);
    title.applyTo(*adminButton_);
    // The button fits its title: "Admin connecting" is much wider than "Admin".
    adminButton_->setFixedWidth(std::max(28, QFontMetrics(title.font).horizontalAdvance(title.text) + 16));
    adminButton_->setToolTip(qt(badge.toolTip));
}

void PanelView::adminButtonClicked() {
    // The button is a toggle. Existing access ends at once without a question; otherwise the user
    // picks a level first. Nothing happens for a panel that shows no SFTP server, and no new
    // access starts while a listing is loading.
    if (!panel_.showsSFTPServer()) return;
    if (panel_.hasAdministrativeAccess()) {
        panel_.endAdministrativeAccess();
        updateAdminBadge();
        return;
    }
    if (panel_.isLoadingListing()) return;
    // Taken before the dialog opens, because `exec` runs an event loop in which the panel can
    // change. Access is then started for the path the user was shown, not for whatever the panel
    // shows afterwards.
    const std::filesystem::path target = panel_.administrativeTarget();
    QMessageBox box(window());
    box.setObjectName(QStringLiteral("AdministrativeAccess"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.setText(qt(localized("Administrative access")));
    box.setInformativeText(qt(localized("Choose read-only or full administrative access. The server must already "
                                        "allow non-interactive sudo. Access expires after 15 minutes. No "
                                        "permissions are changed automatically.") +
                              "\n\n" + panel_.tabs().current().provider->title() + target.string()));
    QPushButton* readOnly = box.addButton(qt(localized("Read only")), QMessageBox::AcceptRole);
    QPushButton* readWrite = box.addButton(qt(localized("Read and write")), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(qt(localized("Cancel")), QMessageBox::RejectRole);
    box.setEscapeButton(cancel);
    box.setDefaultButton(readOnly);
    box.exec();
    // Cancel, Escape and closing the box all end here: only the two granting buttons lead further.
    if (box.clickedButton() != readOnly && box.clickedButton() != readWrite) return;
    const bool write = box.clickedButton() == readWrite;
    // Write access needs a second confirmation. For read-only, `write` is false and the question
    // is skipped by short-circuit evaluation.
    if (write && !confirmAlert(localized("Enable administrative write access?"),
                               localized("This grants access as root wherever the server permits it. Changes can "
                                         "damage the server. Existing copy and deletion safeguards remain enabled."),
                               localized("Enable"), true))
        return;
    panel_.startAdministrativeAccess(write, target);
    // The timer is created at the first start of access and then kept, so later starts do not add
    // another. Every 2000 ms it refreshes the badge and lets the panel drop an expired listing; a
    // tick without administrative access returns at once.
    if (adminTimer_ == nullptr) {
        adminTimer_ = new QTimer(this);
        adminTimer_->setInterval(2000);
        connect(adminTimer_, &QTimer::timeout, this, [this] {
            if (!panel_.hasAdministrativeAccess()) return;
            updateAdminBadge();
            panel_.dropExpiredAdministrativeListing();
        });
        adminTimer_->start();
    }
    updateAdminBadge();
}

void PanelView::applyViewModeColumns() {
    const PanelTab& tab = panel_.tabs().current();
    table_->applyViewModeColumns(tab.viewMode, tab.sort);
    table_->applyRowHeight(tab.viewMode, fontSize());
    // Must follow `applyViewModeColumns`, which can change what is hidden. The rename logic is
    // told whether the extension has a column of its own; without an "ext" column it is told
    // nothing.
    if (auto ext = PanelColumns::indexOf("ext"))
        panel_.rename().setExtensionColumnShown(!table_->isColumnHidden(static_cast<int>(*ext)));
}

// ---- Volumes -------------------------------------------------------------------------------------

void PanelView::fillDriveMenu(QMenu& menu, bool withTitle) {
    menu.clear();
    // The disabled first entry repeats the button's text as a heading. The button's menu asks for
    // it, the one from `showDriveMenu` does not.
    if (withTitle) menu.addAction(driveButton_->text())->setEnabled(false);
    std::weak_ptr<PanelView*> weak = anchor_;
    addVolumeMenuItems(menu, [weak](const fs::path& url) {
        if (auto view = weak.lock(); view && *view) (*view)->driveChosen(url);
    });
}

void PanelView::showDriveMenu() {
    // A separate menu that deletes itself on closing, so `driveMenu_`, which the button keeps, is
    // left alone. `popup` returns at once, hence the heap object.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillDriveMenu(*menu, false);
    menu->popup(driveButton_->mapToGlobal(QPoint(0, driveButton_->height() + 2)));
}

void PanelView::driveChosen(const fs::path& url) {
    // The panel becomes the active one before it navigates, so choosing a drive in the inactive
    // panel also switches to it. The keyboard then goes to the table.
    if (panel_.host() != nullptr) panel_.host()->panelDidBecomeActive(panel_);
    panel_.navigate(url, LocalFileProvider::shared(), std::nullopt, true);
    if (window() != nullptr) table_->setFocus(Qt::OtherFocusReason);
}

bool PanelView::openDroppedFolder(const DropNavigationPolicy::Destination& destination, std::optional<int> inTab,
                                  bool newTab) {
    return panel_.dragAndDrop().openDroppedFolder(destination, inTab, newTab);
}

// ---- The table's rows ----------------------------------------------------------------------------

int PanelView::rowCount() const { return static_cast<int>(panel_.listing().rowCount()); }

// A negative row would turn into a huge index here, so callers keep to 0 up to `rowCount()` - 1.
const FileItem& PanelView::rowItem(int row) const { return panel_.listing().item(static_cast<std::size_t>(row)); }

bool PanelView::isMarked(int row) const { return panel_.selection().isMarked(row); }

int PanelView::cursorRow() const { return panel_.selection().cursor(); }

bool PanelView::isActivePanel() const { return panel_.isActive(); }

void PanelView::moveCursor(int row) { panel_.moveCursor(row); }

void PanelView::toggleMark(int row) { panel_.toggleMark(row); }

void PanelView::markRange(int first, int last) { panel_.markRange(first, last); }

void PanelView::clearMarks() {
    // With nothing marked the controller is not called, so a plain click causes no needless round
    // of unmarking.
    if (panel_.selection().markedCount() > 0) panel_.unmarkAll();
}

PanelViewMode PanelView::viewMode() const { return panel_.tabs().current().viewMode; }

bool PanelView::providerIsLocal() const { return panel_.tabs().current().provider->isLocal(); }

// "…" while a bundle waits for its measurement, "—" once one failed.
FileRowCells::ApplicationSize PanelView::applicationSize(const FileItem& item) const {
    // The second value is true only when measuring is over and has left an entry. A bundle still
    // pending and one without an entry both give false.
    return {providerIsLocal(),
            !panel_.sizes().isApplicationPending(item.url) && panel_.sizes().hasApplicationEntry(item.url)};
}

bool PanelView::isRenaming(const FileItem& item) const { return panel_.rename().isEditing(item); }

bool PanelView::extColumnVisible() const {
    const std::optional<std::size_t> ext = PanelColumns::indexOf("ext");
    // Without a table, as before `buildViews` has set it, or without an "ext" column in the column
    // list, the extension counts as visible.
    return table_ == nullptr || !ext || !table_->isColumnHidden(static_cast<int>(*ext));
}

std::string PanelView::kindText(const FileItem& item) const { return IconCache::shared().typeName(item); }

double PanelView::fontSize() const { return settings().fontSize(); }

QIcon PanelView::thumbnail(const FileItem& item, int) {
    // Answers from the cache or asks for the image and returns an empty icon for now;
    // `thumbnailArrived` later reloads the cell, which then finds the image here.
    if (auto found = thumbnails_.find(item.url); found != thumbnails_.end()) return found->second;
    // `insert` reports true only for a path not yet pending, so repainting a cell many times while
    // its image is being made sends one request.
    if (pendingThumbnails_.insert(item.url).second) {
        // Without a native window the pixel ratio is not known yet, and 2.0 is assumed: 60 * 2.0
        // asks for 120 pixels.
        const qreal scale = window() != nullptr && window()->windowHandle() != nullptr ? devicePixelRatioF() : 2.0;
        const int side = static_cast<int>(thumbnailPoints * scale);
        std::weak_ptr<PanelView*> weak = anchor_;
        const PanelTab* tab = thumbnailTab_;
        ThumbnailGenerator::shared().generate(
            item.url, QSize(side, side), [weak, tab, url = item.url](std::optional<QImage> image) {
                // The result is passed to the main queue before the view is looked at, so the
                // cache and the pending set are touched only there. The path is captured by value,
                // because `item` may be gone by then.
                Dispatch::main().async([weak, tab, url, image = std::move(image)] {
                    auto view = weak.lock();
                    // A thumbnail of a folder the panel left is dropped.
                    if (!view || !*view || (*view)->thumbnailTab_ != tab || !(*view)->pendingThumbnails_.count(url))
                        return;
                    (*view)->thumbnailArrived(url, image);
                });
            });
    }
    return {};
}

void PanelView::thumbnailArrived(const fs::path& url, std::optional<QImage> image) {
    pendingThumbnails_.erase(url);
    // A failed request stores nothing: the file keeps its type icon and is asked for again when its
    // cell is drawn anew.
    if (!image) return;
    thumbnails_[url] = QIcon(QPixmap::fromImage(*image));
    // The row is searched by path when the image arrives, because rows may have moved since the
    // request. If the path is not listed, the image stays cached and no cell is reloaded.
    for (int row = 0; row < rowCount(); ++row) {
        if (rowItem(row).url == url) {
            table_->fileModel().reloadCell(row, 0);
            break;
        }
    }
}

// ---- The table's gestures ------------------------------------------------------------------------

// Every key goes to the panel first; what it leaves is the table's.
PanelController::KeyPress PanelView::keyPress(const QKeyEvent& event) const {
    PanelController::KeyPress press;
    press.event = keyEvent(event);
    press.characters = event.text().toStdString();
    // The table's current measures travel with the key, so a handler can tell how many rows fit: a
    // viewport 400 high with rows of 20 holds 20.
    press.visibleHeight = table_->viewport()->height();
    press.rowHeight = table_->verticalHeader()->defaultSectionSize();
    return press;
}

bool PanelView::fileTableKeyDown(QKeyEvent& event) { return panel_.fileTableKeyDown(keyPress(event)); }

// Builds the key press exactly as `fileTableKeyDown` does, so claiming a key and handling it are
// decided on the same data.
bool PanelView::fileTableClaimsKey(const QKeyEvent& event) { return panel_.claimsKey(keyPress(event)); }

void PanelView::fileTableDidClick() { panel_.fileTableDidClick(); }

QMenu* PanelView::fileTableMenu() {
    // The host builds the menu of file commands and pops it up itself.
    panel_.fileTableMenuRequested();
    // Returning no menu keeps the table from showing a second one.
    return nullptr;
}

void PanelView::fileTableDidBecomeFirstResponder() {
    if (panel_.host() != nullptr) panel_.host()->panelDidBecomeActive(panel_);
}

// ---- Drags ---------------------------------------------------------------------------------------

namespace {

// The operations a drag allows after the keyboard narrowed them, as file managers on Linux read the
// keys: Ctrl copies, Shift moves, Ctrl+Shift or Alt links.
PanelDropRules::Operations allowedOperations(const QDropEvent& event) {
    const Qt::DropActions possible = event.possibleActions();
    PanelDropRules::Operations allowed{possible.testFlag(Qt::CopyAction), possible.testFlag(Qt::MoveAction),
                                       possible.testFlag(Qt::LinkAction), false};
    const Qt::KeyboardModifiers keys = event.modifiers();
    const bool ctrl = keys.testFlag(Qt::ControlModifier);
    const bool shift = keys.testFlag(Qt::ShiftModifier);
    // The pair Ctrl+Shift has to be tested before each key alone, or it would count as a copy. The
    // keys only narrow what the source allows: with a source that permits copy and move, Alt
    // leaves nothing, because link was not among them.
    if ((ctrl && shift) || keys.testFlag(Qt::AltModifier)) return {false, false, allowed.link, false};
    if (ctrl) return {allowed.copy, false, false, false};
    if (shift) return {false, allowed.move, false, false};
    return allowed;
}

Qt::DropAction qtAction(PanelDropRules::Operation operation) {
    switch (operation) {
        case PanelDropRules::Operation::copy:
        // A generic operation has no Qt counterpart and is offered as a copy, the first choice of
        // `NavigationDrop::action` as well.
        case PanelDropRules::Operation::generic: return Qt::CopyAction;
        case PanelDropRules::Operation::move: return Qt::MoveAction;
        case PanelDropRules::Operation::link: return Qt::LinkAction;
        case PanelDropRules::Operation::none: return Qt::IgnoreAction;
    }
    return Qt::IgnoreAction;
}

}  // namespace

PanelDropRules::Drag PanelView::fileDrag(const QDropEvent& event, const QObject* source) {
    PanelDropRules::Drag drag;
    // Entries of the list that give no usable item are skipped, so `urls` can be shorter than the
    // dragged list, or empty.
    for (const auto& url : NavigationDrop::draggedURLs(event.mimeData()))
        if (url) drag.urls.push_back(*url);
    drag.sourceOperations = allowedOperations(event);
    drag.hasSource = source != nullptr;
    // The cast gives null for a null source and for any other kind of widget, so the flag is true
    // only for drags that start in a file table of this program.
    drag.fromTableView = qobject_cast<const FileTableView*>(source) != nullptr;
    const Qt::KeyboardModifiers keys = event.modifiers();
    // Ctrl together with Shift asks for a link, so it does not count as the copy key.
    drag.copyModifierHeld = keys.testFlag(Qt::ControlModifier) && !keys.testFlag(Qt::ShiftModifier);
    return drag;
}

// A drag from a marked row carries every marked file; from another row, that row's file.
std::vector<fs::path> PanelView::fileTableDraggedFiles(int row) {
    return panel_.dragAndDrop().draggedFiles(row, panel_.selection());
}

Qt::DropAction PanelView::fileTableValidateDrop(const QDropEvent& event, int row, bool onRow, int& targetRow) {
    const auto position = onRow ? PanelDropRules::Position::onRow : PanelDropRules::Position::aboveRow;
    const PanelDropRules::Proposal proposal =
        panel_.dragAndDrop().validate(fileDrag(event, event.source()), row, position);
    // The row to highlight comes from the proposal and may differ from the row under the pointer.
    // The header's hover mark is set from the panel's state after `validate`, so it matches the
    // position just judged.
    targetRow = proposal.row;
    headerBox_->setNavigationHovered(panel_.listNavigationHovered());
    return qtAction(proposal.operation);
}

bool PanelView::fileTableAcceptDrop(const QDropEvent& event, int row, bool onRow) {
    const auto position = onRow ? PanelDropRules::Position::onRow : PanelDropRules::Position::aboveRow;
    // The drag is read again from the drop event, because the modifier keys may have changed since
    // the last validation. The header's hover mark is removed whether or not the drop is accepted.
    const bool accepted = panel_.dragAndDrop().accept(fileDrag(event, event.source()), row, position);
    headerBox_->setNavigationHovered(false);
    return accepted;
}

// ---- Menus and fields ----------------------------------------------------------------------------

void PanelView::showMenu(const PanelMenu& items, PanelMenuAnchor anchor) {
    // The path field is the place for every anchor other than the two buttons. The menu opens 2
    // pixels below the chosen widget.
    QWidget* at = pathField_;
    if (anchor == PanelMenuAnchor::historyButton) at = historyButton_;
    if (anchor == PanelMenuAnchor::hotlistButton) at = hotlistButton_;
    QMenu* menu = makePanelMenu(items, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("PanelMenu"));
    menu->popup(at->mapToGlobal(QPoint(0, at->height() + 2)));
}

// Return, Escape and Down in the filter and path fields; the rename editor's keys and its focus.
bool PanelView::eventFilter(QObject* watched, QEvent* event) {
    // The fields' own keys are theirs even where the window binds them as shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so Enter on the number pad counts as a plain key, while
        // Shift, Ctrl or Alt do not.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const bool fieldKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                              key->key() == Qt::Key_Escape || key->key() == Qt::Key_Down ||
                              (watched == renameEditor_ && key->key() == Qt::Key_Tab);
        if (plain && fieldKey && (watched == filterField_ || watched == pathField_ || watched == renameEditor_)) {
            // Accepting a shortcut override makes Qt deliver the key as an ordinary key press
            // instead of firing the shortcut; the key press branch below then handles it. Tab is
            // claimed only for the rename editor.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        using Command = PanelFieldCommand;
        Command command = Command::other;
        if (plain && key->key() == Qt::Key_Escape) command = Command::cancel;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) command = Command::insertNewline;
        if (plain && key->key() == Qt::Key_Down) command = Command::moveDown;
        // The controller's answer is the filter's result: true consumes the key, false lets the
        // field handle it as usual. Other keys skip this and reach the field.
        if (watched == filterField_ && command != Command::other) return panel_.quickFilter().command(command);
        if (watched == pathField_ && command != Command::other)
            return panel_.pathField().command(command, pathField_->text().toStdString());
        if (watched == renameEditor_) {
            if (command == Command::cancel) {
                finishRenameEditor(true);
                return true;
            }
            // Returning true here also keeps Tab from moving the focus to the next widget.
            if (command == Command::insertNewline || key->key() == Qt::Key_Tab) {
                finishRenameEditor(false);
                return true;
            }
        }
    }
    // Clicking elsewhere commits the name; the window losing the keyboard to another window (a
    // switch to another program, a menu) leaves the editing as it is.
    if (watched == renameEditor_ && event->type() == QEvent::FocusOut && renameEditor_->isVisible()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) finishRenameEditor(false);
    }
    return QWidget::eventFilter(watched, event);
}

// ---- In-place rename -----------------------------------------------------------------------------

void PanelView::beginRenameEditor(int row) {
    if (row < 0 || row >= rowCount()) return;
    // The name and extension cells are reloaded because their content depends on whether the row
    // is being renamed, which the table learns through `isRenaming`.
    table_->fileModel().reloadCell(row, 0);
    if (auto ext = PanelColumns::indexOf("ext")) table_->fileModel().reloadCell(row, static_cast<int>(*ext));
    // Scrolling comes before positioning, since the cell's rectangle is that of the current scroll
    // state.
    table_->scrollTo(table_->model()->index(row, 0));
    const FileItem& item = rowItem(row);
    renameEditor_->setFont(table_->fileModel().cellFont("name"));
    renameEditor_->setText(QString::fromStdString(BytePreservingEdit::displayed(item.name)));
    positionRenameEditor();
    renameEditor_->show();
    renameEditor_->raise();
    renameEditor_->setFocus(Qt::OtherFocusReason);
    // The selection is set last, because `setText` clears any selection. The range comes from the
    // rename logic as a start and a length.
    const auto [start, length] = panel_.rename().selectedRange();
    renameEditor_->setSelection(start, length);
}

// Over the name cell, beside its icon.
void PanelView::positionRenameEditor() {
    const int row = panel_.rename().editRow();
    if (row < 0) return;
    const QRect cell = table_->visualRect(table_->model()->index(row, 0));
    // The icon is taken to be as wide as the cell is high, plus a gap of 2. In a cell 20 high the
    // editor starts 22 pixels from the left edge and ends with the cell on the right.
    const int icon = cell.height() + 2;
    renameEditor_->setGeometry(cell.adjusted(icon, 0, 0, 0));
}

void PanelView::finishRenameEditor(bool cancelled) {
    // Once no name is being edited a further call does nothing, as when the editor loses the focus
    // after Return. The editor is not hidden here: that happens in `closeRenameEditor`, when the
    // controller reports the rename as ended.
    if (!panel_.rename().isEditing()) return;
    panel_.rename().end(renameEditor_->text().toStdString(), cancelled);
}

void PanelView::closeRenameEditor() {
    if (!renameEditor_->isVisible()) return;
    renameEditor_->hide();
    // The rows are drawn again so that the name the editor covered reappears.
    table_->refreshVisibleRows();
}

}  // namespace skerro
