#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

#include "preferences/SoftwareUpdateState.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace skerro {

class ResourceBundle;
class UpdateCoordinator;

// The settings window's Software Update page: the coordinator's state, "Check Now", the framework's
// three settings and the three update preferences. It keeps no state of its own and is drawn again
// after every change the coordinator announces; what it shows is decided by a SoftwareUpdateState.
class SoftwareUpdatePage : public QWidget {
    Q_OBJECT
public:
    SoftwareUpdatePage(UpdateCoordinator& updates, QWidget* parent = nullptr, const ResourceBundle* bundle = nullptr);
    ~SoftwareUpdatePage() override;

    // Reads everything anew.
    void refresh();

    QLabel* detailValue(int row) const { return details_[static_cast<std::size_t>(row)]; }

private:
    // Tests reach the widgets through tests/preferences/ui/SoftwareUpdatePageTestAccess.h.
    friend struct SoftwareUpdatePageTestAccess;
    void buildStatusSection();
    void buildAutomaticSection();
    void buildDetailsSection();
    void scheduleRefresh();
    void writePreference(const char* key, bool on);

    UpdateCoordinator& updates_;
    const ResourceBundle& bundle_;
    std::uint64_t observer_ = 0;
    bool refreshPending_ = false;
    bool refreshing_ = false;
    QLabel* statusSymbol_ = nullptr;
    QLabel* statusTitle_ = nullptr;
    QLabel* statusMessage_ = nullptr;
    QPushButton* checkNow_ = nullptr;
    QCheckBox* automaticChecks_ = nullptr;
    QCheckBox* checkAtLaunch_ = nullptr;
    QComboBox* interval_ = nullptr;
    QCheckBox* automaticDownloads_ = nullptr;
    QCheckBox* releaseNotes_ = nullptr;
    QCheckBox* notifications_ = nullptr;
    std::array<QLabel*, 5> details_{};
    QWidget* waitingNotice_ = nullptr;
    QLabel* waitingSymbol_ = nullptr;
    QLabel* waitingText_ = nullptr;
};

// The page over the program's one coordinator.
SoftwareUpdatePage* makeSoftwareUpdatePage(QWidget* parent);

}  // namespace skerro
