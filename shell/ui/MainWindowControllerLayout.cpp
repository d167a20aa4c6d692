// The main window's layout, its settings and the panel divider.
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "archives/ui/ArchiveInspectorView.h"
#include "basket/ui/SkerroSidebarContainer.h"
#include "engine/ui/TransferQueueViewController.h"
#include "panels/ui/PreviewController.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "settings/ui/AppearanceTrackingRootView.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "shell/MainWindowGeometry.h"
#include "shell/SessionStore.h"
#include "shell/ui/ButtonBar.h"
#include "shell/ui/FunctionKeyBar.h"
#include "shell/ui/MainAreaView.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowControllerSupport.h"
#include "shell/ui/PanelWorkspaceView.h"
#include "shell/ui/SkerroPanelSplitView.h"
#include "sidebar/ui/SidebarController.h"

namespace skerro {

namespace {

// A view's background in one colour (Qt widgets have no layers).
void fill(QWidget* view, const QColor& color) {
    // A null view is skipped, so applySettings can pass the root, main area and workspace without
    // checking them first.
    if (!view) return;
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    // Without this a child widget leaves its background unpainted and its parent shows through,
    // whatever the palette says.
    view->setAutoFillBackground(true);
}

// Labels draw with WindowText and line edits with Text, so both roles are set and one helper
// serves the prompt and the field. Base, the field's own background, changes only when a colour is
// given. Unlike fill, this dereferences the view at once, so it must not be null.
void setTextColors(QWidget* view, const QColor& text, const std::optional<QColor>& base = std::nullopt) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    if (base) palette.setColor(QPalette::Base, *base);
    view->setPalette(palette);
}

// The family comes from the system's fixed-width font, the size from systemFont for the same
// points, so that command line text is as large as interface text asked for with the same number.
QFont monospacedFont(double points) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(systemFont(points).pointSizeF());
    return font;
}

}  // namespace

// ---- Support views -------------------------------------------------------------------------------------

ReservedPaneView::ReservedPaneView(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) { applyTheme(); }

void ReservedPaneView::applyTheme() {
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    // Only the sidebar kind gets the sidebar colour; preview and inspector both take the plain
    // background.
    fill(this, kind_ == Kind::sidebar ? chrome.sidebar : chrome.background);
}

MainWindowController::DividerDoubleClickMonitor::DividerDoubleClickMonitor(MainWindowController& controller)
    : controller_(controller) {
    // A filter on the application object sees events before the widget they are meant for, which
    // lets it catch clicks that land on a panel row rather than on the divider.
    qApp->installEventFilter(this);
}

MainWindowController::DividerDoubleClickMonitor::~DividerDoubleClickMonitor() { qApp->removeEventFilter(this); }

// Returns true only for a left double click near the divider of this window, which consumes the
// event. Every other event returns false and goes on to its receiver unchanged, which matters
// because the events of the whole application pass through here.
bool MainWindowController::DividerDoubleClickMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonDblClick) return false;
    // The application also delivers mouse events to objects that are no widgets, such as the
    // native window object; the cast gives null for those and the event passes on.
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* mouse = static_cast<QMouseEvent*>(event);
    SkerroPanelSplitView* split = controller_.panelSplit_;
    if (!widget || mouse->button() != Qt::LeftButton || !split || !split->hasTwoPanes() || split->isHidden() ||
        widget->window() != controller_.window_)
        return false;
    // The event's local position belongs to whichever widget was hit, so the global position is
    // mapped into the split view, where the pane geometry is measured.
    const QPointF point = split->mapFromGlobal(mouse->globalPosition());
    // The centre is the left pane's right edge plus half the divider. With a left pane at x 0, 500
    // wide, and a divider of 10, it is 505, and clicks from x 492 to 518 count.
    const double centre =
        split->leftPane()->geometry().x() + split->leftPane()->geometry().width() + split->dividerThickness() * 0.5;
    if (point.y() < 0 || point.y() > split->height() || std::abs(point.x() - centre) > 13) return false;
    controller_.resetSplitRatio();
    return true;
}

// ---- Building the layout ---------------------------------------------------------------------------------

