/*
 * Shows the help window and keeps its topic list, article and section menu in step with one
 * ContextHelpState. A click in the list, a typed search or a call to select changes that state
 * first, and showState then redraws the window from it. Rebuilding the list emits the same signal
 * as a click, so reloading_ holds the handler off meanwhile. The positions in sectionLocations_
 * refer to the article's text, so an article and its sections are replaced together. The open
 * window is remembered weakly, so once it is gone the next request builds a new one.
 */
#include "settings/ui/ContextHelpWindowController.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/AppSettings.h"
#include "settings/ContextHelp.h"
#include "settings/HelpArticleMarkup.h"
#include "settings/ui/Controls.h"
#include "settings/ui/HelpArticleRenderer.h"
#include "settings/ui/ThemePalette.h"
#include "settings/ui/ToolThemeRow.h"

namespace skerro {

namespace {

// Holds the article id of a topic row. Category rows leave it unset, so reading it there gives an
// empty string.
constexpr int articleIdRole = Qt::UserRole + 1;

// Returned by reference so that showHelp can store a new window in it. The pointer object is made
// on first use and not destroyed at exit; being weak, it doesn't prolong the window's life.
std::weak_ptr<ContextHelpWindowController>& sharedWindow() {
    static auto* window = new std::weak_ptr<ContextHelpWindowController>();
    return *window;
}

QString q(const std::string& text) { return QString::fromStdString(text); }

bool prefersGerman() { return helpPrefersGerman(AppSettings::shared()); }

// Changes one role in all colour groups and leaves the widget's other palette entries as they
// were.
void setColor(QWidget& widget, QPalette::ColorRole role, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(role, color);
    widget.setPalette(palette);
}

void setBackground(QWidget& widget, const QColor& color) {
    setColor(widget, QPalette::Window, color);
    // A plain child widget doesn't paint its Window colour unless it is told to fill itself.
    widget.setAutoFillBackground(true);
}

}  // namespace

// ---- Opening help ----------------------------------------------------------------------------------

std::shared_ptr<ContextHelpWindowController> ContextHelpWindowController::sharedHelpWindow() {
    return sharedWindow().lock();
}

// An open window is turned to the topic before it is shown and raised, so it doesn't come forward
// with the previous article.
void ContextHelpWindowController::showHelp(const std::string& topic) {
    if (auto open = sharedHelpWindow(); open && open->window()) {
        open->select(topic);
        open->window()->show();
        open->window()->raise();
        open->window()->activateWindow();
        return;
    }
    // The constructor selects the topic itself. This local pointer keeps the controller alive
    // until present returns, since sharedWindow holds it only weakly.
    auto controller = std::make_shared<ContextHelpWindowController>(topic);
    sharedWindow() = controller;
    controller->present();
}

void ContextHelpWindowController::showHelpForActiveWindow() {
    const QWidget* active = QApplication::activeWindow();
    for (const auto& controller : ToolWindowController::openWindows())
        if (active != nullptr && controller->window() == active) return showHelp(controller->helpTopic());
    // Reached when no tool window is the active one. The qualified name means the free function;
    // inside the class, helpTopic alone would find the member.
    showHelp(skerro::helpTopic(std::nullopt));
}

void ContextHelpWindowController::installAsContextHelp() {
    ToolWindowController::setContextHelp(
        [](const ToolWindowController& controller) { return skerro::helpTopic(controller.className()); },
        [](const std::string& topic) { showHelp(topic); });
}

// ---- Building --------------------------------------------------------------------------------------

ContextHelpWindowController::ContextHelpWindowController(const std::string& topic, std::vector<HelpArticle> articles)
    : ToolWindowController(q(helpLocalized("Skerro Duvane – Help", prefersGerman())), QSize(1180, 780)),
      state_(std::move(articles)) {
    window()->setMinimumSize(850, 500);
    // The widgets have to exist before select, which reads the search field and fills the list and
    // the article.
    buildInterface();
    select(topic);
}

ContextHelpWindowController::~ContextHelpWindowController() = default;

bool ContextHelpWindowController::german() const { return prefersGerman(); }

// Creates the widgets, connects their signals, then installs and themes the root. The fonts of the
// navigation title and the heading are left to applyTheme, because their sizes depend on the
// theme.
void ContextHelpWindowController::buildInterface() {
    const bool de = german();
    auto* root = new QWidget();
    auto* rootLayout = new QHBoxLayout(root);
    rootLayout->setContentsMargins(18, 18, 18, 18);
    rootLayout->setSpacing(0);

    sidebar_ = new QWidget(root);
    sidebar_->setObjectName(QStringLiteral("helpSidebar"));
    sidebar_->setMinimumWidth(285);
    sidebar_->setMaximumWidth(420);
    auto* sidebarLayout = new QVBoxLayout(sidebar_);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(12);
    navigationTitle_ = new QLabel(q(helpLocalized("Help & user guide", de)), sidebar_);
    navigationTitle_->setContentsMargins(4, 0, 0, 0);
    search_ = new QLineEdit(sidebar_);
    search_->setPlaceholderText(q(helpLocalized("Search topics and text", de)));
    search_->setToolTip(q(helpLocalized("Searches titles and contents of the offline manual", de)));
    search_->setClearButtonEnabled(true);
    search_->setFixedHeight(36);
    search_->setAccessibleName(q(helpLocalized("Search topics and text", de)));
    topics_ = new QListWidget(sidebar_);
    topics_->setAccessibleName(q(helpLocalized("Help topics", de)));
    topics_->setFrameShape(QFrame::NoFrame);
    topics_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topics_->setSpacing(1);
    topics_->setWordWrap(true);
    topics_->setIconSize(QSize(15, 15));
    // A view doesn't take ownership of its delegate, so the list is made its parent and deletes
    // it.
    auto* rows = new ToolThemeRow(topics_);
    rows->isSidebar = true;
    topics_->setItemDelegate(rows);
    sidebarLayout->addWidget(navigationTitle_);
    sidebarLayout->addWidget(search_);
    sidebarLayout->addWidget(topics_, 1);

    separator_ = new QWidget(root);
    separator_->setFixedWidth(1);

    content_ = new QWidget(root);
    content_->setObjectName(QStringLiteral("helpContent"));
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    eyebrow_ = new QLabel(content_);
    eyebrow_->setFont(systemFont(13, QFont::Medium));
    heading_ = new QLabel(content_);
    heading_->setWordWrap(true);
    heading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sections_ = new QComboBox(content_);
    sections_->setFixedHeight(34);
    sections_->setAccessibleName(q(helpLocalized("In this article", de)));
    // The box's width doesn't follow its longest section title, so a long title can't widen the
    // content column.
    sections_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    divider_ = new QWidget(content_);
    divider_->setFixedHeight(1);
    articleView_ = new QTextBrowser(content_);
    articleView_->setFrameShape(QFrame::NoFrame);
    // Otherwise a clicked link would make the browser load a new source in place of the document
    // set by showDocument.
    articleView_->setOpenLinks(false);
    articleView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The article lies on the content's colour (applyTheme gives the view that colour as its base); no
    // style sheet, which would keep the window's palette from its scroll bars.
    articleView_->viewport()->setAutoFillBackground(false);
    status_ = new QLabel(content_);
    status_->setFont(systemFont(11, QFont::Normal));
    status_->setFixedHeight(18);
    contentLayout->addWidget(eyebrow_);
    contentLayout->addSpacing(7);
    contentLayout->addWidget(heading_);
    contentLayout->addSpacing(8);
    contentLayout->addWidget(sections_);
    contentLayout->addSpacing(12);
    contentLayout->addWidget(divider_);
    contentLayout->addSpacing(4);
    contentLayout->addWidget(articleView_, 1);
    contentLayout->addSpacing(10);
    contentLayout->addWidget(status_);

    // The columns share the width 4 to 6 within the sidebar's limits. In a root 1180 wide, 36 of
    // margins and 35 between the columns leave 1109; four tenths would be 443, so the sidebar
    // stops at 420 and the content gets 689.
    rootLayout->addWidget(sidebar_, 4);
    rootLayout->addSpacing(14);
    rootLayout->addWidget(separator_);
    rootLayout->addSpacing(20);
    rootLayout->addWidget(content_, 6);

    connect(search_, &QLineEdit::textChanged, this, [this] { filterTopics(); });
    connect(topics_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // reloadTopics clears the list and sets the current row, and both can emit this signal.
        // Without the flag a rebuild would start another one.
        if (reloading_ || item == nullptr) return;
        // The id is copied out because select rebuilds the list, which deletes this item.
        const std::string id = item->data(articleIdRole).toString().toStdString();
        if (!id.empty() && id != state_.selectedTopic()) select(id);
    });
    // activated is emitted only for the user's choice, so refilling the box or setting it back to
    // item 0 causes no jump.
    connect(sections_, qOverload<int>(&QComboBox::activated), this, [this](int index) { jumpToSection(index); });

