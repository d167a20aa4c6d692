/*
 * Presents the app's details, contact links and the legal documents, and opens a document in a
 * sheet of its own. Each time the page is shown, reload() loads the edition in the help language
 * and recreates the document buttons; a failed load leaves a warning in their place. A button
 * calls showDocument(), which allows one sheet at a time. The sheet lays out the document's
 * paragraphs and, for certain document ids, adds a card with controls that change settings, clear
 * histories or copy the report template.
 */
#include "preferences/ui/LegalPrivacyPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/RecoveryCenterHook.h"
#include "platform/Localizer.h"
#include "platform/NotificationCenter.h"
#include "platform/ResourceBundle.h"
#include "platform/Translatable.h"
#include "platform/UserDefaults.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "preferences/LegalPrivacy.h"
#include "preferences/ui/SettingsPage.h"
#include "settings/AppSettings.h"
#include "settings/CommandHistoryStore.h"
#include "settings/ContextHelp.h"
#include "settings/HistoryStore.h"
#include "settings/ui/Alerts.h"

namespace skerro {

namespace {

// Plain text is set explicitly because QLabel otherwise guesses the format, and a title that looks
// like markup would be rendered as such.
QLabel* headlineLabel(const QString& content, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The content is escaped because it is placed in rich text: "A & B" goes in as "A &amp; B" and
// shows as written.
QLabel* warningLabel(const QString& content, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<span style=\"color:#e07000\">⚠ %1</span>").arg(content.toHtmlEscaped()));
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("legalWarning"));
    return label;
}

// A link in the label's own link colour. Rich text fixes a link's colour when the text is set (from the
// application palette), so the text is set again whenever the label's palette changes with the theme.
class LinkLabel final : public QLabel {
public:
    // Both texts are escaped once here and kept that way, since showLink() puts them into markup
    // again at each palette change. The address stands inside a quoted attribute, so its quotation
    // marks must be escaped too.
    LinkLabel(const std::string& caption, const std::string& address, QWidget* parent)
        : QLabel(parent),
          caption_(QString::fromStdString(caption).toHtmlEscaped()),
          address_(QString::fromStdString(address).toHtmlEscaped()) {
        setTextFormat(Qt::RichText);
        setOpenExternalLinks(true);
        showLink();
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) showLink();
        QLabel::changeEvent(event);
    }

private:
    void showLink() {
        // One arg call with three values fills the markers in a single pass. With chained calls,
        // an address containing "%2F" would have its "%2" taken for the marker of the colour.
        setText(QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>")
                    .arg(address_, palette().color(QPalette::Link).name(), caption_));
    }

    QString caption_;
    QString address_;
};

QLabel* linkLabel(const std::string& caption, const std::string& address, QWidget* parent) {
    return new LinkLabel(caption, address, parent);
}

}  // namespace

// ---- The document sheet ----

