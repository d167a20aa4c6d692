/*
 * Builds and runs a file viewer's window: a toolbar above a stack of pages, one page per mode. The
 * constructor picks the fourth mode, builds the widgets, then reads the file's head to choose the
 * first encoding and mode. The hidden tab bar mode_ holds the current mode; the strip's callback,
 * the number shortcuts and the start-up choice end in showSelectedMode(), which turns the stack
 * and starts what the page needs. Text goes through reloadText() into the text view, which the
 * find bar searches. releaseWindow() ends web and database work before the base class's own
 * release.
 */
#include "viewers/ui/ViewerWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/ui/QtText.h"
#include "settings/Formatters.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "settings/ui/ToolTabs.h"
#include "viewers/TextEncoding.h"
#include "viewers/ViewerFile.h"
#include "viewers/ui/HexRowsView.h"
#include "viewers/ui/SQLiteListerView.h"
#include "viewers/ui/ViewerPreviewCard.h"
#include "viewers/ui/ViewerTextView.h"
#include "viewers/ui/WebListerView.h"

namespace skerro {

namespace {

// A given display name wins over the file's own name. The file name is sanitized because a Linux
// name may hold bytes that are not UTF-8.
QString windowTitle(const std::filesystem::path& url, const std::optional<std::string>& displayName) {
    const std::string name = displayName ? *displayName : sanitizedUTF8(url.filename().native());
    return QString::fromStdString(localizedFormat("Lister – %@", {name}));
}

// Starts from the widget's own palette, so its other colours stay. A plain child widget does not
// paint its Window colour by itself, hence the auto-fill.
void setBackground(QWidget* widget, const QColor& color) {
    QPalette colors = widget->palette();
    colors.setColor(QPalette::Window, color);
    widget->setPalette(colors);
    widget->setAutoFillBackground(true);
}

}  // namespace

// The base class is initialised before url_, so the title is built from `url` before it is moved
// away; the body must use url_.
ViewerWindowController::ViewerWindowController(std::filesystem::path url, std::optional<std::string> displayName)
    : ToolWindowController(windowTitle(url, displayName), QSize(900, 680)), url_(std::move(url)) {
    // The fourth mode is fixed for the window's life.
    fourthMode_ = viewerFourthMode(isSQLiteFile(url_), lowerExtension(url_));
    // Needs fourthMode_, which decides the fourth tab and its page. loadInitialState() comes after
    // it, since it fills the widgets made here.
    buildInterface(QString::fromStdString(viewerModeHint(fourthMode_)));
    loadInitialState();
}

ViewerWindowController::~ViewerWindowController() = default;

void ViewerWindowController::buildInterface(const QString& hint) {
    auto* root = new QWidget;
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);

    // The order of the tabs must match the values of ViewerMode, because currentMode() casts the
    // tab index. Database and Web share index 3; fourthMode_ holds one value, so at most one of
    // them is added.
    mode_ = new QTabBar(root);
    mode_->hide();  // the strip shows it
    mode_->addTab(localText("Text"));
    mode_->addTab(localText("Hex"));
    mode_->addTab(localText("Preview"));
    if (fourthMode_ == ViewerFourthMode::database) mode_->addTab(localText("Database"));
    if (fourthMode_ == ViewerFourthMode::web) mode_->addTab(localText("Web"));

    encodingPopup_ = new QComboBox(root);
    // Rows follow the order of textEncodings(), so a row's index is also the table's index in
    // reloadText().
    for (const TextEncodingEntry& entry : textEncodings())
        encodingPopup_->addItem(QString::fromUtf8(entry.title.data(), static_cast<qsizetype>(entry.title.size())));
    encodingPopup_->setAccessibleName(localText("Text encoding"));
    // activated comes only from a user's choice, so setting the row in loadInitialState() does not
    // start a read.
    QObject::connect(encodingPopup_, &QComboBox::activated, this, [this] { reloadText(); });

    wrapBox_ = new QCheckBox(localText("Wrap lines"), root);
    wrapBox_->setChecked(true);
    // Connected after setChecked(true): that call emits toggled, which would otherwise reach
    // applyWrap() while textView_ is still null.
    QObject::connect(wrapBox_, &QCheckBox::toggled, this, [this] { applyWrap(); });

    // The strip's callback has no Qt receiver that would disconnect it, so it checks through a
    // QPointer whether the controller still exists.
    QPointer<ViewerWindowController> self(this);
    tabs_ = new ToolTabs(
        mode_,
        [self] {
            if (self) self->showSelectedMode();
        },
        root);
    tabs_->setToolTip(hint);

