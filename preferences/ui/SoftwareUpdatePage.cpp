/*
 * Shows the state of software updates and lets the user change the options. The constructor builds
 * three sections in order and then calls refresh, which fills every widget from the coordinator,
 * its framework and its preferences. An edit announces the change first and writes it second; the
 * announcement only schedules a refresh for the next turn of the event loop, by which time the
 * value is written. While refresh sets the controls, a flag keeps the check boxes' handlers from
 * writing the values back. Everything relies on running in the GUI thread.
 */
#include "preferences/ui/SoftwareUpdatePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "platform/ResourceBundle.h"
#include "platform/Translatable.h"
#include "platform/UserDefaults.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "preferences/UpdateCoordinator.h"
#include "preferences/ui/SettingsPage.h"

namespace skerro {
namespace {

QString qtext(const std::string& value) { return QString::fromStdString(value); }

const QColor orange(0xe0, 0x70, 0x00);
const QColor green(0x2e, 0x9e, 0x44);

// Formats a moment in local time, in the default locale's short date and time forms. Fractions of
// a second are dropped on the way.
QString dateText(std::chrono::system_clock::time_point date) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds);
    const QLocale locale;
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QColor tintColor(SoftwareUpdateStatus::Tint tint, const QPalette& palette) {
    switch (tint) {
        case SoftwareUpdateStatus::Tint::orange: return orange;
        case SoftwareUpdateStatus::Tint::accent: return palette.color(QPalette::Highlight);
        case SoftwareUpdateStatus::Tint::secondary: return palette.color(QPalette::PlaceholderText);
        case SoftwareUpdateStatus::Tint::green: return green;
    }
    // Only a value outside the four cases gets here; it is drawn in the normal text colour.
    return palette.color(QPalette::Text);
}

// The symbol in its colour; a dot of that colour where neither the icon theme nor the program
// has an image of it.
QPixmap symbolImage(const std::string& symbol, int size, qreal ratio, const QColor& color) {
    const QIcon icon = systemSymbolImage(symbol);
    if (!icon.isNull()) return symbolPixmap(icon, QSize(size, size), ratio, color);
    // The pixmap is sized in device pixels but painted in logical units. With size 30 and a ratio
    // of 2 it holds 60 by 60 pixels, and the painter still works in a square of 30.
    QPixmap dot(QSize(size, size) * ratio);
    dot.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so it is cleared before the dot is drawn.
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The dot takes the middle 60 percent: at size 30 it starts at 6 and is 18 wide, leaving 6 on
    // each side.
    painter.drawEllipse(QRectF(size * 0.2, size * 0.2, size * 0.6, size * 0.6));
    return dot;
}

// A notice: its symbol in its colour beside its wrapping text.
QWidget* noticeRow(QWidget* parent, QLabel*& symbol, QLabel*& content) {
    // The two labels are handed back through the reference parameters, so the caller can fill them
    // later; the row owns them.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    symbol = new QLabel(row);
    content = new QLabel(row);
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(content, 1);
    return row;
}

}  // namespace

// Without a bundle the program's main one is used. Only a reference is kept, so a bundle passed in
// must outlive the page, as must the coordinator.
SoftwareUpdatePage::SoftwareUpdatePage(UpdateCoordinator& updates, QWidget* parent, const ResourceBundle* bundle)
    : QWidget(parent), updates_(updates), bundle_(bundle ? *bundle : ResourceBundle::main()) {
    // Has to come before the build methods: each adds its section through layout(), which is null
    // until this layout is installed. Their order is the order on the page.
    auto* column = new QVBoxLayout(this);
    buildStatusSection();
    buildAutomaticSection();
    buildDetailsSection();
    column->addStretch(1);
    // The notice comes before the change, so the page is drawn once the change is made.
    QPointer<SoftwareUpdatePage> page(this);
    // The callback holds a guarded pointer, which turns null when the page is destroyed, so a call
    // that still arrives afterwards does nothing.
    observer_ = updates_.addChangeObserver([page] {
        if (page) page->scheduleRefresh();
    });
    // The first fill is made directly, since no announcement may come for a long time.
    refresh();
}

SoftwareUpdatePage::~SoftwareUpdatePage() { updates_.removeChangeObserver(observer_); }

// Merges announcements: three changes in one turn of the event loop lead to a single refresh. The
// zero timer fires only after the announcing code has returned to the event loop, and with the
// page as its context it is dropped if the page goes first.
void SoftwareUpdatePage::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change announced while it runs schedules another one
        // instead of being lost.
        refreshPending_ = false;
        refresh();
    });
}