    // The root goes in before applyTheme, which reaches it through contentView.
    installRootView(root);
    applyTheme();
}

// ---- Showing ---------------------------------------------------------------------------------------

void ContextHelpWindowController::select(const std::string& topic) {
    // The state settles first which article is shown and whether the query stays; the rest only
    // brings the widgets into line with it.
    state_.select(topic);
    if (search_->text().toStdString() != state_.query()) {
        // The topic was filtered out: the search is emptied and every topic listed again.
        const QSignalBlocker blocker(search_);
        // With signals on, setText would run filterTopics and draw the window once more before
        // showState does.
        search_->setText(q(state_.query()));
    }
    showState();
}

// Spaces around the text are dropped for the search but stay in the field, so blanks alone count
// as an empty query.
void ContextHelpWindowController::filterTopics() {
    state_.filter(search_->text().trimmed().toStdString(), german());
    showState();
}

// Both select and filterTopics end here. A state without an article gets the no-results text
// instead, while the heading, category line and status still come from the state.
void ContextHelpWindowController::showState() {
    const bool de = german();
    reloadTopics();
    heading_->setText(q(state_.heading(de)));
    if (const HelpArticle* article = state_.article())
        showArticle(*article, de);
    else
        showNoResults(de);
    eyebrow_->setText(q(state_.eyebrow(de)));
    status_->setText(q(state_.status(de)));
}