    toolbar_ = new QWidget(root);
    auto* bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(16, 12, 16, 12);
    bar->addWidget(tabs_);
    bar->addWidget(encodingPopup_);
    bar->addWidget(wrapBox_);
    bar->addStretch(1);
    info_ = new QLabel(toolbar_);
    info_->setTextFormat(Qt::PlainText);
    info_->setFont(systemFont(11));
    bar->addWidget(info_);
    rootLayout->addWidget(toolbar_);

    content_ = new QStackedWidget(root);
    textPane_ = new QWidget(content_);
    auto* textLayout = new QVBoxLayout(textPane_);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    findBar_ = new QWidget(textPane_);
    auto* findLayout = new QHBoxLayout(findBar_);
    findLayout->setContentsMargins(10, 4, 10, 4);
    findField_ = makeTextField("", localized("Find"), findBar_);
    findField_->setObjectName("findField");
    findField_->setAccessibleName(findField_->placeholderText());
    findLayout->addWidget(findField_, 1);
    findLayout->addWidget(makeButton(
        localized("Previous"), std::nullopt, [this] { findNext(true, true); }, findBar_));
    findLayout->addWidget(makeButton(
        localized("Next"), std::nullopt, [this] { findNext(false, true); }, findBar_));
    findStatus_ = new QLabel(findBar_);
    findLayout->addWidget(findStatus_);
    findLayout->addWidget(makeButton(
        localized("Done"), std::nullopt, [this] { hideFindBar(); }, findBar_));
    findBar_->hide();
    // Typing searches from the start of the selection, so a hit that still matches is kept: with
    // "fo" found at 40, typing "foo" tries 40 again. Return passes `again` and moves on to the
    // next hit.
    QObject::connect(findField_, &QLineEdit::textEdited, this, [this] { findNext(false, false); });
    QObject::connect(findField_, &QLineEdit::returnPressed, this, [this] { findNext(false, true); });
    // Escape in the field closes the bar, not the window.
    auto* closeFind = new QShortcut(QKeySequence(Qt::Key_Escape), findField_, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(closeFind, &QShortcut::activated, this, [this] { hideFindBar(); });
    textLayout->addWidget(findBar_);
    textView_ = new ViewerTextView(textPane_);
    textLayout->addWidget(textView_, 1);
    QObject::connect(textView_, &ViewerTextView::findRequested, this, [this] { showFindBar(); });
    content_->addWidget(textPane_);

    // Made before the hex view, which shares it; loadInitialState() and reloadText() later take
    // the file size from it.
    file_ = std::make_shared<ViewerFile>(url_);
    hexView_ = new HexRowsView(file_, content_);
    content_->addWidget(hexView_);
    preview_ = new ViewerPreviewCard(url_, content_);
    content_->addWidget(preview_);
    // databaseView_ and webView_ stay null in windows without that mode, so code that uses them
    // tests the pointer first.
    if (fourthMode_ == ViewerFourthMode::database) {
        databaseView_ = new SQLiteListerView(url_, content_);
        content_->addWidget(databaseView_);
    }
    if (fourthMode_ == ViewerFourthMode::web) {
        webView_ = new WebListerView(url_, content_);
        content_->addWidget(webView_);
        window()->setMinimumSize(740, 360);
    }
    rootLayout->addWidget(content_, 1);

    // The shortcuts belong to the window and work whichever page has the focus. Index 0 gives
    // Ctrl+1 and index 3 gives Ctrl+4; a window with three modes gets no Ctrl+4.
    for (int index = 0; index < mode_->count(); ++index) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + index)), window());
        QObject::connect(shortcut, &QShortcut::activated, this, [this, index] { selectMode(index); });
    }
    // The find bar sits inside the text pane, so the shortcut does nothing in the other modes.
    auto* find = new QShortcut(QKeySequence::Find, window());
    QObject::connect(find, &QShortcut::activated, this, [this] {
        if (currentMode() == ViewerMode::text) showFindBar();
    });

    installRootView(root);
    applyTheme();
}

// One read of the head serves both guesses: the text encoding and whether the content looks
// binary.
void ViewerWindowController::loadInitialState() {
    info_->setText(QString::fromStdString(formatSize(file_->fileSize())));
    const std::string head = ViewerFile::readHead(url_, ViewerFile::headSize);
    encodingPopup_->setCurrentIndex(static_cast<int>(textEncodingIndex(detectTextEncoding(head))));
    const ViewerMode initial = initialViewerMode(fourthMode_, lowerExtension(url_), looksBinary(head));
    mode_->setCurrentIndex(static_cast<int>(initial));
    // Called directly because the tab bar already stands at index 0 after its first addTab();
    // choosing Text would change nothing there and emit no signal.
    showSelectedMode();
}