void SoftwareUpdatePage::buildStatusSection() {
    auto* section = new QGroupBox(localText("Software update"), this);
    layout()->addWidget(section);
    auto* rows = new QVBoxLayout(section);

    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(12);
    statusSymbol_ = new QLabel(section);
    statusRow->addWidget(statusSymbol_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    statusTitle_ = new QLabel(section);
    statusTitle_->setTextFormat(Qt::PlainText);
    QFont titleFont = statusTitle_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    statusTitle_->setFont(titleFont);
    statusMessage_ = new QLabel(section);
    statusMessage_->setTextFormat(Qt::PlainText);
    statusMessage_->setWordWrap(true);
    statusMessage_->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(statusTitle_);
    texts->addWidget(statusMessage_);
    statusRow->addLayout(texts, 1);
    rows->addLayout(statusRow);

    auto* commandRow = new QHBoxLayout();
    checkNow_ = new QPushButton(QIcon(systemSymbolImage("arrow.clockwise")), localText("Check Now"), section);
    // The button does not update the page itself; results show up through the coordinator's
    // announcements.
    connect(checkNow_, &QPushButton::clicked, this, [this] { updates_.checkForUpdates(); });
    commandRow->addWidget(checkNow_);
    commandRow->addStretch(1);
    commandRow->addWidget(makeCaptionLabel(qtext(localizedFormat("Channel: %@", {localized("Stable")})), section));
    rows->addLayout(commandRow);
}

// Stores one of the preferences behind a check box. Changes of the box made by refresh are
// ignored, as they come from the stored value itself. The announcement may precede the write
// because the redraw it causes is deferred.
void SoftwareUpdatePage::writePreference(const char* key, bool on) {
    if (refreshing_) return;
    updates_.announceChange();
    updates_.preferences().defaults().setBool(key, on);
}

void SoftwareUpdatePage::buildAutomaticSection() {
    auto* section = new QGroupBox(localText("Automatic updates"), this);
    layout()->addWidget(section);
    auto* rows = new QVBoxLayout(section);
    // Asks the coordinator for the framework at each use, so the handlers do not hold on to a
    // reference taken while the page was built.
    const auto framework = [this]() -> UpdateFramework& { return updates_.framework(); };

    automaticChecks_ = new QCheckBox(localText("Check for updates automatically"), section);
    connect(automaticChecks_, &QCheckBox::toggled, this, [this, framework](bool on) {
        // toggled also fires when refresh calls setChecked with a differing value. Without this
        // check a change made elsewhere would be written back to the framework and announced a
        // second time.
        if (refreshing_) return;
        updates_.announceChange();
        framework().setAutomaticallyChecksForUpdates(on);
    });
    rows->addWidget(automaticChecks_);

    checkAtLaunch_ = new QCheckBox(localText("Check when Skerro Duvane starts"), section);
    connect(checkAtLaunch_, &QCheckBox::toggled, this,
            [this](bool on) { writePreference(UpdatePreferences::checkAtLaunchKey, on); });
    rows->addWidget(checkAtLaunch_);

    auto* intervalRow = new QHBoxLayout();
    auto* intervalLabel = new QLabel(localText("Check interval"), section);
    interval_ = new QComboBox(section);
    intervalLabel->setBuddy(interval_);
    // Each item carries its interval as a double beside the label; the handler below and the
    // lookup in refresh both work with this number, not with the text.
    for (double choice : checkIntervalChoices) interval_->addItem(qtext(checkIntervalLabel(choice)), choice);
    // activated comes only from the user's choice and not from setCurrentIndex, so this handler
    // needs no check of refreshing_.
    connect(interval_, &QComboBox::activated, this, [this, framework](int index) {
        updates_.announceChange();
        framework().setUpdateCheckInterval(interval_->itemData(index).toDouble());
    });
    intervalRow->addWidget(intervalLabel);
    intervalRow->addStretch(1);
    intervalRow->addWidget(interval_);
    rows->addLayout(intervalRow);

    automaticDownloads_ =
        new QCheckBox(localText("Download updates automatically and install them when quitting"), section);
    // Follows the same pattern as the automatic checks: ignore refresh, announce, then hand the
    // value to the framework.
    connect(automaticDownloads_, &QCheckBox::toggled, this, [this, framework](bool on) {
        if (refreshing_) return;
        updates_.announceChange();
        framework().setAutomaticallyDownloadsUpdates(on);
    });
    rows->addWidget(automaticDownloads_);
    rows->addWidget(
        makeCaptionLabel(localText("Downloaded updates are installed only after you quit Skerro Duvane. Quitting "
                                   "still asks first while file operations are running."),
                         section));

    releaseNotes_ = new QCheckBox(localText("Show release notes"), section);
    connect(releaseNotes_, &QCheckBox::toggled, this,
            [this](bool on) { writePreference(UpdatePreferences::showReleaseNotesKey, on); });
    rows->addWidget(releaseNotes_);
    notifications_ = new QCheckBox(localText("Show update notifications"), section);
    connect(notifications_, &QCheckBox::toggled, this,
            [this](bool on) { writePreference(UpdatePreferences::showNotificationsKey, on); });
    rows->addWidget(notifications_);
    rows->addWidget(
        makeCaptionLabel(localText("When notifications are off, updates found in the background appear here and "
                                   "with “Check for Updates…”."),
                         section));

    auto* channelRow = new QHBoxLayout();
    channelRow->addWidget(new QLabel(localText("Update channel"), section));
    channelRow->addStretch(1);
    channelRow->addWidget(new QLabel(localText("Stable"), section));
    rows->addLayout(channelRow);
}

void SoftwareUpdatePage::buildDetailsSection() {
    auto* section = new QGroupBox(localText("Details"), this);
    layout()->addWidget(section);
    auto* rows = new QVBoxLayout(section);
    auto* form = new QFormLayout();
    // The order is fixed by refresh, which fills the values by index: 0 is the installed version
    // and 4 the server. A new row needs a label here, a larger details_ array and a text in
    // refresh.
    const char* labels[] = {translatable("Installed version"), translatable("Available version"),
                            translatable("Last check"), translatable("Last successful update"),
                            translatable("Update server")};
    for (std::size_t row = 0; row < details_.size(); ++row) {
        details_[row] = new QLabel(section);
        details_[row]->setTextFormat(Qt::PlainText);
        details_[row]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(localText(labels[row]), details_[row]);
    }
    rows->addLayout(form);
    // The notice is built once and stays in the layout; refresh shows or hides it.
    waitingNotice_ = noticeRow(section, waitingSymbol_, waitingText_);
    rows->addWidget(waitingNotice_);
}

// Sets every control from its source and leaves out none, so the page needs no record of what
// changed. The flag stays up until the last control is set.
void SoftwareUpdatePage::refresh() {
    refreshing_ = true;
    auto& framework = updates_.framework();
    const auto& preferences = updates_.preferences();
    const std::string version = bundle_.infoString("CFBundleShortVersionString").value_or("?");
    const std::string build = bundle_.infoString("CFBundleVersion").value_or("?");

    // The date of the last check is passed as finished text, or as no value when there has been no
    // check. The resulting state decides the wording, the tint and which controls are enabled.
    const auto state = SoftwareUpdateState::make(SoftwareUpdateFacts::read(
        updates_, version,
        updates_.lastCheck() ? std::optional<std::string>(dateText(*updates_.lastCheck()).toStdString())
                             : std::nullopt));
    const auto& status = state.status;
    const QColor tint = tintColor(status.tint, palette());
    statusSymbol_->setPixmap(symbolImage(status.symbol, 30, devicePixelRatioF(), tint));
    statusSymbol_->setToolTip(qtext(status.symbol));
    statusTitle_->setText(qtext(status.title));
    statusMessage_->setText(qtext(status.message));
    checkNow_->setEnabled(state.checkNowEnabled);

    automaticChecks_->setChecked(framework.automaticallyChecksForUpdates());
    checkAtLaunch_->setChecked(preferences.boolValue(UpdatePreferences::checkAtLaunchKey, true));
    checkAtLaunch_->setEnabled(state.automaticOptionsEnabled);
    // findData gives -1 for a number that is not among the items, and index -1 leaves the box
    // blank; the framework's interval therefore goes through snappedCheckInterval first.
    interval_->setCurrentIndex(interval_->findData(snappedCheckInterval(framework.updateCheckInterval())));
    interval_->setEnabled(state.automaticOptionsEnabled);
    automaticDownloads_->setChecked(framework.automaticallyDownloadsUpdates());
    automaticDownloads_->setEnabled(state.automaticDownloadsEnabled);
    releaseNotes_->setChecked(preferences.boolValue(UpdatePreferences::showReleaseNotesKey, true));
    notifications_->setChecked(preferences.boolValue(UpdatePreferences::showNotificationsKey, true));

    // Version 2.1 with build 340 reads "2.1 (Build 340)" in English; a value missing from the
    // bundle appears as a question mark.
    details_[0]->setText(qtext(localizedFormat("%@ (Build %@)", {version, build})));
    const auto& available = updates_.availableUpdate();
    details_[1]->setText(available ? qtext(localizedFormat("%@ (Build %@)", {available->version, available->build}))
                                   : localText("None known"));
    details_[2]->setText(updates_.lastCheck() ? dateText(*updates_.lastCheck()) : localText("Never"));
    const auto lastUpdate = preferences.lastSuccessfulUpdate();
    // The date decides whether an update is shown at all; if only its version is missing, a
    // question mark stands in for that part.
    details_[3]->setText(
        lastUpdate ? qtext(localizedFormat("%@ on %@", {preferences.lastSuccessfulUpdateVersion().value_or("?"),
                                                        dateText(*lastUpdate).toStdString()}))
                   : localText("None recorded"));
    details_[4]->setText(qtext(updates_.updateServerText()));

    waitingNotice_->setVisible(state.waitingNotice.has_value());
    // Symbol and text are touched only when there is a notice; otherwise the hidden row keeps its
    // former contents.
    if (state.waitingNotice) {
        waitingSymbol_->setPixmap(symbolImage("hourglass", 16, devicePixelRatioF(), orange));
        waitingText_->setText(qtext(*state.waitingNotice));
    }
    // Lowered only after the last setChecked, so from here on the handlers treat a toggle as the
    // user's.
    refreshing_ = false;
}

SoftwareUpdatePage* makeSoftwareUpdatePage(QWidget* parent) {
    return new SoftwareUpdatePage(UpdateCoordinator::shared(), parent);
}

}  // namespace skerro
