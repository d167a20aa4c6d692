#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "engine/TransferResult.h"
#include "settings/ui/ToolWindowController.h"
#include "sync/SyncProfiles.h"
#include "sync/SyncReview.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace skerro {

class OperationControl;
class SyncReviewTableModel;

// The Devu Zazazi window ("Skerro Devu Zazazi"): two folders, a mode, a direction and the comparison
// options; Compare in the background (pressing it again stops); a review table whose actions the user
// changes per row; named profiles; and Synchronize, which confirms the reviewed plan and runs it as one
// job of the transfer queue, then reloads the panels and compares again. The rules live in
// SyncReview and SyncProfileList; this class binds them to the widgets. Main thread only.
class SyncWindowController : public ToolWindowController {
    Q_OBJECT

public:
    static constexpr const char* frameKey = "NSWindow Frame SkerroDevuZazazi";

    SyncWindowController(const std::filesystem::path& left, const std::filesystem::path& right,
                         std::function<void()> onDone);
    ~SyncWindowController() override;

    void applyTheme() override;
    void releaseWindow() override;

    // Actions of the controls.
    void modeChanged();
    void chooseLeft();
    void chooseRight();
    void swapPaths();
    void invalidateComparison();
    void replan();
    void compare();
    void refilter();
    void synchronize();
    void openHistory();
    void openRecovery();
    void newProfile();
    void saveProfile();
    void duplicateProfile();
    void deleteProfile();
    void importProfile();
    void exportProfile();
    // The context menu's choice: on the selected rows, or on `clickedRow` alone when it lies outside
    // the selection (-1: no row was clicked).
    void applyAction(SyncEntry::Action action, int clickedRow = -1);

    SyncOptions currentOptions() const;
    SyncProfile currentProfile() const;
    void loadProfile(const SyncProfile& profile);
    void updateModeControls();
    // The queue's completion of a run.
    void finishSync(const TransferResult& result);

    // What tests and the main window look at.
    const SyncReview::Session& session() const { return session_; }
    bool isComparing() const { return session_.comparing; }
    bool isSyncRunning() const { return session_.syncRunning; }
    std::vector<SyncProfile> profiles() const { return profiles_.profiles(); }
    const std::optional<Uuid>& profileID() const { return profileID_; }
    QComboBox* modeMenu() const { return mode_; }
    const std::vector<QFrame*>& cards() const { return cards_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tests reach the widgets through tests/sync/ui/SyncWindowControllerTestAccess.h.
    friend struct SyncWindowControllerTestAccess;
    void buildUI();
    void setUpControls();
    QWidget* makeSettingsForm();
    void setUpReviewTable();
    QWidget* makeToolbar();
    QVBoxLayout* makeMainColumn(QFrame* settingsCard, QFrame* safetyCard, QWidget* toolbar);
    QVBoxLayout* makeProfileColumn();
    QFrame* makeCard(const std::string& title, const std::string& symbol, QWidget* content);
    QMenu* makeActionMenu();
    SyncReview::Form form() const;
    void applyForm(const SyncReview::Form& form);
    std::string fieldPath(bool left) const;
    void setFieldPath(bool left, const std::string& path);
    void completeComparison(const SyncOptions& options, const std::filesystem::path& left,
                            const std::filesystem::path& right, std::optional<std::vector<SyncEntry>> result,
                            std::exception_ptr error);
    void storeProfiles();
    void reloadProfileTable();
    void profileSelectionChanged();
    void resetForm();
    void saveFrame() const;

    QLineEdit* leftField_ = nullptr;
    QLineEdit* rightField_ = nullptr;
    QButtonGroup* direction_ = nullptr;
    QWidget* directionControl_ = nullptr;
    QCheckBox* recursive_ = nullptr;
    QCheckBox* content_ = nullptr;
    QCheckBox* ignoreDate_ = nullptr;
    QCheckBox* hidden_ = nullptr;
    QCheckBox* deleteOrphans_ = nullptr;
    QLineEdit* mask_ = nullptr;
    QCheckBox* showEqual_ = nullptr;
    QTableView* table_ = nullptr;
    QTableWidget* profileTable_ = nullptr;
    QLineEdit* profileName_ = nullptr;
    QLineEdit* exclusions_ = nullptr;
    QCheckBox* verify_ = nullptr;
    QCheckBox* backup_ = nullptr;
    QCheckBox* history_ = nullptr;
    QComboBox* mode_ = nullptr;
    QLineEdit* search_ = nullptr;
    std::vector<QFrame*> cards_;
    std::vector<QLabel*> labels_;
    SyncProfileList profiles_;
    std::optional<Uuid> profileID_;
    std::optional<std::map<std::string, std::string>> activeBaseline_;
    bool hasCompared_ = false;  // a comparison was started in this window
    std::filesystem::path initialLeft_;
    std::filesystem::path initialRight_;
    // The bytes each path field was last given, so that a name that is not UTF-8 survives the field.
    std::string leftOrigin_;
    std::string rightOrigin_;
    QLabel* status_ = nullptr;
    QLabel* hint_ = nullptr;
    SyncReview::Session session_;
    QPointer<SyncReviewTableModel> model_;
    QMenu* actionMenu_ = nullptr;
    QPushButton* compareButton_ = nullptr;
    QPushButton* syncButton_ = nullptr;
    std::shared_ptr<OperationControl> control_;
    std::function<void()> onDone_;
};

// The way the main window opens the window (F10 in the mode "compare", F11 in "oneway"): a new window
// for the two folders, presented, with its last frame restored. `onDone` reloads the panels after a
// run.
std::shared_ptr<SyncWindowController> showSyncWindow(const std::filesystem::path& left,
                                                     const std::filesystem::path& right, const std::string& mode,
                                                     std::function<void()> onDone);

}  // namespace skerro
