#pragma once

class QWidget;

namespace skerro {

class AppSettings;

// The pages of the Software Update and Legal & Privacy tabs. Each is one factory, so the real page
// takes the place of the placeholder without touching the window.
QWidget* makeSoftwareUpdatePage(AppSettings& settings);
QWidget* makeLegalPrivacyPage(AppSettings& settings);

}  // namespace skerro