// Builds the list from scratch, because colours, fonts and the bold selected title are stored in
// the items. That is why applyTheme calls it too.
void ContextHelpWindowController::reloadTopics() {
    const bool de = german();
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    // Set before clear and reset only after the current row is chosen, so that the list's signals
    // in between are ignored.
    reloading_ = true;
    topics_->clear();
    QListWidgetItem* selected = nullptr;
    for (const HelpNavigationRow& row : helpNavigationRows(state_.filtered())) {
        auto* item = new QListWidgetItem(topics_);
        if (row.isCategory()) {
            item->setText(q(row.category->title(de)));
            item->setFont(systemFont(13, QFont::DemiBold));
            item->setForeground(chrome.secondary);
            const QIcon symbol = systemSymbolImage(row.category->icon);
            // A symbol that isn't found leaves the heading with its text alone. Otherwise it is
            // drawn in the heading's colour at the list's pixel ratio, which keeps it sharp on
            // scaled displays.
            if (!symbol.isNull())
                item->setIcon(
                    QIcon(symbolPixmap(symbol, QSize(15, 15), topics_->devicePixelRatioF(), chrome.secondary)));
            // Enabled keeps the heading from looking greyed out; without the selectable flag it
            // can't be selected like an article.
            item->setFlags(Qt::ItemIsEnabled);
            item->setSizeHint(QSize(0, 32));
            continue;
        }
        const bool isSelected = row.article->id == state_.selectedTopic();
        item->setText(q(row.article->title(de)));
        item->setToolTip(item->text());
        item->setData(articleIdRole, q(row.article->id));
        item->setFont(systemFont(14, isSelected ? QFont::DemiBold : QFont::Normal));
        item->setForeground(chrome.text);
        item->setSizeHint(QSize(0, 44));
        if (isSelected) selected = item;
    }
    // The list may not contain the selected topic, for instance when a search finds nothing. Then
    // neither a current row nor a selection may remain.
    if (selected) {
        topics_->setCurrentItem(selected);
        topics_->scrollToItem(selected);
    } else {
        topics_->setCurrentItem(nullptr);
        topics_->clearSelection();
    }
    reloading_ = false;
}

void ContextHelpWindowController::showArticle(const HelpArticle& article, bool de) {
    showDocument(renderHelpArticle(article.text(de), ThemePalette::shared().chrome().text));
    fillSections(article, de);
}

void ContextHelpWindowController::showDocument(std::unique_ptr<QTextDocument> document) {
    // The view owns its document, and lets go of the old one before that is deleted.
    QTextDocument* previous = document_;
    // Ownership passes from the unique_ptr to the view, as its parent. document_ only watches, and
    // becomes null if the document is deleted.
    document_ = document.release();
    document_->setParent(articleView_);
    articleView_->setDocument(document_);
    delete previous;
    // A new article starts at its top, not at the scroll position of the one before.
    articleView_->verticalScrollBar()->setValue(0);
}

