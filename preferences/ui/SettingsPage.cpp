/*
 * Carries what settings pages have in common: the subscription that redraws a page after each
 * settings announcement, the setters its refresh uses, and factories for labels and groups. The
 * first refresh comes from the same call that subscribes, so a page shows stored values before any
 * announcement arrives.
 */
#include "preferences/ui/SettingsPage.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "platform/Localizer.h"
#include "settings/AppSettings.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

SettingsPage::SettingsPage(AppSettings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {}

// Kept out of the base constructor because refresh() is pure virtual there and works on controls
// that only the subclass's constructor makes.
void SettingsPage::startFollowingSettings() {
    refresh();
    observation_ = NotificationCenter::shared().addObserver(
        AppSettings::didChangeNotification, [this](const Notification&) { refresh(); }, &settings_);
}

void setCheckedQuietly(QAbstractButton* button, bool checked) {
    if (button->isChecked() == checked) return;
    // Blocks signals only until the end of this scope, so later clicks by the user are reported as
    // usual.
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

void setTextQuietly(QLineEdit* field, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (field->text() == shown) return;
    const QSignalBlocker blocker(field);
    field->setText(shown);
}

QLabel* makeHelpText(const std::string& english, bool caption) {
    QLabel* label = makeCaptionLabel(QString::fromStdString(localized(english)));
    if (!caption) label->setFont(systemFont(12));
    return label;
}

QLabel* makeCaptionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(10));
    label->setProperty(helpTextProperty, true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ThemePalette::shared().chrome().secondary);
    label->setPalette(palette);
    return label;
}

QGroupBox* makeSection(const std::string& englishTitle, QFormLayout*& form) {
    auto* box = new QGroupBox(QString::fromStdString(localized(englishTitle)));
    // Constructing the form on the box makes it the box's layout and the box its owner; the caller
    // only adds rows.
    form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return box;
}

}  // namespace skerro
