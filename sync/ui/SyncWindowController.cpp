/*
 * Runs the folder synchronization window, from the form through a reviewed comparison to a queued
 * job. The widgets are read as one form snapshot, which the review rules turn into options;
 * compare() runs the folder comparison in the background with them, and completeComparison() hands
 * the result to session_. The table model reads that same session, so code that changes the
 * session also reloads the model, as refilter() and invalidateComparison() do. A changed setting
 * drops the comparison, and synchronize() goes on only when the session still matches the options
 * and both paths. A non-null control_ means a comparison is running, while session_.syncRunning
 * marks a queued synchronization, whose end starts a new comparison.
 */
#include "sync/ui/SyncWindowController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/BackgroundJob.h"
#include "engine/ProgressWindowPresenter.h"
#include "engine/QueueJob.h"
#include "engine/RecoveryCenterHook.h"
#include "engine/TransferQueue.h"
#include "platform/BytePreservingEdit.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "platform/UserDefaults.h"
#include "platform/ui/PopupMenuAccessibility.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "settings/ui/ToolTableStyle.h"
#include "sync/SyncEngine.h"
#include "sync/SyncExecution.h"
#include "sync/SyncJob.h"
#include "sync/SyncStore.h"
#include "sync/ui/SyncFileDialogs.h"
#include "sync/ui/SyncHistoryWindowController.h"
#include "sync/ui/SyncReviewTableModel.h"

namespace skerro {

namespace fs = std::filesystem;
using Action = SyncEntry::Action;

namespace {

std::string local(const char* english) { return localized(english); }

// Kept as the untranslated text; each use passes it through local(), so the translation is looked
// up when the alert is shown.
constexpr const char* couldNotComplete = translatable("The operation could not be completed.");

// The state is set before any signal is connected, so the initial value triggers no handler. The
// box has no parent until a layout takes it.
QCheckBox* makeCheckBox(const char* title, bool on) {
    auto* box = new QCheckBox(qt(localized(title)));
    box->setChecked(on);
    return box;
}

// The trailing stretch takes up spare width, which keeps the widgets together at the leading edge.
// The layout has no parent here, so the caller must install it on a widget.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    layout->addStretch(1);
    return layout;
}

// Wraps a row so that it can stand where a single widget is expected, as in the form grid.
// Installing the layout makes the new widget the parent of everything in the row.
QWidget* rowWidget(std::initializer_list<QWidget*> widgets) {
    auto* widget = new QWidget;
    widget->setLayout(row(widgets));
    return widget;
}

}  // namespace

// The order of the steps matters: the controls, the profiles and the status line must exist before
// buildUI(), because it lays them out, fills the profile table and ends by reading the whole form
// and writing the status text.
SyncWindowController::SyncWindowController(const fs::path& left, const fs::path& right, std::function<void()> onDone)
    : ToolWindowController(QStringLiteral("Skerro Devu Zazazi"), QSize(1240, 850)),
      initialLeft_(left),
      initialRight_(right),
      onDone_(std::move(onDone)) {
    leftField_ = makeTextField("", "");
    rightField_ = makeTextField("", "");
    recursive_ = makeCheckBox(translatable("Subfolders"), true);
    content_ = makeCheckBox(translatable("SHA-256 comparison"), true);
    ignoreDate_ = makeCheckBox(translatable("Ignore date"), false);
    hidden_ = makeCheckBox(translatable("Hidden files"), false);
    deleteOrphans_ = makeCheckBox(translatable("Delete files missing on the source side"), false);
    mask_ = makeTextField("*", "");
    showEqual_ = makeCheckBox(translatable("Show equal"), false);
    table_ = new QTableView;
    profileTable_ = new QTableWidget(0, 1);
    profileName_ = makeTextField("", "");
    exclusions_ = makeTextField("", "");
    verify_ = makeCheckBox(translatable("Verify copies with SHA-256"), true);
    backup_ = makeCheckBox(translatable("Back up overwritten files"), true);
    history_ = makeCheckBox(translatable("Keep recovery history"), true);
    mode_ = new QComboBox;
    search_ = makeTextField("", "");
    // A damaged stored list is read element by element; nothing is written until the user changes it.
    profiles_ = SyncProfileList::load(UserDefaults::standard());
    status_ = new QLabel;
    status_->setFont(systemFont(11));
    status_->setTextFormat(Qt::PlainText);
    // Ignoring the width hint lets a long status text be cut off instead of forcing the window
    // wider.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    window()->setMinimumSize(1050, 760);
    window()->setObjectName(QStringLiteral("SkerroDevuZazazi"));
    // This needs the fields created above and sets the path without invalidating anything;
    // buildUI() brings the session and the status line into step afterwards.
    setFieldPath(true, left.string());
    setFieldPath(false, right.string());
    buildUI();
}

