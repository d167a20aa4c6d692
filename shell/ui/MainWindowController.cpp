/*
 * Builds the main window in two stages, answers its window events and takes everything down in a
 * fixed order. The constructor makes the window with a placeholder and queues finishSetup, which
 * restores the session, builds the layout, wires the commands and installs the observers before it
 * reports readiness. Queued work holds anchor_ weakly and checks it before touching the
 * controller, so work that outlives the controller does nothing. Window events can arrive before
 * the set-up has run, which is why their handlers test the views for null.
 */
#include "shell/ui/MainWindowController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "engine/ui/TransferQueueViewController.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/MountWatcher.h"
#include "platform/UserDefaults.h"
#include "platform/ui/QtText.h"
#include "settings/AppSettings.h"
#include "settings/CommandHistoryStore.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/ThemePalette.h"
#include "shell/MainWindowGeometry.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/FunctionKeyBar.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowControllerSupport.h"
#include "sidebar/ui/SidebarController.h"

namespace skerro {

namespace {

LayoutRect layoutRect(const QRect& rect) {
    // Takes width and height rather than the far edges, because QRect's right() is x + width - 1:
    // a rectangle at 0 that is 1400 wide has right() 1399 but must give 1400 here.
    return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

// The primary screen, else the first one listed, else null when no screen is connected; callers
// must handle null.
QScreen* referenceScreen() {
    if (QScreen* primary = QGuiApplication::primaryScreen()) return primary;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.front();
}

}  // namespace

MainWindowController::MainWindowController()
    : settings_(AppSettings::shared()), anchor_(std::make_shared<MainWindowController*>(this)) {
    buildWindow();
    makeFileCommands();
    // anchor_ points to the controller without owning it. If the controller is destroyed before
    // the next turn, lock() fails and the set-up is skipped.
    std::weak_ptr<MainWindowController*> weak = anchor_;
    // The caller sets onReady before this runs.
    Dispatch::main().async([weak] {
        if (auto anchor = weak.lock()) (*anchor)->finishSetup();
    });
}

MainWindowController::~MainWindowController() {
    // Goes first: from here on, callbacks still in the queue find the anchor empty and leave the
    // half-destroyed controller alone.
    anchor_.reset();
    ThemePalette::shared().setManagesApplicationPalette(false);
    // Jobs still running hold the commands weakly: once they are gone, their ends reload no panel.
    fileCommands_.reset();
    basketCommands_.reset();
    archiveCommands_.reset();
    observers_.clear();
    // The commands hold the menu bar, the command field and the panels: they go before all of them.
    commands_.reset();
    commandParts_.reset();
    dividerDoubleClickMonitor_.reset();
    // A panel's widgets hold the panel: they go first, then the panels, then the window.
    for (const auto& slot : slots_) delete slot->view.data();
    slots_.clear();
    panels_.clear();
    // The window is not deleted on close, so it is deleted here; deleting null is harmless.
    // Members not reset above, such as queueController_ and sidebar_, are destroyed only after
    // this, when the window is already gone.
    delete window_.data();
}

void MainWindowController::buildWindow() {
    window_ = new MainWindow();
    window_->setObjectName(QString::fromLatin1(frameAutosaveName));
    window_->setWindowTitle(QStringLiteral("Skerro Duvane"));
    window_->setMinimumSize(820, 480);
    window_->resize(1400, 860);
    // Closing only hides the window. The controller keeps using it afterwards and deletes it in
    // its destructor.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->shouldClose = [this] {
        if (!onCloseRequest) return true;
        // The application decides: quitting closes every window, refusing keeps this one open.
        Dispatch::main().async([weak = std::weak_ptr<MainWindowController*>(anchor_)] {
            // The callback is tested again because it may have been unset between the close
            // attempt and this turn.
            if (auto anchor = weak.lock(); anchor && (*anchor)->onCloseRequest) (*anchor)->onCloseRequest();
        });
        return false;
    };
    window_->onWillClose = [this] { windowWillClose(); };
    window_->onKeyStatusChanged = [this](bool isKey) { isKey ? windowDidBecomeKey() : windowDidResignKey(); };

    // Without a screen the next step is skipped, and the saved frame stays, or the 1400 by 860 set
    // above if none was saved.
    restoreWindowFrame();
    // The window starts filling the visible area of the main screen.
    if (QScreen* screen = referenceScreen()) window_->setGeometry(screen->availableGeometry());
    // The minimum size of 820 by 480 can make the window larger than a small screen's available
    // area, so the resulting frame is checked too.
    ensureWindowVisible();