void MainWindowController::buildLayout() {
    // 1-4: the split view with both panels; the workspace places them from the stored ratio.
    panelSplit_ = new SkerroPanelSplitView();
    workspace_ = new PanelWorkspaceView();
    // The workspace holds the ratio that every later relayout uses, so the stored value is put
    // there before anything is laid out.
    workspace_->preferredSplitRatio =
        MainWindowGeometry::storedSplitRatio(UserDefaults::standard().object(SessionStore::splitRatioKey));
    // The split view reports its own double clicks here, and the application-wide monitor calls
    // the same resetSplitRatio, so both routes end in the same state.
    panelSplit_->onDividerDoubleClick = [this] { resetSplitRatio(); };
    panelSplit_->onDividerDragEnded = [this] { storeSplitRatioAfterDrag(); };
    panelSplit_->onDividerPositionChanged = [this](double position) { trackSplitRatio(position); };
    // A provisional size only; the workspace's relayout gives the split view its real geometry.
    panelSplit_->resize(1100, 600);
    // panelView returns null while there are no slots, so restoreSession must have run before the
    // layout is built. Panel 0 becomes the left pane, panel 1 the right.
    panelSplit_->setPanes(panelView(0), panelView(1));

    // 5-7: the workspace's bottom slot.
    queueController_ = std::make_unique<TransferQueueViewController>();
    auto* inspector = new ArchiveInspectorView();
    inspector->onClose = [this] {
        workspace_->showsArchiveInspector = false;
        workspace_->updateAccessoryVisibility();
    };
    archiveInspector_ = inspector;
    // The workspace works through these pointers, so they are set before the visibility updates
    // below, which show, hide and place the views behind them.
    workspace_->panes = panelSplit_;
    workspace_->queue = queueController_->view();
    workspace_->archiveInspector = archiveInspector_;
    // The workspace has no Qt layout. Its children are placed by setGeometry in its relayout, so
    // each needs it as parent for the coordinates to be right.
    for (QWidget* view : {static_cast<QWidget*>(panelSplit_), queueController_->view(), archiveInspector_})
        view->setParent(workspace_);
    workspace_->showsQueue = settings_.showQueue();
    workspace_->updateQueueVisibility();
    workspace_->showsArchiveInspector = false;
    workspace_->updateAccessoryVisibility();

    // 9-10: the command bar.
    commandPrompt_ = new MiddleElidingLabel(QString());
    commandField_ = makeTextField("", localized("Command line – e.g. cd ~/Documents, open ., ls -la"));
    commandPrompt_->setFont(monospacedFont(13));
    commandField_->setFont(monospacedFont(13));
    commandPrompt_->setMaximumWidth(360);
    commandPrompt_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    commandBar_ = new QWidget();
    auto* commandRow = new QHBoxLayout(commandBar_);
    commandRow->setSpacing(6);
    commandRow->setContentsMargins(10, 6, 10, 6);
    commandRow->addWidget(commandPrompt_);
    // The stretch of 1 gives the field all the width the prompt leaves; the prompt's cap of 360
    // keeps a long path from squeezing the field out.
    commandRow->addWidget(commandField_, 1);
    commandBar_->setFixedHeight(38);

    // 11-12: the bars; what they choose goes through the dispatcher.
    std::weak_ptr<MainWindowController*> weak = anchor_;
    // The bars keep copies of this callback. It holds the controller only weakly, so a command
    // that arrives after the anchor is gone does nothing instead of reaching a destroyed
    // controller.
    const auto dispatch = [weak](CommandID command) {
        if (auto anchor = weak.lock()) (*anchor)->perform(command);
    };
    functionBar_ = new FunctionKeyBar(settings_, dispatch);
    buttonBar_ = new ButtonBar(settings_, dispatch, [dispatch] { dispatch(CommandID::customizeToolbar); });

    // 13-16: the main area's columns.
    sidebarContainer_ = buildSidebar();
    preview_ = new PreviewController();
    mainArea_ = new MainAreaView();
    mainArea_->setSidebar(sidebarContainer_);
    mainArea_->setCenter(workspace_);
    mainArea_->setPreview(preview_);
    // The ratio can only become a divider position once the columns have real widths, so the split
    // waits for the main area's first layout.
    mainArea_->onFirstLayout = [weak = std::weak_ptr<MainWindowController*>(anchor_)] {
        if (auto anchor = weak.lock()) (*anchor)->applyInitialSplit();
    };

    // 17-20: the root view, four rows from top to bottom.
    auto* root = new AppearanceTrackingRootView();
    root->onSystemAppearanceChanged = [weak = std::weak_ptr<MainWindowController*>(anchor_)] {
        if (auto anchor = weak.lock()) {
            // The palette tells the views that follow it; the window restyles its own chrome.
            ThemePalette::shared().refresh();
            (*anchor)->applySettings();
        }
    };
    root->setMinimumSize(820, 480);
    auto* rows = new QVBoxLayout(root);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(buttonBar_);
    // Only the main area stretches, so it takes the extra height when the window grows while the
    // bars keep theirs.
    rows->addWidget(mainArea_, 1);
    rows->addWidget(commandBar_);
    rows->addWidget(functionBar_);
    mainArea_->setMinimumHeight(240);
    rootView_ = root;
    // From here on the panels belong to the window. focusActiveTable checks exactly that, so
    // activatePanel with focus has to come after this line.
    window_->setCentralWidget(root);

    installDividerDoubleClickMonitor();
    // From now on a new theme sets the application palette before the views re-theme.
    ThemePalette::shared().setManagesApplicationPalette(true);
    applySettings();
    activatePanel(0, true);
    startFirstListings();
}