// A comparison still running holds its own share of the control, so cancelling here reaches it
// even though this object is going away. Its completion then finds the weak pointer expired and
// returns without touching the window.
SyncWindowController::~SyncWindowController() {
    if (control_) control_->cancel();
    // The window is deleted later than its controller; its table must not read the session meanwhile.
    if (model_) model_->detach();
}

// ---- Layout ----------------------------------------------------------------------------------------------

QFrame* SyncWindowController::makeCard(const std::string& title, const std::string& symbol, QWidget* content) {
    // Builds a framed box with a symbol and a title above the content. Adding the content to the
    // card's layout makes the card its parent.
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("syncCard"));
    auto* image = new QLabel;
    image->setFixedSize(22, 22);
    // An empty image of the same size stands in for a symbol that does not exist.
    const QIcon icon = systemSymbolImage(symbol);
    if (!icon.isNull())
        image->setPixmap(
            symbolPixmap(icon, QSize(22, 22), image->devicePixelRatioF(), image->palette().color(QPalette::Highlight)));
    auto* titleLabel = new QLabel(qt(title));
    titleLabel->setFont(systemFont(14, QFont::DemiBold));
    titleLabel->setTextFormat(Qt::PlainText);
    // Title labels and cards are remembered because applyTheme() recolours them one by one; a
    // label left out of this list keeps its old text colour after a theme change.
    labels_.push_back(titleLabel);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(image, 0, Qt::AlignVCenter);
    header->addWidget(titleLabel, 1, Qt::AlignVCenter);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    stack->addLayout(header);
    stack->addWidget(content);
    cards_.push_back(card);
    return card;
}

// Built once and reused for every right click. The items have no handlers of their own: the
// table's context menu code runs the menu and reads the choice from the item's data.
QMenu* SyncWindowController::makeActionMenu() {
    makeContextMenusAccessible();
    auto* menu = new QMenu(table_);
    const std::pair<const char*, Action> items[] = {
        {translatable("Copy to the right →"), Action::copyToRight},
        {translatable("← Copy to the left"), Action::copyToLeft},
        {translatable("Do nothing"), Action::none},
        {translatable("Delete on the right"), Action::deleteRight},
        {translatable("Delete on the left"), Action::deleteLeft},
    };
    for (const auto& [title, action] : items) {
        QAction* item = menu->addAction(qt(localized(title)));
        // The action travels as an integer and is cast back to Action in the context menu handler,
        // so the two casts must stay in step.
        item->setData(static_cast<int>(action));
    }
    return menu;
}

// The order follows what each step needs: setUpControls() creates the direction box that the form
// places, and the review table, its model and the Synchronize button exist before
// updateModeControls() drops the empty comparison through them.
void SyncWindowController::buildUI() {
    setUpControls();
    QWidget* form = makeSettingsForm();
    // The safety column, then the two cards.
    auto* safety = new QWidget;
    auto* safetyLayout = new QVBoxLayout(safety);
    safetyLayout->setContentsMargins(0, 0, 0, 0);
    for (QCheckBox* box : {verify_, backup_, history_, deleteOrphans_}) safetyLayout->addWidget(box);
    QFrame* settingsCard = makeCard(local("Sync settings"), "folder", form);
    QFrame* safetyCard = makeCard(local("Data safety"), "shield.lefthalf.filled", safety);
    setUpReviewTable();
    QWidget* toolbar = makeToolbar();
    QVBoxLayout* main = makeMainColumn(settingsCard, safetyCard, toolbar);
    QVBoxLayout* profileColumn = makeProfileColumn();

    auto* root = new QWidget;
    auto* rootLayout = new QHBoxLayout(root);
    rootLayout->setContentsMargins(16, 16, 16, 16);
    rootLayout->setSpacing(16);
    rootLayout->addLayout(profileColumn);
    rootLayout->addLayout(main, 1);
    // Return compares, as the Compare button's key; in the search field it only filters.
    root->installEventFilter(this);
    reloadProfileTable();
    installRootView(root);
    // Comes last because it reads nearly every control, lets the mode rules adjust them and,
    // through invalidateComparison(), writes the first status text.
    updateModeControls();
}

