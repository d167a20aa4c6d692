#pragma once

#include <string>

#include <QWidget>

#include "platform/NotificationCenter.h"

class QAbstractButton;
class QGroupBox;
class QFormLayout;
class QLabel;
class QLineEdit;

namespace skerro {

class AppSettings;

// The base of the settings window's pages. A page writes every edit straight into the settings
// object, which saves and announces it; on every announcement, also of a change made elsewhere, the
// page brings its controls to the stored values. A control is touched only when its value differs,
// and with its signals blocked, so a refresh never saves again. Main thread only.
class SettingsPage : public QWidget {
public:
    explicit SettingsPage(AppSettings& settings, QWidget* parent = nullptr);

    AppSettings& settings() const { return settings_; }

    // Brings every control to the stored values.
    virtual void refresh() = 0;

protected:
    // Call at the end of the subclass's constructor: shows the stored values and starts following.
    void startFollowingSettings();

private:
    AppSettings& settings_;
    NotificationCenter::Observation observation_;
};

// The quiet setters a refresh uses: they change the control only when its value differs, with its
// signals blocked.
void setCheckedQuietly(QAbstractButton* button, bool checked);
void setTextQuietly(QLineEdit* field, const std::string& text);

// A help text under controls: word-wrapped, in the caption size (or the normal size) and the chrome's
// secondary text colour. The English text is looked up in the string table.
// The window re-colours them, found by `helpTextProperty`, when the theme changes.
QLabel* makeHelpText(const std::string& english, bool caption = true);
// The same caption look for a text already composed (and translated) by the caller.
QLabel* makeCaptionLabel(const QString& text, QWidget* parent = nullptr);
inline constexpr const char* helpTextProperty = "skerroHelpText";

// A titled group with a form layout, for one section of a grouped form.
QGroupBox* makeSection(const std::string& englishTitle, QFormLayout*& form);

}  // namespace skerro