// Brings the whole window in line with the current theme and settings: first colours, then which
// parts are visible, then the contents of the bars. It may run repeatedly, and most members are
// checked for null first.
void MainWindowController::applySettings() {
    // The palette has reloaded itself for a new theme; the panels follow their own settings.
    ThemePalette& palette = ThemePalette::shared();
    // The appearance is applied before chrome() is read, so that the colours used below are those
    // of the theme now in force.
    palette.applyAppearance();
    const ThemePalette::Chrome chrome = palette.chrome();
    if (window_) fill(window_, chrome.background);
    fill(rootView_, chrome.background);
    fill(mainArea_, chrome.background);
    fill(workspace_, chrome.raised);
    // buildLayout creates the prompt and the field before the bar, so a bar that exists vouches
    // for both, and setTextColors needs them non-null.
    if (commandBar_) {
        fill(commandBar_, chrome.background);
        setTextColors(commandPrompt_, chrome.text);
        setTextColors(commandField_, chrome.text, chrome.raised);
    }
    // These members are plain widgets that may hold either a placeholder or the real view, so the
    // casts pick the matching applyTheme. A null pointer casts to null and is skipped.
    for (QWidget* pane : {sidebarContainer_, preview_, archiveInspector_})
        if (auto* reserved = dynamic_cast<ReservedPaneView*>(pane)) reserved->applyTheme();
    if (auto* inspector = dynamic_cast<ArchiveInspectorView*>(archiveInspector_)) inspector->applyTheme();
    if (auto* sidebar = dynamic_cast<SkerroSidebarContainer*>(sidebarContainer_)) sidebar->applyTheme();
    if (sidebar_) sidebar_->applyTheme();
    if (auto* pane = dynamic_cast<PreviewController*>(preview_)) pane->applyTheme();
    if (queueController_) queueController_->applyTheme();
    if (buttonBar_) buttonBar_->applyTheme();
    if (functionBar_) functionBar_->applyChromeStyle();

    if (sidebarContainer_) sidebarContainer_->setVisible(settings_.showSidebar());
    if (preview_) preview_->setVisible(settings_.showPreview());
    if (workspace_) {
        workspace_->showsQueue = settings_.showQueue();
        workspace_->updateQueueVisibility();
    }
    // Runs after the sidebar and preview have been shown or hidden, so the columns are laid out
    // for the new visibility.
    if (mainArea_) mainArea_->relayout();
    if (commandBar_) commandBar_->setVisible(settings_.showCommandLine());
    if (functionBar_) functionBar_->setVisible(settings_.showFunctionKeys());
    if (buttonBar_) buttonBar_->setVisible(settings_.showToolbar());

    if (buttonBar_) buttonBar_->rebuild();
    if (panelSplit_) panelSplit_->update();
    if (functionBar_) functionBar_->refresh();
}

void MainWindowController::closeArchiveInspector() {
    if (!workspace_) return;
    workspace_->showsArchiveInspector = false;
    workspace_->updateAccessoryVisibility();
    focusActiveTable();
}

// ---- The panel divider -----------------------------------------------------------------------------------

void MainWindowController::trackSplitRatio(double position) {
    // Follows the divider in memory only; storeSplitRatioAfterDrag writes the setting once the
    // drag ends. With no width available the last ratio is kept, since none can be derived from
    // zero.
    const double available = panelSplit_->availableWidth();
    if (available > 0) workspace_->preferredSplitRatio = MainWindowGeometry::storableRatio(position, available);
}

void MainWindowController::storeSplitRatioAfterDrag() {
    const double available = panelSplit_->availableWidth();
    // With a single pane the left pane's width says nothing about a split, so the stored ratio
    // stays as it was.
    if (!panelSplit_->hasTwoPanes() || available <= 0) return;
    const double ratio = MainWindowGeometry::storableRatio(panelSplit_->leftPane()->width(), available);
    workspace_->preferredSplitRatio = ratio;
    UserDefaults::standard().setDouble(SessionStore::splitRatioKey, ratio);
}

void MainWindowController::resetSplitRatio() {
    // The workspace's ratio changes first because its relayout computes the pane frames from it;
    // with the old value there, the relayout would put the old split back.
    workspace_->preferredSplitRatio = 0.5;
    UserDefaults::standard().setDouble(SessionStore::splitRatioKey, 0.5);
    workspace_->relayout();
    applySplitRatio(0.5);
    panelSplit_->update();
}

void MainWindowController::applySplitRatio(double ratio) {
    const double available = panelSplit_->availableWidth();
    // Without two panes or any usable width there is no divider to move; the ratio stays in the
    // workspace for a later relayout.
    if (!panelSplit_->hasTwoPanes() || available <= 1) return;
    panelSplit_->setDividerPosition(MainWindowGeometry::positionForRatio(ratio, available));
}

void MainWindowController::applyInitialSplit() {
    // The order runs from outside in: the main area sizes the workspace, the workspace sizes the
    // split view, and only then is the split view's size worth testing.
    mainArea_->relayout();
    workspace_->relayout();
    // Both limits are exclusive, so a split view exactly 300 wide is still taken as too small and
    // its divider is left alone.
    if (panelSplit_->width() > 300 && panelSplit_->height() > 100) applySplitRatio(workspace_->preferredSplitRatio);
}

void MainWindowController::installDividerDoubleClickMonitor() {
    // A second call keeps the existing monitor, so a double click is never handled by two filters.
    if (!dividerDoubleClickMonitor_) dividerDoubleClickMonitor_ = std::make_unique<DividerDoubleClickMonitor>(*this);
}

}  // namespace skerro