// The direction switch, the mode menu and what every control does, with their tool tips.
void SyncWindowController::setUpControls() {
    auto* directionBox = new QWidget;
    auto* directionLayout = new QHBoxLayout(directionBox);
    directionLayout->setContentsMargins(0, 0, 0, 0);
    directionLayout->setSpacing(0);
    direction_ = new QButtonGroup(directionBox);
    direction_->setExclusive(true);
    const char* segments[] = {"→", "↔", "←"};
    // The button ids 0, 1 and 2 follow the order of the arrows and are what form() stores as the
    // segment, so reordering the arrows changes the meaning of a stored segment.
    for (int index = 0; index < 3; ++index) {
        auto* button = new QToolButton;
        button->setText(qt(segments[index]));
        button->setCheckable(true);
        button->setMinimumWidth(40);
        direction_->addButton(button, index);
        directionLayout->addWidget(button);
    }
    direction_->button(0)->setChecked(true);
    directionControl_ = directionBox;
    // The position in this menu is the mode number used by the form and by
    // SyncReview::modeIndex(), so the titles must be added in exactly this order.
    for (const std::string& title : SyncReview::modeTitles()) mode_->addItem(qt(localized(title)));
    mode_->setCurrentIndex(0);
    search_->setPlaceholderText(qt(local("Search")));
    search_->setAccessibleName(qt(local("Filter the list")));
    deleteOrphans_->setEnabled(false);

    // This signal also fires when code changes the index, unlike the clicked signals below. That
    // is why applyForm() and showSyncWindow() block the menu's signals while they set it.
    QObject::connect(mode_, &QComboBox::currentIndexChanged, this, [this] { modeChanged(); });
    QObject::connect(direction_, &QButtonGroup::idClicked, this, [this] { replan(); });
    QObject::connect(deleteOrphans_, &QCheckBox::clicked, this, [this] { replan(); });
    // The verification, backup and history boxes are part of the options as well, so changing one
    // after a comparison calls for a new one just as a changed comparison rule does.
    for (QCheckBox* box : {recursive_, content_, ignoreDate_, hidden_, verify_, backup_, history_})
        QObject::connect(box, &QCheckBox::clicked, this, [this] { invalidateComparison(); });
    // Show equal and the search text change which rows are shown, not what was compared, so they
    // refilter the session instead of dropping it.
    QObject::connect(showEqual_, &QCheckBox::clicked, this, [this] { refilter(); });
    // textEdited reports typing but not setText(), so code that fills these fields must call
    // invalidateComparison() itself, as chooseLeft() and swapPaths() do.
    for (QLineEdit* field : {leftField_, rightField_, mask_, exclusions_})
        QObject::connect(field, &QLineEdit::textEdited, this, [this] { invalidateComparison(); });
    QObject::connect(search_, &QLineEdit::textChanged, this, [this] { refilter(); });

    deleteOrphans_->setToolTip(
        qt(local("Only in one-way mode: move target-only entries to the Trash after successful "
                 "copying. Never automatic in two-way mode.")));
    recursive_->setToolTip(
        qt(local("Compare subfolders and allow copying their contents. Disable to compare current-level files only.")));
    content_->setToolTip(qt(local("Compare full SHA-256 hashes of regular files.")));
    ignoreDate_->setToolTip(
        qt(local("Ignore modification timestamps. Different-sized files with the same names are conflicts.")));
    hidden_->setToolTip(qt(local("Include hidden entries beginning with a dot in the comparison.")));
    directionControl_->setToolTip(qt(local(
        "Choose the source direction. Two-way sync uses a verified common baseline or requests conflict resolution.")));
    mask_->setToolTip(qt(local("Wildcard filter for file names. Change it and click Compare again.")));
}

// The form of the settings card: the name, the two folders, the mode, the direction and the options.
QWidget* SyncWindowController::makeSettingsForm() {
    leftField_->setMinimumWidth(300);
    rightField_->setMinimumWidth(300);
    mask_->setFixedWidth(160);
    auto* chooseLeftButton = makeButton(local("Choose…"), std::nullopt, [this] { chooseLeft(); });
    auto* chooseRightButton = makeButton(local("Choose…"), std::nullopt, [this] { chooseRight(); });
    auto* swapButton = makeButton(local("Swap"), std::nullopt, [this] { swapPaths(); });
    return makeFormGrid({{local("Name:"), profileName_},
                         {local("Left:"), rowWidget({leftField_, chooseLeftButton})},
                         {local("Right:"), rowWidget({rightField_, chooseRightButton, swapButton})},
                         {local("Sync mode:"), rowWidget({mode_})},
                         {local("Direction:"), rowWidget({directionControl_})},
                         {local("Options:"), rowWidget({recursive_, content_, ignoreDate_, hidden_})},
                         {local("Mask:"), rowWidget({mask_})},
                         {local("Exclusions (;):"), exclusions_}});
}