ViewerMode ViewerWindowController::currentMode() const { return static_cast<ViewerMode>(mode_->currentIndex()); }

int ViewerWindowController::modeCount() const { return mode_->count(); }

// Choosing the current mode again is not skipped: selecting Text twice reads the file twice.
void ViewerWindowController::selectMode(int index) {
    if (index < 0 || index >= mode_->count()) return;
    mode_->setCurrentIndex(index);
    showSelectedMode();
}

void ViewerWindowController::showSelectedMode() {
    tabs_->applyTheme();
    const ViewerMode mode = currentMode();
    encodingPopup_->setVisible(mode == ViewerMode::text);
    // The web view lives only while Web is shown: leaving it stops a PHP server and drops the page.
    if (webView_ && mode != ViewerMode::fourth) webView_->setActive(false);
    wrapBox_->setVisible(mode == ViewerMode::text);
    switch (mode) {
        case ViewerMode::text:
            content_->setCurrentWidget(textPane_);
            // Every switch to Text reads the file again, so it shows what is on disk now.
            reloadText();
            textView_->setFocus();
            break;
        case ViewerMode::hex:
            content_->setCurrentWidget(hexView_);
            hexView_->setFocus();
            break;
        case ViewerMode::preview:
            content_->setCurrentWidget(preview_);
            preview_->showItem();
            preview_->setFocus();
            break;
        // The page is made current before the web view is activated, as activation builds the
        // browser inside it. A database is read only while it is not loaded, so coming back to it
        // keeps what is shown.
        case ViewerMode::fourth:
            if (webView_) {
                content_->setCurrentWidget(webView_);
                webView_->setActive(true);
                break;
            }
            if (!databaseView_) break;
            content_->setCurrentWidget(databaseView_);
            if (!databaseView_->loaded()) databaseView_->reload();
            break;
    }
}

// An empty pop-up selection is -1 and falls back to entry 0. The load goes on in the background,
// so the wrap setting is applied without waiting for the text.
void ViewerWindowController::reloadText() {
    const int index = std::max(0, encodingPopup_->currentIndex());
    textView_->load(url_, textEncodings()[static_cast<std::size_t>(index)].encoding, file_->fileSize());
    applyWrap();
}

void ViewerWindowController::applyWrap() { textView_->setWrap(wrapBox_->isChecked()); }

// The bar is shown before the field asks for the focus, which a hidden widget cannot take.
// Selecting the old needle lets typing replace it.
void ViewerWindowController::showFindBar() {
    findBar_->show();
    findField_->setFocus(Qt::ShortcutFocusReason);
    findField_->selectAll();
}

// The needle stays in the field for the next time; only the result message goes.
void ViewerWindowController::hideFindBar() {
    findBar_->hide();
    findStatus_->clear();
    textView_->setFocus();
}

// An empty needle leaves the selection alone and removes an earlier "Not found", which would no
// longer belong to anything.
void ViewerWindowController::findNext(bool backwards, bool again) {
    const QString needle = findField_->text();
    if (needle.isEmpty()) {
        findStatus_->clear();
        return;
    }
    const bool found = textView_->find(needle, backwards, again);
    findStatus_->setText(found ? QString() : localText("Not found"));
}

// Runs at the end of buildInterface() and again for a later theme change. The database and web
// views colour their own parts.
void ViewerWindowController::applyTheme() {
    ToolWindowController::applyTheme();
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    if (toolbar_) setBackground(toolbar_, chrome.raised);
    if (findBar_) setBackground(findBar_, chrome.raised);
    if (tabs_) tabs_->applyTheme();
    if (info_) {
        QPalette colors = info_->palette();
        colors.setColor(QPalette::WindowText, chrome.secondary);
        info_->setPalette(colors);
    }
    if (textView_)
        textView_->setColors(chrome.background, chrome.text, chrome.selection, contrastingSelectionTextColor());
    if (hexView_) hexView_->setColors(chrome.background, chrome.raised, chrome.text, chrome.secondary, chrome.border);
    if (preview_) setBackground(preview_, chrome.background);
    if (databaseView_) databaseView_->applyTheme();
    if (webView_) webView_->applyTheme();
}

// setActive(false) returns at once when the web view is already inactive, so the server and the
// browser are also ended explicitly; repeating either step does no harm.
void ViewerWindowController::releaseWindow() {
    if (webView_) {
        webView_->setActive(false);
        webView_->stopServer();
        webView_->tearDownWebView();
    }
    // A database read still running must not outlive the window.
    if (databaseView_) databaseView_->stopReading();
    ToolWindowController::releaseWindow();
}

}  // namespace skerro
