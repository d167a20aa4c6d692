#pragma once

#include <sys/types.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "core/FileItem.h"
#include "engine/SafeFileIdentity.h"
#include "engine/TransferResult.h"
#include "settings/ui/ToolWindowController.h"

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace skerro {

class AdministrativeAccess;
class FileProvider;
class Job;
class OperationControl;
class RemotePermissions;

// The properties window of one or several items: their facts (name, place, type, link target, dates,
// owner), a folder size counted in the background, and an editor of the permissions (nine boxes and
// the octal text, optionally into folder trees) and of the modification date, with Apply, Close and
// Show in File Manager. The local view also serves several items of other providers, read-only.
//
// Apply writes the permissions only when the editor was changed, so a date-only Apply keeps every
// item's mode. A recursive change keeps trees enterable and documents non-executable (as chmod's X).
// Apply runs as a job of the transfer queue (its progress window; Retry / Skip / Skip All / Cancel
// for an entry that cannot be changed) with the window disabled meanwhile; a cancelled Apply keeps the
// window open.
//
// One item of a server whose permissions change on the server (SFTP) gets the remote view instead:
// the connection's facts, its administrator state, and a permission change run on the server after a
// confirmation. A refused
// change turns the editor read-only for the rest of the window's life.
class PropertiesWindowController : public ToolWindowController {
    Q_OBJECT

public:
    using FailurePresenter = std::function<void(const std::vector<TransferFailure>& failures)>;

    // `listedFolders`: the items' folders as the panel listed them (AttributesJob::Change::listedFolders);
    // a folder missing there is taken as it is when the window opens.
    PropertiesWindowController(std::vector<FileItem> items, std::shared_ptr<FileProvider> provider,
                               std::function<void()> onChange,
                               std::map<std::filesystem::path, SafeFileIdentity> listedFolders = {});
    ~PropertiesWindowController() override;

    void releaseWindow() override;
    void applyTheme() override;

    // The editor's actions: a box changed; the octal field's text was confirmed.
    void boxChanged();
    void octalChanged();
    void applyChanges();
    void reveal();
    // The bits of the boxes that are on.
    mode_t modeFromBoxes() const;

    bool isApplying() const { return applying_; }
    bool isCountingSize() const { return sizeCounting_; }
    // Tests: the summary of failed items instead of the modal alert.
    void setFailurePresenter(FailurePresenter presenter) { presentFailures_ = std::move(presenter); }

    const std::vector<QCheckBox*>& permissionBoxes() const { return boxes_; }  // owner r w x, group ..., others ...

    // The remote view (one item of a server with remote permissions and administrative access).
    bool isRemote() const { return remote_ != nullptr; }
    void applyRemote();
    // Protected access: the passwordless sudo check, and a download through it into a new private
    // folder of a folder the user picks. Each download uses up the check.
    void checkProtected();
    void protectedDownload();
    bool isVerified() const { return verified_; }
    // Tests: what a finished protected download shows instead of the file manager.
    static std::function<void(const std::filesystem::path&)>& revealHandler();
    void updateRemoteControls();
    void setRemoteBusy(bool busy);
    bool permissionDenied() const { return permissionDenied_; }
    bool remoteStepRunning() const { return operation_ != nullptr; }
    // The texts of the information rows ("Connection", "Owner:", ...), for tests.
    std::vector<std::pair<std::string, std::string>> remoteRows() const;

private:
    // Tests reach the widgets through tests/tools/ui/PropertiesWindowControllerTestAccess.h.
    friend struct PropertiesWindowControllerTestAccess;
    void buildLocalView();
    void buildRemoteView();
    void addRemoteHeader(QVBoxLayout& stack);
    void addRemoteFacts(QVBoxLayout& stack);
    void addRemotePermissions(QVBoxLayout& stack);
    void addSecurityCard(QVBoxLayout& stack);
    // Remembers a label the theme colours (secondary: in the secondary text colour); returns it.
    QLabel* remoteField(QLabel* label, bool secondary);
    bool remoteEditable() const;
    void finishRemoteApply(const TransferResult& result);
    // How long a remote step may take before it is stopped as timed out: a permission change or a
    // check moves no data, a protected download moves the item.
    static constexpr std::chrono::minutes remoteStepTimeLimit{2};
    static constexpr std::chrono::hours remoteDownloadTimeLimit{4};
    void runRemoteJob(const std::string& activityTitle, std::unique_ptr<Job> job, std::chrono::milliseconds timeLimit,
                      std::function<void(const TransferResult&)> finish);
    std::shared_ptr<FileProvider> administratorProvider() const;
    void setStatus(const std::string& text, const char* color);
    void startSizeCount();
    void showBoxes(mode_t mode);
    void finishApply(const TransferResult& result);

    std::vector<FileItem> items_;
    bool local_ = false;
    // The items' folders as the panel listed them, else as they were when the window opened: Apply
    // changes an item only inside that very folder.
    std::map<std::filesystem::path, SafeFileIdentity> listedFolders_;
    std::function<void()> onChange_;
    std::shared_ptr<OperationControl> sizeControl_;
    FailurePresenter presentFailures_;
    QString initialOctal_;
    bool permissionsEdited_ = false;  // a box or the octal text was changed
    bool applying_ = false;
    bool sizeCounting_ = false;

    std::vector<QCheckBox*> boxes_;
    QLineEdit* octal_ = nullptr;
    QCheckBox* recursive_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QDateTimeEdit* datePicker_ = nullptr;
    QCheckBox* changeDate_ = nullptr;
    QWidget* root_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* reveal_ = nullptr;

    // The remote view's provider and its two capabilities, which live as long as it.
    std::shared_ptr<FileProvider> remote_;
    RemotePermissions* permissions_ = nullptr;
    const AdministrativeAccess* access_ = nullptr;
    std::shared_ptr<OperationControl> operation_;  // the remote step running, if any
    bool permissionDenied_ = false;
    bool verified_ = false;
    QPushButton* remoteApply_ = nullptr;
    QPushButton* authorize_ = nullptr;
    QPushButton* download_ = nullptr;
    QLabel* statusField_ = nullptr;
    QLabel* detailField_ = nullptr;
    QLabel* readOnlyNote_ = nullptr;
    QWidget* securityCard_ = nullptr;
    std::vector<std::pair<QLabel*, bool>> remoteFields_;  // label, secondary colour
    std::vector<std::pair<QLabel*, QLabel*>> remoteRowLabels_;
};

// Opens the properties window for the items (nothing happens for none).
void openProperties(std::vector<FileItem> items, std::shared_ptr<FileProvider> provider, std::function<void()> onChange,
                    std::map<std::filesystem::path, SafeFileIdentity> listedFolders = {});

}  // namespace skerro