// The review table and its context menu of actions.
void SyncWindowController::setUpReviewTable() {
    // The model keeps a pointer to session_, so the session has to outlive its use by the table;
    // the destructor detaches the model for that reason. The folder is read from the field at each
    // call, so it follows later edits.
    model_ = new SyncReviewTableModel(
        session_, [this](bool onLeft) { return fieldPath(onLeft); }, table_);
    table_->setModel(model_);
    table_->setAccessibleName(qt(local("Comparison results")));
    for (int column = 0; column < SyncReviewTableModel::columns; ++column)
        table_->setColumnWidth(column, SyncReviewTableModel::width(column));
    table_->setAlternatingRowColors(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->setMinimumHeight(130);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    actionMenu_ = makeActionMenu();
    // The position is in viewport coordinates, which both indexAt() and mapToGlobal() on the
    // viewport expect. A click below the last row gives an invalid index and is passed on as row
    // -1, and a menu closed without a choice returns null and changes nothing.
    QObject::connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex clicked = table_->indexAt(position);
        QAction* chosen = actionMenu_->exec(table_->viewport()->mapToGlobal(position));
        if (chosen) applyAction(static_cast<Action>(chosen->data().toInt()), clicked.isValid() ? clicked.row() : -1);
    });
}

// Compare, Show equal and the search field on the left; Synchronize on the right.
QWidget* SyncWindowController::makeToolbar() {
    // The same button starts and stops: compare() cancels when a comparison is running, and the
    // button's text is switched to Stop for that time.
    compareButton_ = makeButton(local("Compare"), "magnifyingglass", [this] { compare(); });
    syncButton_ = makeButton(local("Synchronize"), "arrow.triangle.2.circlepath", [this] { synchronize(); });
    // Stays disabled until refilter() asks the session whether synchronizing is possible under the
    // current options.
    syncButton_->setEnabled(false);
    search_->setFixedWidth(130);
    auto* toolbar = new QWidget;
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    toolbarLayout->setSpacing(8);
    toolbarLayout->addWidget(compareButton_);
    toolbarLayout->addWidget(showEqual_);
    toolbarLayout->addWidget(search_);
    toolbarLayout->addStretch(1);
    toolbarLayout->addWidget(syncButton_);
    return toolbar;
}

// The heading, the two cards, the toolbar, the status, the review table and the hint below it.
QVBoxLayout* SyncWindowController::makeMainColumn(QFrame* settingsCard, QFrame* safetyCard, QWidget* toolbar) {
    hint_ =
        new QLabel(qt(local("Right-click to review each action. Copying replaces target files; deletions require "
                            "separate opt-in and confirmation.")));
    hint_->setFont(systemFont(11));
    hint_->setTextFormat(Qt::PlainText);
    // Like the status line, the hint must not widen the window when its translation is long.
    hint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* heading = new QLabel(QStringLiteral("Skerro Devu Zazazi"));
    heading->setFont(systemFont(24, QFont::DemiBold));
    labels_.push_back(heading);
    auto* main = new QVBoxLayout;
    main->setSpacing(8);
    main->addWidget(heading);
    main->addWidget(settingsCard);
    main->addWidget(safetyCard);
    main->addWidget(toolbar);
    main->addWidget(status_);
    // The stretch factor gives the table the spare height of the column, while the cards, the
    // toolbar and the texts keep their own.
    main->addWidget(table_, 1);
    main->addWidget(hint_);
    return main;
}

// The profile list and the buttons that manage the profiles, the history and the Recovery Center.
QVBoxLayout* SyncWindowController::makeProfileColumn() {
    profileTable_->setHorizontalHeaderLabels({qt(local("Sync profiles"))});
    profileTable_->setAccessibleName(qt(local("Sync profiles")));
    profileTable_->horizontalHeader()->setStretchLastSection(true);
    profileTable_->verticalHeader()->hide();
    profileTable_->verticalHeader()->setDefaultSectionSize(28);
    profileTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    profileTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    profileTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    profileTable_->setFixedWidth(220);
    profileTable_->setMinimumHeight(160);
    // This signal also follows selection changes made by code, so code that rebuilds the rows or
    // selects one reaches profileSelectionChanged() unless it blocks the table's signals.
    QObject::connect(profileTable_, &QTableWidget::itemSelectionChanged, this, [this] { profileSelectionChanged(); });
    auto* profileColumn = new QVBoxLayout;
    profileColumn->setSpacing(8);
    profileColumn->addWidget(profileTable_, 1);
    auto buttonRow = [](QPushButton* a, QPushButton* b) {
        auto* layout = new QHBoxLayout;
        layout->setSpacing(8);
        layout->addWidget(a);
        layout->addWidget(b);
        return layout;
    };
    profileColumn->addLayout(buttonRow(makeButton(local("New"), "plus", [this] { newProfile(); }),
                                       makeButton(local("Delete"), "minus", [this] { deleteProfile(); })));
    profileColumn->addLayout(buttonRow(makeButton(local("Save"), std::nullopt, [this] { saveProfile(); }),
                                       makeButton(local("Duplicate"), std::nullopt, [this] { duplicateProfile(); })));
    profileColumn->addLayout(buttonRow(makeButton(local("Import"), std::nullopt, [this] { importProfile(); }),
                                       makeButton(local("Export"), std::nullopt, [this] { exportProfile(); })));
    profileColumn->addWidget(makeButton(local("Sync history"), std::nullopt, [this] { openHistory(); }));
    profileColumn->addWidget(makeButton(local("Recovery Center"), std::nullopt, [this] { openRecovery(); }));
    return profileColumn;
}