LegalDocumentSheet::LegalDocumentSheet(LegalContent::Document document, AppSettings& settings,
                                       const ResourceBundle& bundle, QWidget* parent)
    : QDialog(parent), document_(std::move(document)), settings_(settings), bundle_(bundle) {
    // A sheet of the settings window takes that window's palette, the theme's.
    setAttribute(Qt::WA_WindowPropagation);
    // From here on only document_ may be read; the parameter was moved into it.
    setWindowTitle(QString::fromStdString(document_.title));
    // Window modality blocks the settings window under the sheet but not the app's other windows.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(620, 460);
    resize(700, 620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* head = new QWidget(this);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(20, 16, 20, 16);
    headRow->setSpacing(12);
    auto* symbol = new QLabel(head);
    symbol->setPixmap(systemSymbolImage(legalDocumentSymbol(document_.id)).pixmap(26, 26));
    headRow->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = headlineLabel(QString::fromStdString(document_.title), head);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    titles->addWidget(title);
    titles->addWidget(
        makeCaptionLabel(QStringLiteral("Skerro Duvane ") + QString::fromStdString(appVersionString(bundle_)), head));
    headRow->addLayout(titles);
    headRow->addStretch();
    layout->addWidget(head);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    QWidget* textCard = makeCard();
    // The cast relies on makeCard() giving every card a QVBoxLayout; the card methods below do the
    // same.
    auto* textColumn = static_cast<QVBoxLayout*>(textCard->layout());
    for (const std::string& paragraph : legalParagraphs(document_.body)) {
        auto* label = new QLabel(QString::fromStdString(paragraph), textCard);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // Headings are bold, get some space above and carry a property that tells them apart from
        // body text. Only body paragraphs can be selected with the mouse.
        if (isLegalHeading(paragraph)) {
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
            label->setContentsMargins(0, 6, 0, 0);
            label->setProperty("legalHeading", true);
        } else {
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        textColumn->addWidget(label);
    }
    column->addWidget(textCard);
    // The document's id decides about an extra card below the text. "report" and "support" share
    // one, and an id not named here gets the text alone.
    if (document_.id == "local") addPrivacyCard(column);
    if (document_.id == "network") addWebPreviewCard(column);
    if (document_.id == "report" || document_.id == "support") addReportCard(column);
    column->addStretch();
    // The content gets its layout before it is handed over, as QScrollArea requires; the scroll
    // area then owns it.
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* lower = new QFrame(this);
    lower->setFrameShape(QFrame::HLine);
    layout->addWidget(lower);
    auto* buttons = new QDialogButtonBox(this);
    buttons->setContentsMargins(20, 12, 20, 12);
    QPushButton* done = buttons->addButton(localText("Done"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// Creates an empty framed card. Its parent is the sheet at first; adding it to a column moves it
// under the widget that the column lays out.
QWidget* LegalDocumentSheet::makeCard() {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("legalCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    return card;
}

// Builds the card for locally stored data. The switch takes effect at once, while both clear
// buttons ask first and leave the work to the methods whose names end in Confirmed.
void LegalDocumentSheet::addPrivacyCard(QVBoxLayout* column) {
    QWidget* card = makeCard();
    auto* items = static_cast<QVBoxLayout*>(card->layout());
    items->addWidget(headlineLabel(localText("Data on this computer"), card));
    auto* persist = new QCheckBox(localText("Save command history between launches"), card);
    // Set before the connection is made, so showing the stored value does not write it back.
    persist->setChecked(settings_.persistCommandHistory());
    connect(persist, &QCheckBox::toggled, this, [this](bool on) { settings_.setPersistCommandHistory(on); });
    items->addWidget(persist);
    items->addWidget(
        makeCaptionLabel(localText("Commands may contain secrets. Turning this off stops new disk writes; existing "
                                   "saved history remains until explicitly cleared."),
                         card));
    auto* row = new QHBoxLayout;
    auto* clearCommands = new QPushButton(localText("Clear saved and session command history…"), card);
    auto* clearFolders = new QPushButton(localText("Clear recent folder history…"), card);
    row->addWidget(clearCommands);
    row->addWidget(clearFolders);
    row->addStretch();
    items->addLayout(row);
    // Both confirmation lines are created now and kept hidden; the clearing methods only have to
    // show them. In a sheet without this card the pointers are never set here, which is why those
    // methods test them.
    clearedLine_ = makeCaptionLabel(localText("Command history cleared."), card);
    clearedLine_->hide();
    items->addWidget(clearedLine_);
    folderClearedLine_ = makeCaptionLabel(localText("Recent folder history cleared."), card);
    folderClearedLine_->hide();
    items->addWidget(folderClearedLine_);
    auto* recovery = new QPushButton(localText("Open Skerro Recovery Center"), card);
    items->addWidget(recovery, 0, Qt::AlignLeft);
    column->addWidget(card);

    // The history is touched only if the alert returns true; otherwise the card stays as it is.
    connect(clearCommands, &QPushButton::clicked, this, [this] {
        if (confirmAlert(localized("Clear command history?"),
                         localized("Only command history is removed, not files, saved commands, credentials or "
                                   "recovery records. Older backups may still contain copies."),
                         localized("Delete"), true))
            clearCommandHistoryConfirmed();
    });
    connect(clearFolders, &QPushButton::clicked, this, [this] {
        if (confirmAlert(localized("Clear recent folder history?"),
                         localized("Only the recent folder list is cleared. Open tabs, bookmarks, favourites and files "
                                   "are not changed."),
                         localized("Delete"), true))
            clearFolderHistoryConfirmed();
    });
    connect(recovery, &QPushButton::clicked, this, [] { RecoveryCenterHook::open(); });
}

void LegalDocumentSheet::addWebPreviewCard(QVBoxLayout* column) {
    QWidget* card = makeCard();
    auto* items = static_cast<QVBoxLayout*>(card->layout());
    items->addWidget(headlineLabel(localText("Web preview"), card));
    // Builds one switch that shows the current value and passes each change to its setter. It
    // captures locals by reference, so it may be called only within this method; the setters it
    // receives are moved into the connections and last longer.
    const auto addSwitch = [&](const char* title, bool on, std::function<void(bool)> set) {
        auto* box = new QCheckBox(localText(title), card);
        box->setChecked(on);
        connect(box, &QCheckBox::toggled, this, std::move(set));
        items->addWidget(box);
    };
    // The setters run long after this method has returned. Capturing this reference binds them to
    // the AppSettings object itself, so that object has to outlive the sheet.
    AppSettings& settings = settings_;
    addSwitch(translatable("Load external resources"), settings.webExternalResources(),
              [&settings](bool value) { settings.setWebExternalResources(value); });
    addSwitch(translatable("Enable JavaScript"), settings.webJavaScript(),
              [&settings](bool value) { settings.setWebJavaScript(value); });
    addSwitch(translatable("Allow local PHP server"), settings.webPHPAllowed(),
              [&settings](bool value) { settings.setWebPHPAllowed(value); });
    column->addWidget(card);
}

void LegalDocumentSheet::addReportCard(QVBoxLayout* column) {
    QWidget* card = makeCard();
    auto* items = static_cast<QVBoxLayout*>(card->layout());
    items->addWidget(headlineLabel(localText("Report template"), card));
    items->addWidget(
        makeCaptionLabel(localText("The following template contains only the app version, build and empty report "
                                   "fields. Copying does not send anything."),
                         card));
    // The text comes from the same function and bundle as the text that copyReportTemplate() puts
    // on the clipboard, so the user can read beforehand what will be copied.
    auto* templateLabel = new QLabel(QString::fromStdString(reportTemplate(bundle_)), card);
    templateLabel->setTextFormat(Qt::PlainText);
    templateLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    templateLabel->setFont(QFont(QStringLiteral("monospace")));
    items->addWidget(templateLabel);
    auto* row = new QHBoxLayout;
    auto* copy = new QPushButton(localText("Copy report template"), card);
    row->addWidget(copy);
    row->addWidget(linkLabel(legalSupportURL(), legalSupportURL(), card));
    row->addStretch();
    items->addLayout(row);
    copiedLine_ = makeCaptionLabel(localText("Template copied to the clipboard."), card);
    copiedLine_->hide();
    items->addWidget(copiedLine_);
    column->addWidget(card);
    connect(copy, &QPushButton::clicked, this, &LegalDocumentSheet::copyReportTemplate);
}

// Does the clearing without asking; the question belongs to the caller, here the button's handler.
void LegalDocumentSheet::clearCommandHistoryConfirmed() {
    // Whatever the switch says: it only decides about new writes.
    clearCommandHistory(UserDefaults::standard());
    cleared_ = true;
    if (clearedLine_) clearedLine_->show();
}

// Empties the shared history store, so the effect reaches everything that uses that store, not
// just this sheet. Like its counterpart above, it expects the question to have been answered.
void LegalDocumentSheet::clearFolderHistoryConfirmed() {
    HistoryStore::shared().clear();
    folderCleared_ = true;
    if (folderClearedLine_) folderClearedLine_->show();
}

// Reads the clipboard back after writing, because setText() reports no result. The confirmation
// appears only if the text really arrived, and a failed second attempt hides the line left by an
// earlier success.
void LegalDocumentSheet::copyReportTemplate() {
    QClipboard* clipboard = QApplication::clipboard();
    // Emptied first so that an equal text from an earlier copy cannot make the comparison below
    // succeed when the new write did not.
    clipboard->clear();
    const QString report = QString::fromStdString(reportTemplate(bundle_));
    clipboard->setText(report);
    copiedReport_ = clipboard->text() == report;
    if (copiedLine_) copiedLine_->setVisible(copiedReport_);
}

// ---- The page ----

LegalPrivacyPage::LegalPrivacyPage(AppSettings& settings, HelpHandler showHelp, QWidget* parent,
                                   const ResourceBundle* bundle)
    : QWidget(parent),
      settings_(settings),
      showHelp_(std::move(showHelp)),
      bundle_(bundle ? *bundle : ResourceBundle::main()) {
    // A null bundle argument has been replaced by the main bundle at this point, so the version,
    // the build and the documents all come from bundle_.
    auto* layout = new QVBoxLayout(this);

    auto* about = new QGroupBox(localText("About Skerro Duvane"), this);
    auto* aboutColumn = new QVBoxLayout(about);
    auto* aboutRow = new QHBoxLayout;
    aboutRow->setSpacing(14);
    auto* icon = new QLabel(about);
    icon->setPixmap(QApplication::windowIcon().pixmap(56, 56));
    aboutRow->addWidget(icon);
    auto* facts = new QVBoxLayout;
    facts->setSpacing(3);
    auto* name = headlineLabel(QStringLiteral("Skerro Duvane"), about);
    facts->addWidget(name);
    auto* version = new QLabel(QString::fromStdString(localizedFormat(
                                   "Version %@ (Build %@)", {appVersionString(bundle_), appBuildString(bundle_)})),
                               about);
    version->setObjectName(QStringLiteral("legalVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts->addWidget(version);
    QLabel* copyright = makeCaptionLabel(localText("© 2026 The Skerro Duvane authors. MIT licence."), about);
    // One line: wrapped, it would stand in a column as narrow as the version line above it.
    copyright->setWordWrap(false);
    copyright->setObjectName(QStringLiteral("legalCopyright"));
    facts->addWidget(copyright);
    aboutRow->addLayout(facts);
    aboutRow->addStretch();
    aboutColumn->addLayout(aboutRow);
    auto* summary =
        new QLabel(localText("Dual-pane file manager for Linux. Your files are processed only locally on this "
                             "computer."),
                   about);
    summary->setWordWrap(true);
    aboutColumn->addWidget(summary);
    layout->addWidget(about);

    auto* contact = new QGroupBox(localText("Contact"), this);
    auto* contactGrid = new QVBoxLayout(contact);
    // Adds a line with a translated title and its link. The link label is created by the caller
    // with the group box as its parent.
    const auto contactRow = [&](const char* title, QLabel* link) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(localText(title), contact));
        row->addWidget(link);
        row->addStretch();
        contactGrid->addLayout(row);
    };
    contactRow(translatable("Support"), linkLabel(legalSupportURL(), legalSupportURL(), contact));
    // Shows just the domain while the link opens the full address; the support line above uses the
    // address for both.
    contactRow(translatable("Website"), linkLabel(legalWebsiteDomain(), legalWebsiteURL(), contact));
    layout->addWidget(contact);

    // A group box takes "&" as a mnemonic marker: doubled, it shows as itself.
    auto* documents = new QGroupBox(localText("Legal & Privacy").replace(QLatin1Char('&'), QStringLiteral("&&")), this);
    // Stays empty during construction. reload() fills it when the page is first shown, so the
    // documents are not loaded for a page nobody opens.
    documentsColumn_ = new QVBoxLayout(documents);
    layout->addWidget(documents);

    auto* foot = new QHBoxLayout;
    auto* help = new QPushButton(localText("Help"), this);
    connect(help, &QPushButton::clicked, this, [this] {
        // The handler is optional; with an empty one the button does nothing, whereas calling it
        // would throw.
        if (showHelp_) showHelp_("legalprivacy");
    });
    foot->addWidget(help);
    foot->addStretch();
    revisionLabel_ = makeCaptionLabel(QString(), this);
    foot->addWidget(revisionLabel_);
    layout->addLayout(foot);
    layout->addStretch();
}

// Reloading at every show lets a language chosen while the page was hidden take effect the next
// time it appears.
void LegalPrivacyPage::showEvent(QShowEvent* event) {
    reload();
    QWidget::showEvent(event);
}

// Replaces the edition and then everything in the documents box. It can be called repeatedly, as
// it starts by removing what the previous call added, warnings included.
void LegalPrivacyPage::reload() {
    const std::string language = helpPrefersGerman(settings_) ? "de" : "en";
    try {
        edition_ = LegalContent::loadEdition(language, bundle_);
    } catch (...) {
        // Every failure alike: the page says so in plain view.
        edition_.reset();
    }
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. Without that, the old buttons would stay in the box beneath the new ones.
    while (QLayoutItem* item = documentsColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* box = documentsColumn_->parentWidget();
    // Has to return before the code below, which reads edition_ without testing it again. The
    // revision label is hidden because there is no revision to name.
    if (!edition_) {
        documentsColumn_->addWidget(
            warningLabel(localText("Local legal notices could not be loaded. Do not distribute this build."), box));
        revisionLabel_->hide();
        return;
    }
    for (const LegalContent::Document& document : edition_->documents) {
        auto* row = new QToolButton(box);
        // The name is derived from the id, so the document "local" gets the button
        // "legalDocument-local", whatever its title in the current language.
        row->setObjectName(QString::fromStdString("legalDocument-" + document.id));
        row->setAutoRaise(true);
        row->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // Every row with an icon, the generic document's where the desktop lacks the document's own,
        // so the titles line up.
        QIcon icon = systemSymbolImage(legalDocumentSymbol(document.id));
        if (icon.isNull()) icon = systemSymbolImage("doc.text.fill");
        // If the generic icon is missing as well, a transparent one of 16 by 16 pixels holds the
        // space, since a button without an icon would start its title further left.
        if (icon.isNull()) {
            QPixmap blank(16, 16);
            blank.fill(Qt::transparent);
            icon = QIcon(blank);
        }
        row->setIcon(icon);
        row->setText(QString::fromStdString(document.title));
        row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The document is captured by value because the next reload() replaces edition_ and with
        // it the documents that this loop refers to.
        connect(row, &QToolButton::clicked, this, [this, document] { showDocument(document); });
        // At its own width on the left, as a list reads, not centred across the box.
        documentsColumn_->addWidget(row, 0, Qt::AlignLeft);
    }
    // An edition without release approval is still shown in full; the warning is added below its
    // documents.
    if (!edition_->releaseApproved)
        documentsColumn_->addWidget(
            warningLabel(localText("Test candidate: legal notices are not approved for commercial release."), box));
    revisionLabel_->setText(localText("Legal text revision") + QStringLiteral(": ") +
                            QString::fromStdString(edition_->revision));
    // Undoes the hiding from an earlier failed load.
    revisionLabel_->show();
}

// Opens the document and returns its sheet without waiting for it to close. While a sheet is open,
// that one is returned, even if a different document is asked for.
LegalDocumentSheet* LegalPrivacyPage::showDocument(const LegalContent::Document& document) {
    if (sheet_) return sheet_;
    sheet_ = new LegalDocumentSheet(document, settings_, bundle_, window());
    // Closing deletes the sheet, and the destroyed signal then resets sheet_, which allows the
    // next one to open. With this page as the context object, the connection ends if the page is
    // destroyed first.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet_, &QObject::destroyed, this, [this] { sheet_ = nullptr; });
    sheet_->open();
    return sheet_;
}

}  // namespace skerro