void ContextHelpWindowController::showNoResults(bool de) {
    // The old items and locations stay until fillSections replaces them, but a disabled box offers
    // none of them.
    sections_->setEnabled(false);
    // The message is a document of its own, so showDocument handles its ownership like an
    // article's and applyTheme can recolour it.
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    QTextCharFormat format;
    format.setFont(systemFont(14, QFont::Normal));
    format.setForeground(ThemePalette::shared().chrome().text);
    cursor.insertText(q(ContextHelpState::noResultsText(de)), format);
    showDocument(std::move(document));
}

void ContextHelpWindowController::fillSections(const HelpArticle& article, bool de) {
    sections_->clear();
    // The title takes item 0, which shifts the sections by one: item 1 belongs to
    // sectionLocations_[0], item 2 to sectionLocations_[1].
    sections_->addItem(q(helpLocalized("In this article", de)));
    sectionLocations_.clear();
    const std::vector<HelpParagraph> paragraphs = parseHelpArticle(article.text(de));
    // The locations are looked up later in the rendered document, so this plain text has to line
    // up with it. The callback says which pictures can be loaded.
    const std::string plain =
        helpPlainText(paragraphs, [](const std::string& name) { return !helpPicture(name).isNull(); });
    for (const HelpSection& section : helpSections(article.text(de), plain)) {
        sections_->addItem(q(section.title));
        sectionLocations_.push_back(section.location);
    }
    // An article without sections leaves only the title item, and the box is disabled.
    sections_->setEnabled(!sectionLocations_.empty());
}

void ContextHelpWindowController::jumpToSection(int index) {
    sections_->setCurrentIndex(0);  // a pull-down: its title item stays on show
    // Rejects the title item, the -1 of an empty choice and numbers past the end. With three
    // sections, 1 to 3 pass and 4 doesn't.
    if (index < 1 || static_cast<std::size_t>(index - 1) >= sectionLocations_.size() || !document_) return;
    // findBlock takes a character position and returns the paragraph containing it, or an invalid
    // block when the position lies outside the text.
    const QTextBlock block = document_->findBlock(static_cast<int>(sectionLocations_[index - 1]));
    if (!block.isValid()) return;
    const QRectF bounds = document_->documentLayout()->blockBoundingRect(block);
    // Block bounds and scroll bar count in the same document pixels, so the section's top moves to
    // the top of the view. The scroll bar limits the value, so a section near the end may stop
    // lower down.
    articleView_->verticalScrollBar()->setValue(static_cast<int>(bounds.top()));
}

// ---- Colours ---------------------------------------------------------------------------------------

void ContextHelpWindowController::applyTheme() {
    ToolWindowController::applyTheme();
    if (!sidebar_) return;  // the base constructor themes before the interface exists
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    if (QWidget* root = contentView()) setBackground(*root, chrome.background);
    setBackground(*sidebar_, chrome.sidebar);
    setBackground(*content_, chrome.background);
    setBackground(*divider_, chrome.border);
    setBackground(*separator_, chrome.border);
    setColor(*navigationTitle_, QPalette::WindowText, chrome.text);
    setColor(*heading_, QPalette::WindowText, chrome.text);
    setColor(*eyebrow_, QPalette::WindowText, chrome.secondary);
    setColor(*status_, QPalette::WindowText, chrome.secondary);
    applyTileColors(*sections_, chrome);
    QPalette listPalette = topics_->palette();
    listPalette.setColor(QPalette::Base, chrome.sidebar);
    listPalette.setColor(QPalette::Text, chrome.text);
    topics_->setPalette(listPalette);

    // Sizes are on systemFont's scale, where 13 is the application font. With a 10-point font, 25
    // becomes about 19.2 points.
    const int style = ThemePalette::shared().chromeStyle();
    const double titleSize = style == ThemePalette::retro31Style ? 19 : style == ThemePalette::retro95Style ? 22 : 25;
    const double headingSize = style == ThemePalette::retro31Style ? 22 : style == ThemePalette::retro95Style ? 25 : 29;
    navigationTitle_->setFont(systemFont(titleSize, QFont::Bold));
    heading_->setFont(systemFont(headingSize, QFont::Bold));

    // The items carry the old colours and have to be made again.
    reloadTopics();
    // The document is recoloured in place instead of being rendered again. It is still null on the
    // first call, from buildInterface, which runs before a topic is selected.
    if (document_) recolorHelpArticle(*document_, chrome.text);
    setColor(*articleView_, QPalette::Text, chrome.text);
    // The viewport doesn't fill itself, so the base takes the same colour as the content around
    // it.
    setColor(*articleView_, QPalette::Base, chrome.background);
}

}  // namespace skerro