// Installed on the root widget, so it sees key presses sent there, including those a focused child
// passes up unhandled. While a comparison runs, Return stops it, because compare() then acts as
// Stop.
bool SyncWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Enter is the key on the numeric pad, which Qt reports apart from the main Return
        // key.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !search_->hasFocus()) {
            compare();
            return true;
        }
    }
    return ToolWindowController::eventFilter(watched, event);
}

// May run before the controls exist; then only the base class applies the theme. Past the table_
// check it also relies on hint_ and model_, which buildUI() creates before it installs the root
// view.
void SyncWindowController::applyTheme() {
    ToolWindowController::applyTheme();
    if (!table_) return;
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    const int style = ThemePalette::shared().chromeStyle();
    const int radius = (style == ThemePalette::retro95Style || style == ThemePalette::retro31Style) ? 0
                       : (style == ThemePalette::ncStyle || style == ThemePalette::beaStyle)        ? 2
                                                                                                    : 9;
    // Painted, not styled: the fields, boxes and buttons on a card inherit the window's palette.
    for (QFrame* card : cards_) setCardColors(*card, {chrome.raised, chrome.border, radius});
    // The label's own palette is copied, one colour is changed and it is set back, so its other
    // colours stay as they were.
    for (QLabel* label : labels_) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, chrome.text);
        label->setPalette(palette);
    }
    for (QLabel* secondary : {status_, hint_}) {
        QPalette palette = secondary->palette();
        palette.setColor(QPalette::WindowText, chrome.secondary);
        secondary->setPalette(palette);
    }
    styleToolTable(table_);
    styleToolTable(profileTable_);
    model_->reload();
    reloadProfileTable();
}

// The geometry is saved before the base class releases the window, because saveFrame() needs
// window() and does nothing without it. Cancelling here ends a running comparison; a queued
// synchronization has its own control and goes on.
void SyncWindowController::releaseWindow() {
    if (control_) control_->cancel();
    saveFrame();
    ToolWindowController::releaseWindow();
}

// Stores Qt's own geometry bytes under frameKey as they are; showSyncWindow() gives the same bytes
// back to restoreGeometry(), so nothing else should be written under that key.
void SyncWindowController::saveFrame() const {
    if (!window()) return;
    const QByteArray frame = window()->saveGeometry();
    UserDefaults::standard().setData(frameKey, std::vector<std::uint8_t>(frame.begin(), frame.end()));
}

// ---- The form --------------------------------------------------------------------------------------------

std::string SyncWindowController::fieldPath(bool left) const {
    // The path is rebuilt from the stored origin and the text now in the field, since the field
    // shows a display form of the path. Code that needs the real path must call this and not read
    // the field's text.
    const QLineEdit* field = left ? leftField_ : rightField_;
    return BytePreservingEdit::restored(left ? leftOrigin_ : rightOrigin_, field->text().toStdString());
}

// Origin and text must change together, because fieldPath() combines them. Setting the text does
// not invalidate the comparison, so callers do that themselves once the paths are in place.
void SyncWindowController::setFieldPath(bool left, const std::string& path) {
    (left ? leftOrigin_ : rightOrigin_) = path;
    (left ? leftField_ : rightField_)->setText(qt(BytePreservingEdit::displayed(path)));
}

// Takes one snapshot of the controls for the review rules. The enabled states of the direction and
// deletion controls are included because the rules set them too, and the baseline comes from the
// last compare() rather than from a widget. The two folders and the profile name are not part of
// it.
SyncReview::Form SyncWindowController::form() const {
    SyncReview::Form form;
    form.mode = mode_->currentIndex();
    form.segment = direction_->checkedId();
    form.directionEnabled = directionControl_->isEnabled();
    form.recursive = recursive_->isChecked();
    form.compareContent = content_->isChecked();
    form.ignoreDate = ignoreDate_->isChecked();
    form.includeHidden = hidden_->isChecked();
    form.deleteOrphans = deleteOrphans_->isChecked();
    form.deletionEnabled = deleteOrphans_->isEnabled();
    form.mask = mask_->text().toStdString();
    form.exclusions = exclusions_->text().toStdString();
    form.verifyCopies = verify_->isChecked();
    form.backupCopies = backup_->isChecked();
    form.keepHistory = history_->isChecked();
    form.baseline = activeBaseline_;
    return form;
}