    // Until finishSetup: a spinner and "Preparing…".
    auto* placeholder = new QWidget();
    auto* row = new QHBoxLayout(placeholder);
    row->setSpacing(12);
    row->addStretch();
    auto* spinner = new QProgressBar();
    // An empty range from 0 to 0 makes Qt show a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(32);
    spinner->setTextVisible(false);
    row->addWidget(spinner);
    row->addWidget(new QLabel(qt(localized("Preparing…"))));
    row->addStretch();
    // The window now owns the placeholder with its spinner and label; setting another central
    // widget deletes it.
    window_->setCentralWidget(placeholder);
}

void MainWindowController::finishSetup() {
    // A direct call may come before the queued one, which then returns here.
    if (isReady_) return;
    // The order matters: the commands take the command field when they are constructed, so the
    // layout comes before wireCommands.
    restoreSession();
    buildLayout();
    wireCommands();
    auto observe = [this](const char* name, std::function<void(const Notification&)> handler) {
        std::weak_ptr<MainWindowController*> weak = anchor_;
        // Delivered on the main queue, and never to a controller that is gone.
        observers_.push_back(NotificationCenter::shared().addObserver(name, [weak, handler](const Notification& note) {
            // The handlers capture the bare controller, so the check of the weak pointer must
            // happen inside the queued call, just before the handler runs. The notification is
            // copied to outlive its sender's call.
            Dispatch::main().async([weak, handler, note] {
                if (weak.lock()) handler(note);
            });
        }));
    };
    // MainWindowCommands::focusCommandLine relies on this running a turn later: it queues its
    // focus change so that it comes after the bar is shown.
    observe(AppSettings::didChangeNotification, [this](const Notification&) { applySettings(); });
    observe(commandHistoryClearedNotification, [this](const Notification&) {
        // The history is emptied in place, then the command line's position in it is reset so that
        // it does not refer to a removed entry.
        commandHistory().clear();
        if (commands_) commands_->commandLine().resetHistoryIndex();
        if (commandField_) commandField_->clear();
    });
    observe(VolumeNotifications::didMount, [this](const Notification& note) {
        // The pointer form of any_cast gives null for a payload of another type, so such a
        // notification is ignored rather than throwing.
        if (const auto* volume = std::any_cast<MountedVolume>(&note.userInfo)) handleVolumeDidMount(*volume);
    });
    // Set before onReady, so that the callback already sees a ready window and a call of
    // finishSetup from it returns at once.
    isReady_ = true;
    if (onReady) onReady();
}

void MainWindowController::ensureWindowVisible() {
    QScreen* reference = referenceScreen();
    if (!window_ || !reference) return;
    std::vector<LayoutRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens.push_back(layoutRect(screen->availableGeometry()));
    const LayoutRect frame = layoutRect(window_->geometry());
    const LayoutRect moved =
        MainWindowGeometry::ensureVisible(frame, screens, layoutRect(reference->availableGeometry()));
    // An unchanged frame is left alone, which spares the window a needless geometry change.
    if (moved == frame) return;
    window_->setGeometry(QRect(int(moved.x), int(moved.y), int(moved.width), int(moved.height)));
}

void MainWindowController::restoreWindowFrame() {
    if (std::optional<std::vector<std::uint8_t>> frame = UserDefaults::standard().data(frameKey))
        window_->restoreGeometry(QByteArray(reinterpret_cast<const char*>(frame->data()), qsizetype(frame->size())));
}

void MainWindowController::saveWindowFrame() {
    if (!window_) return;
    // Qt's own opaque format, stored byte for byte; restoreWindowFrame hands the same bytes back
    // to restoreGeometry.
    const QByteArray frame = window_->saveGeometry();
    UserDefaults::standard().setData(frameKey, std::vector<std::uint8_t>(frame.begin(), frame.end()));
}

// ---- Window events -----------------------------------------------------------------------------------------

void MainWindowController::windowWillClose() {
    saveSession();
    dividerDoubleClickMonitor_.reset();
}

void MainWindowController::windowDidBecomeKey() {
    // The panels' status is brought up to date only when the window gains the focus; the function
    // bar is refreshed on losing it as well.
    for (const auto& panel : panels_) panel->updateStatus();
    if (functionBar_) functionBar_->refresh();
}

void MainWindowController::windowDidResignKey() {
    if (functionBar_) functionBar_->refresh();
}

void MainWindowController::showQuitNote(const std::string& text) {
    if (window_) window_->showNote(qt(text));
}

void MainWindowController::hideQuitNote() {
    if (window_) window_->hideNote();
}

// ---- The rest of PanelHost ---------------------------------------------------------------------------------

void MainWindowController::showFolderError(const FolderErrorAlert& alert,
                                           std::function<void(FolderErrorAlert::Button)> answer) {
    QMessageBox box(window_);
    box.setIcon(QMessageBox::Warning);
    // Keeps Qt from reading markup in the texts, so a folder name that contains angle brackets
    // appears as it is.
    box.setTextFormat(Qt::PlainText);
    box.setText(qt(alert.message));
    box.setInformativeText(qt(alert.informativeText));
    std::vector<std::pair<QAbstractButton*, FolderErrorAlert::Button>> buttons;
    for (FolderErrorAlert::Button button : alert.buttons) {
        QPushButton* pushButton = box.addButton(qt(FolderErrorAlert::title(button)), QMessageBox::AcceptRole);
        // The first button is the default and, below, also the Escape button, so Return and Escape
        // give the same answer; the order of alert.buttons therefore matters.
        if (buttons.empty()) box.setDefaultButton(pushButton);
        buttons.emplace_back(pushButton, button);
    }
    if (!buttons.empty()) box.setEscapeButton(buttons.front().first);
    // Blocks until the user answers, so the answer callback runs before this method returns.
    box.exec();
    for (const auto& [pushButton, button] : buttons)
        if (box.clickedButton() == pushButton) return answer(button);
    // Reached when none of the listed buttons was clicked, as with an empty list, where Qt
    // supplies an OK button of its own.
    answer(FolderErrorAlert::Button::ok);
}

void MainWindowController::chooseFolder(const std::string& title, const std::filesystem::path& directory,
                                        std::function<void(std::optional<std::filesystem::path>)> chosen) {
    // The qualified name picks the free function; the plain name would find this method. The
    // callback runs before the method returns.
    chosen(skerro::chooseFolder(title, directory));
}

AppSettings& MainWindowController::settings() { return settings_; }

QWidget* MainWindowController::queueView() const { return queueController_ ? queueController_->view() : nullptr; }

}  // namespace skerro
