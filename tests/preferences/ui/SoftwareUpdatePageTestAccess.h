/*
 * Hands tests the page's own widget pointers. The accessors take a const page yet return non-const
 * widgets, so a test can click and change them as well as read them. The pointers belong to one
 * page object: after that page is replaced they have to be fetched again.
 */
#pragma once

#include "preferences/ui/SoftwareUpdatePage.h"

namespace skerro {

// The widgets of a SoftwareUpdatePage that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct SoftwareUpdatePageTestAccess {
    static QLabel* statusTitle(const SoftwareUpdatePage& page) { return page.statusTitle_; }
    static QLabel* statusMessage(const SoftwareUpdatePage& page) { return page.statusMessage_; }
    static QPushButton* checkNowButton(const SoftwareUpdatePage& page) { return page.checkNow_; }
    static QCheckBox* automaticChecksSwitch(const SoftwareUpdatePage& page) { return page.automaticChecks_; }
    static QCheckBox* checkAtLaunchSwitch(const SoftwareUpdatePage& page) { return page.checkAtLaunch_; }
    static QComboBox* intervalPicker(const SoftwareUpdatePage& page) { return page.interval_; }
    static QCheckBox* automaticDownloadsSwitch(const SoftwareUpdatePage& page) { return page.automaticDownloads_; }
    static QCheckBox* releaseNotesSwitch(const SoftwareUpdatePage& page) { return page.releaseNotes_; }
    static QCheckBox* notificationsSwitch(const SoftwareUpdatePage& page) { return page.notifications_; }
    // The notice's hidden state tells whether an install is waiting; the text with the number of
    // operations sits in the separate label returned below.
    static QWidget* waitingNotice(const SoftwareUpdatePage& page) { return page.waitingNotice_; }
    static QLabel* waitingNoticeText(const SoftwareUpdatePage& page) { return page.waitingText_; }
};

}  // namespace skerro