// Writes a snapshot back to the controls without starting their handlers: setChecked() and
// setText() do not emit the clicked and textEdited signals connected here. The baseline is not
// taken from the form, and the caller must invalidate the comparison.
void SyncWindowController::applyForm(const SyncReview::Form& form) {
    // A changed index would otherwise call modeChanged(), which reads the half-written controls
    // and applies a form of its own in the middle of this one.
    const QSignalBlocker blockMode(mode_);
    // An empty choice is reported as -1 and becomes 0, the first mode.
    mode_->setCurrentIndex(std::max(form.mode, 0));
    // A segment number with no button gives null, and the direction then stays as it was.
    if (QAbstractButton* segment = direction_->button(form.segment)) segment->setChecked(true);
    directionControl_->setEnabled(form.directionEnabled);
    recursive_->setChecked(form.recursive);
    content_->setChecked(form.compareContent);
    ignoreDate_->setChecked(form.ignoreDate);
    hidden_->setChecked(form.includeHidden);
    deleteOrphans_->setEnabled(form.deletionEnabled);
    deleteOrphans_->setChecked(form.deleteOrphans);
    verify_->setChecked(form.verifyCopies);
    backup_->setChecked(form.backupCopies);
    history_->setChecked(form.keepHistory);
    mask_->setText(qt(form.mask));
    exclusions_->setText(qt(form.exclusions));
}

SyncOptions SyncWindowController::currentOptions() const { return SyncReview::currentOptions(form()); }

// Reads the form, lets the review rules adjust it to the chosen mode, writes it back and drops the
// comparison. Code that sets the mode menu with its signals blocked must call this afterwards.
void SyncWindowController::updateModeControls() {
    SyncReview::Form current = form();
    SyncReview::updateModeControls(current);
    applyForm(current);
    invalidateComparison();
}

void SyncWindowController::modeChanged() { updateModeControls(); }

// Only the deletion box is written back, since whether it may be used depends on the direction. No
// new plan is made here: the old comparison is dropped and the user has to compare again.
void SyncWindowController::replan() {
    SyncReview::Form current = form();
    SyncReview::replan(current);
    deleteOrphans_->setEnabled(current.deletionEnabled);
    deleteOrphans_->setChecked(current.deleteOrphans);
    invalidateComparison();
}

void SyncWindowController::chooseLeft() {
    // A dialog closed without a choice gives no folder, and both the path and the present
    // comparison stay.
    if (std::optional<fs::path> folder = SyncFileDialogs::chooseFolder()) {
        setFieldPath(true, folder->string());
        invalidateComparison();
    }
}

void SyncWindowController::chooseRight() {
    if (std::optional<fs::path> folder = SyncFileDialogs::chooseFolder()) {
        setFieldPath(false, folder->string());
        invalidateComparison();
    }
}

void SyncWindowController::swapPaths() {
    // Both paths are read before either is written, because setFieldPath() replaces the origin and
    // the text. With /a and /b, writing the left side first and then reading it would leave /b on
    // both sides.
    const std::string left = fieldPath(true);
    const std::string right = fieldPath(false);
    setFieldPath(true, right);
    setFieldPath(false, left);
    invalidateComparison();
}

// ---- Comparison and review -------------------------------------------------------------------------------

void SyncWindowController::invalidateComparison() {
    // The baseline feeds currentOptions() through the form, so it has to go together with the
    // results it was used for. The status line below is left alone while a synchronization runs.
    activeBaseline_.reset();
    session_.invalidate();
    if (model_) model_->reload();
    if (syncButton_) syncButton_->setEnabled(false);
    // Before the first comparison there is nothing that changed: the line says what to do first.
    if (!session_.syncRunning)
        status_->setText(qt(local(hasCompared_ ? "Comparison settings changed. Click Compare again."
                                               : translatable("Choose two folders and click Compare."))));
}

// Starts a comparison, or stops the one that is running. Widgets are read here on the way in, and
// the background call works with its own copies of the options and paths.
void SyncWindowController::compare() {
    if (control_) {
        // The comparison ends with the cancelled error; its completion restores the controls.
        control_->cancel();
        return;
    }
    // Needed although the Compare button is disabled during a synchronization, because the Return
    // key reaches this method without the button.
    if (session_.syncRunning) return;
    const std::optional<fs::path> left = SyncReview::standardizedFolder(fieldPath(true));
    const std::optional<fs::path> right = SyncReview::standardizedFolder(fieldPath(false));
    if (!left || !right) {
        showAlert(local("Choose two absolute folder paths."), "", AlertStyle::informational);
        return;
    }
    // Must come before the baseline is loaded, since it clears activeBaseline_.
    invalidateComparison();
    control_ = std::make_shared<OperationControl>();
    session_.comparing = true;
    hasCompared_ = true;
    // A baseline is loaded only when a profile is set, as it is found by the profile's id, and
    // only for the mode that works in both directions.
    if (profileID_ && currentOptions().studioMode == SyncMode::both) {
        try {
            activeBaseline_ = SyncEngine::loadBaseline(*profileID_, *left, *right);
        } catch (...) {
            // completeComparison() will not run after this failure, so control_ and the comparing
            // flag are reset by hand. If control_ stayed set, the next click would be taken as
            // Stop.
            showAlert(local(couldNotComplete), errorDescription(std::current_exception()));
            control_.reset();
            session_.comparing = false;
            return;
        }
    }
    // Read after the baseline is loaded because form() includes it. Options taken earlier would
    // lack the baseline and would not match what currentOptions() gives at completion.
    const SyncOptions options = currentOptions();
    compareButton_->setText(qt(local("Stop")));
    status_->setText(qt(local("Comparing…")));
    syncButton_->setEnabled(false);

    // A weak pointer lets the window close while the comparison runs. shared_from_this() needs a
    // controller already held by a shared pointer, so compare() cannot be called from the
    // constructor.
    auto self = std::weak_ptr<SyncWindowController>(std::static_pointer_cast<SyncWindowController>(shared_from_this()));
    // The call is not dropped on Stop: its cancelled end is what restores the controls.
    BackgroundJob::call([control = control_, options, left = *left,
                         right = *right] { return SyncEngine::compareFolders(left, right, options, control.get()); },
                        nullptr, AfterCancel::deliver,
                        [self, options, left = *left, right = *right](CallResult<std::vector<SyncEntry>> result) {
                            auto window = self.lock();
                            if (!window) return;
                            // An empty optional means the comparison failed or was stopped, which
                            // differs from a successful one that found no entries.
                            std::optional<std::vector<SyncEntry>> entries;
                            if (result.succeeded()) entries = std::move(result.value());
                            window->completeComparison(options, left, right, std::move(entries), result.error());
                        });
}

void SyncWindowController::completeComparison(const SyncOptions& options, const fs::path& left, const fs::path& right,
                                              std::optional<std::vector<SyncEntry>> result, std::exception_ptr error) {
    // Cleared first, so that the next call of compare() starts a comparison instead of cancelling
    // one that has ended.
    control_.reset();
    compareButton_->setText(qt(local("Compare")));
    // The session gets the options and paths the comparison started with as well as those in the
    // form now, since the user may have edited them meanwhile. A refused result is dropped, and
    // the method returns before the error alert.
    if (!session_.complete(options, {left, right}, currentOptions(), fieldPath(true), fieldPath(false),
                           std::move(result))) {
        invalidateComparison();
        return;
    }
    // A cancelled comparison is the user's own Stop and needs no alert.
    if (error && errorFacts(error).kind != DuvaneError::Kind::cancelled)
        showAlert(local(couldNotComplete), errorDescription(error));
    // Also runs after a failure or a stop, so that the status line no longer says that a
    // comparison is in progress.
    refilter();
}

// The session works out the visible rows before the model reloads them. The summary, like the plan
// in synchronize(), is built from session_.entries and not from the table's rows, so an action can
// be carried out for an entry that the filter hides.
void SyncWindowController::refilter() {
    session_.refilter(showEqual_->isChecked(), search_->text().toStdString());
    model_->reload();
    status_->setText(qt(SyncReview::summaryText(SyncReview::summarize(session_.entries))));
    syncButton_->setEnabled(session_.synchronizeEnabled(currentOptions()));
}

void SyncWindowController::applyAction(Action action, int clickedRow) {
    std::vector<int> selected;
    // Row numbers belong to the present filter, so they are gathered and used before refilter()
    // can change which entry a row stands for.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) selected.push_back(index.row());
    // The session decides whether the action is allowed under the current options. A refused
    // deletion is explained to the user, and the rows and the summary are renewed only when
    // something was applied.
    const auto outcome = session_.applyAction(action, SyncReview::targetRows(clickedRow, selected), currentOptions());
    if (outcome == SyncReview::Session::ActionOutcome::deletionDisabled) {
        showAlert(local("Deletion is disabled"),
                  local("First choose one-way synchronization and explicitly enable deletion of target-only entries."),
                  AlertStyle::informational);
        return;
    }
    if (outcome == SyncReview::Session::ActionOutcome::applied) refilter();
}

// ---- Synchronize -----------------------------------------------------------------------------------------

void SyncWindowController::synchronize() {
    // One snapshot serves the freshness check, the plan and the job, so all three work with the
    // same settings.
    const SyncOptions options = currentOptions();
    // Changed options drop the comparison at once, while a stale one stays on screen behind the
    // alert. In both cases nothing is queued.
    switch (session_.freshness(options, fieldPath(true), fieldPath(false))) {
        case SyncReview::Session::Freshness::stale:
            showAlert(local("Compare again"),
                      local("The paths or comparison options changed. Review a fresh comparison before synchronizing."),
                      AlertStyle::informational);
            return;
        case SyncReview::Session::Freshness::optionsChanged:
            invalidateComparison();
            showAlert(local("Compare again"), local("The comparison settings changed."), AlertStyle::informational);
            return;
        case SyncReview::Session::Freshness::fresh: break;
    }
    // The plan uses the paths that were reviewed, not the field texts. Reading the optional here
    // relies on a fresh session having them set.
    const auto [left, right] = *session_.reviewedPaths;
    const SyncProfile profile = currentProfile();
    // Two-way mode rules out deletions whatever the box says: with direction both and
    // deleteOrphans true, the result is still false.
    const bool allowDeletions = options.direction != SyncOptions::Direction::both && options.deleteOrphans;
    SyncEngine::ExecutionPlan plan =
        SyncEngine::makeExecutionPlan(session_.entries, left, right, allowDeletions, options, profile.name);
    // With nothing to copy or delete the method ends without a question or a job.
    if (plan.copies.empty() && plan.deletions.empty()) return;
    const bool deletes = !plan.deletions.empty();
    // Unresolved conflicts stop the run only when the plan also deletes; a plan with copies alone
    // goes on to the confirmation.
    if (deletes && SyncReview::hasUnresolvedConflicts(session_.entries)) {
        showAlert(local("Resolve conflicts before deleting files."), "", AlertStyle::informational);
        return;
    }
    // The plan is built before the question, so the preview describes the very plan that is handed
    // to the job. Deletions need a second confirmation, and declining either leaves the comparison
    // as it was.
    if (!confirmAlert(local("Start synchronization?"), SyncReview::previewText(plan), local("Synchronize"), deletes))
        return;
    if (deletes && !confirmAlert(local("Confirm deletions"),
                                 localizedFormat("%ld reviewed files will be moved to the Trash.",
                                                 {static_cast<std::int64_t>(plan.deletions.size())}),
                                 local("Delete"), true))
        return;

    // Set before the job is queued, so compare() refuses to start from here on. finishSync()
    // undoes this and the disabled Compare button.
    session_.syncRunning = true;
    syncButton_->setEnabled(false);
    compareButton_->setEnabled(false);
    // The plan is moved into the request, so it must not be read below this line; whether it
    // deletes and how many files were needed earlier.
    SyncJob::Request request{profile.name, {left, right}, options, std::move(plan), session_.entries, profileID_};
    // The job gets a control of its own rather than control_, so closing this window cancels a
    // comparison but not a synchronization.
    auto job = std::make_shared<QueueJob>("Skerro Devu Zazazi · " + profile.name, std::make_shared<OperationControl>(),
                                          std::nullopt, std::make_unique<SyncJob>(std::move(request)));
    auto self = std::weak_ptr<SyncWindowController>(std::static_pointer_cast<SyncWindowController>(shared_from_this()));
    // Set before the job is queued, so that even a job that ends at once finds its completion. The
    // job can outlive the window, and the weak pointer then makes this do nothing.
    job->completion = [self](const TransferResult& result) {
        if (auto window = self.lock()) window->finishSync(result);
    };
    TransferQueue::shared().enqueue(job);
    showProgressWindow(job, 0.6);
}

// The running flag has to be cleared before compare() at the end, which would otherwise return at
// once. That comparison replaces the reviewed entries, which describe the folders as they were
// before the run.
void SyncWindowController::finishSync(const TransferResult& result) {
    session_.syncRunning = false;
    compareButton_->setEnabled(true);
    if (onDone_) onDone_();
    showFailureSummary(result.failures, local("Synchronization finished with errors"));
    compare();
}

// ---- Other windows ---------------------------------------------------------------------------------------

void SyncWindowController::openHistory() { std::make_shared<SyncHistoryWindowController>()->present(); }

void SyncWindowController::openRecovery() { RecoveryCenterHook::open(); }

// Opens a window for two folders in a given mode. The constructor has already set up the controls
// for the first mode, so they are adjusted once more after the real one is chosen.
std::shared_ptr<SyncWindowController> showSyncWindow(const fs::path& left, const fs::path& right,
                                                     const std::string& mode, std::function<void()> onDone) {
    auto window = std::make_shared<SyncWindowController>(left, right, std::move(onDone));
    {
        // Blocked so that choosing the mode does not run modeChanged(); the direct call below does
        // the work once, and also when the index did not change.
        const QSignalBlocker block(window->modeMenu());
        window->modeMenu()->setCurrentIndex(SyncReview::modeIndex(fromRawValue<SyncMode>(mode)));
    }
    window->updateModeControls();
    window->present();
    // With no stored geometry, as on first use, the window keeps the size it was given. QByteArray
    // copies the bytes, so they need not outlive this statement.
    if (std::optional<std::vector<std::uint8_t>> frame = UserDefaults::standard().data(SyncWindowController::frameKey))
        window->window()->restoreGeometry(
            QByteArray(reinterpret_cast<const char*>(frame->data()), static_cast<qsizetype>(frame->size())));
    return window;
}

}  // namespace skerro
