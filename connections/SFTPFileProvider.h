#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "connections/ConnectionProfile.h"
#include "core/FileProvider.h"
#include "core/ProcessRunner.h"
#include "core/ProviderCapabilities.h"
#include "platform/Uuid.h"

namespace skerro {

struct SafeCopyPolicy;

// A folder on an SFTP server as a panel sees it. Every operation is one or a few runs of the system's
// sftp client in batch mode, commands on standard input, every remote path quoted by quoteSFTPPath.
// Standard providers share one ssh connection between their runs; administrator providers run the
// server's sftp-server through a passwordless sudo for 15 minutes of system uptime at most.
//
// Administrative access is offered by subclasses too; the remote permissions and the protected upload
// only by this class itself: a subclass changes what the provider does (a test double that stalls or
// fails), and the properties window's remote view and the protected upload are written for this
// provider's own listing and sending.
class SFTPFileProvider : public FileProvider,
                         public AdministrativeAccess,
                         public RemotePermissions,
                         public ProtectedUpload,
                         public std::enable_shared_from_this<SFTPFileProvider> {
public:
    using AccessMode = AdministrativeAccess::AccessMode;
    // Replaces the sftp process (tests of the command lists): gets the commands, returns the output.
    using CommandRunner = std::function<std::string(const std::vector<std::string>&, OperationControl*)>;
    using LineHandler = std::function<void(const std::string&)>;
    using SkipHandler = std::function<void(const std::string& remotePath)>;

    // One file waiting for a protected batch.
    struct PublishItem {
        std::filesystem::path source;
        std::string target;
        std::int64_t size = 0;
    };

    // Process-wide seams for tests: ssh options added before the destination (a known_hosts file of
    // the test), the uptime clock of administrator deadlines, and hooks between a check and the step
    // it guards.
    struct TestSeams {
        std::vector<std::string> extraSSHOptions;
        std::function<double()> uptime;
        std::function<void()> beforeRename;
        std::function<void()> beforePublish;
        std::function<void()> duringUpload;  // after the files were sent, before they are checked
        // Told of each sftp session as it starts, with its commands.
        std::function<void(const std::vector<std::string>& commands)> onSession;
        // When set, the most items a download takes instead of the usual limit.
        std::size_t downloadItemLimit = 0;
    };
    static TestSeams& testSeams();

    static constexpr double administratorSessionSeconds = 900;
    // An upload batch stages at most this much on the server before it is published.
    static constexpr std::int64_t batchByteLimit = 268'435'455;
    // The command text of one session at most: its echo and messages stay far below the output limit
    // of a run, and an ordinary selection (tens of thousands of files) still goes in one session.
    static constexpr std::size_t sessionCommandBytes = 4 * 1024 * 1024;
    // The folders one session lists together at most, so its output stays far below a run's limit.
    static constexpr std::size_t listingSessionFolders = 256;
    // The most time beyond the connection timeout a run without transfers may take. A session
    // listing many folders asks for more than a single listing's 30 seconds, but a stuck server must
    // still free the job within minutes: five minutes leave a slow server over a second per folder of
    // a full listing session (a healthy one lists such a session in a few seconds).
    static constexpr std::int64_t maxWorkSeconds = 300;

    // Administrator providers start their expiry timer here, so they are made through this.
    static std::shared_ptr<SFTPFileProvider> make(ConnectionProfile profile, std::optional<std::string> password,
                                                  AccessMode accessMode = AccessMode::standard,
                                                  CommandRunner commandRunner = {});
    SFTPFileProvider(ConnectionProfile profile, std::optional<std::string> password, AccessMode accessMode,
                     CommandRunner commandRunner);
    ~SFTPFileProvider() override;

    const ConnectionProfile& profile() const { return profile_; }
    const std::optional<std::string>& password() const { return password_; }
    AccessMode accessMode() const override { return accessMode_; }
    const CommandRunner& commandRunner() const { return commandRunner_; }

    // FileProvider
    std::string identifier() const override { return {}; }
    std::string title() const override;
    bool isLocal() const override { return false; }
    bool isWritable() const override;
    std::filesystem::path rootURL() const override;
    std::vector<FileItem> listItems(const std::filesystem::path& folder, bool showHidden,
                                    OperationControl* control) override;
    std::string displayPath(const std::filesystem::path& url) const override;
    void createFolder(const std::string& name, const std::filesystem::path& parent) override;
    void deleteItems(const std::vector<FileItem>& items, OperationControl* control) override;
    void rename(const FileItem& item, const std::string& newName) override;
    std::vector<std::filesystem::path> fetchLocalCopies(const std::vector<FileItem>& items, OperationControl* control,
                                                        const ItemHandler& onItem) override;
    std::vector<std::filesystem::path> fetchLocalCopies(const std::vector<FileItem>& items, OperationControl* control,
                                                        const ItemHandler& onItem,
                                                        const EventHandler& onEvent) override;
    void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                OperationControl* control, const ItemHandler& onItem) override;
    void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                OperationControl* control, const ItemHandler& onItem, const EventHandler& onEvent) override;
    void close() override;
    bool hasAdministrativeAccess() const override { return accessMode_ != AccessMode::standard; }
    std::shared_ptr<FileProvider> makeStandardAccessProvider() const override;
    std::optional<ServerConnectionProfile> connectionProfile() const override;
    // The server answers several requests at once, so a search lists six folders at a time.
    int simultaneousListings() const override { return 6; }
    const AdministrativeAccess* administrativeAccess() const override { return this; }
    RemotePermissions* remotePermissions() override;
    ProtectedUpload* protectedUpload() override;
    // A failed relist of a server folder empties the panel: what it showed may be gone.
    std::optional<std::string> relistFailureStatus() const override;

    // The upload of the file commands: protected (never overwriting) when the policy's backup is on
    // and `allowOverwrite` is off; `onSkip` gets every existing target left in place (without it an
    // existing target fails the upload), and `onPublished` every target a protected upload published,
    // as it is published (so a caller knows what a failed upload already placed).
    void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                const SafeCopyPolicy& policy, bool allowOverwrite, OperationControl* control, const SkipHandler& onSkip,
                const ItemHandler& onItem, const EventHandler& onEvent, const SkipHandler& onPublished = {});
    // ProtectedUpload: the same upload with the policy's choices made.
    void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder, Options options,
                OperationControl* control, const PathHandler& onKept, const ItemHandler& onItem,
                const EventHandler& onEvent, const PathHandler& onPublished) override;

    // The connection probe: lists the start folder with hidden items.
    void listStartFolder(OperationControl* control);
    // RemotePermissions
    std::string connectionLabel() const override;
    bool canChangePermissions(const FileItem& item) const override;
    void setPermissions(int mode, const FileItem& item, OperationControl* control) override;

    // Administrator sessions.
    void requireWritable() const;
    Uuid registerAdminControl(OperationControl* control);
    bool adminSessionIsValid() const override;
    std::shared_ptr<FileProvider> makeProvider(AccessMode mode) const override;
    bool adminRevoked() const;
    double adminDeadline() const { return adminDeadline_; }
    // Seconds since boot, suspends included (CLOCK_BOOTTIME), or the test seam's clock.
    static double systemUptime();

    // One sftp run with the commands, under every operation. A non-zero status is returned. A run
    // without transfers ends after the connection timeout and `workSeconds` more, at most
    // maxWorkSeconds more.
    ProcessRunner::Output runBatch(const std::vector<std::string>& commands, OperationControl* control,
                                   const LineHandler& onLine = {}, std::int64_t workSeconds = 30,
                                   std::int64_t outputLimit = ProcessRunner::defaultOutputLimit);
    // The error a failed run stands for.
    std::exception_ptr checkBatchOutput(const ProcessRunner::Output& output) const;
    // Throws the failure of a session that lost or was refused its connection; any other failure is
    // left to the caller, which may hold it against one item.
    void rethrowConnectionFailure(const ProcessRunner::Output& output) const;

    // The parts of the sftp command line, visible for their tests.
    static std::vector<std::string> sshOptions(const ConnectionProfile& profile, bool passwordViaAskPass);
    static std::string sftpTarget(const ConnectionProfile& profile);
    std::vector<std::string> connectionReuseOptions();
    static bool sftpConnectionReuseEnabled();

private:
    struct UploadState;

    void endAdministratorSession();
    void unregisterAdminControl(const Uuid& id);
    std::vector<FileItem> listOnce(const std::string& path, const std::filesystem::path& folder,
                                   const std::string& lsCommand, OperationControl* control, bool& unreadable);
    // The entries, hidden ones too, of each folder, in folder order: a few sessions list them together.
    std::vector<std::vector<FileItem>> listFolders(const std::vector<std::filesystem::path>& folders,
                                                   OperationControl* control);
    void listTogether(const std::vector<std::filesystem::path>& folders, OperationControl* control,
                      std::vector<std::optional<std::vector<FileItem>>>& listed);
    void collectDeleteCommands(const FileItem& item, int depth, OperationControl* control,
                               std::vector<std::string>& commands);
    // One file of a download: where it goes, the selection item it belongs to, its sftp command.
    struct DownloadFile {
        FileItem item;
        std::filesystem::path local;
        std::size_t selectionIndex = 0;
        std::string command;
    };
    // A folder of the selection, or one inside it, whose entries are still to be listed.
    struct PendingFolder {
        std::filesystem::path url;
        std::filesystem::path local;
        std::size_t selectionIndex = 0;
        int depth = 0;
    };
    struct DownloadPlan {
        std::vector<DownloadFile> files;
        std::set<std::string> localFiles;
        std::size_t count = 0;
    };
    // A folder of a selected tree with its entries as listed before anything of it was fetched.
    struct ListedFolder {
        PendingFolder folder;
        std::vector<FileItem> items;
    };
    // With `arrived`, nothing is made or planned: the items are only held against the limits.
    void planDownload(const std::vector<FileItem>& items, const std::filesystem::path& into, int depth,
                      std::size_t selectionIndex, OperationControl* control, const ItemHandler& onItem,
                      DownloadPlan& plan, std::vector<PendingFolder>& folders, bool arrived = false);
    // The files in as few sessions as the output limit allows; the first session also runs `leading`
    // before them and `trailing` after them, and its output (and, when asked, its commands) is returned.
    // A first session with leading commands that failed is returned as it is, settled as far as it came.
    ProcessRunner::Output downloadFiles(const std::vector<DownloadFile>& files, OperationControl* control,
                                        const ItemHandler& onItem, const EventHandler& onEvent,
                                        std::vector<std::exception_ptr>& errors,
                                        const std::vector<std::string>& leading = {},
                                        const std::vector<std::string>& trailing = {},
                                        std::vector<std::string>* firstCommands = nullptr);
    // The trees of the selected folders, level by level in listing sessions, every entry held against
    // the limits as its session's listings arrive: a tree over a limit stops before anything is fetched.
    std::vector<ListedFolder> listTrees(const std::vector<PendingFolder>& selected, DownloadPlan& plan,
                                        OperationControl* control, const ItemHandler& onItem);
    // The selected folders fetched whole in the session of the selected files, then checked against
    // their listings. False when that session failed before fetching anything (a folder it could not
    // enter): the caller then fetches file by file from the listings in hand.
    bool fetchFoldersWhole(const std::vector<PendingFolder>& selected, const std::vector<ListedFolder>& trees,
                           DownloadPlan& plan, OperationControl* control, const ItemHandler& onItem,
                           const EventHandler& onEvent, std::vector<std::exception_ptr>& errors);
    std::exception_ptr fileError(const ProcessRunner::Output& output, const DownloadFile& file) const;
    void uploadItem(UploadState& state, const std::filesystem::path& source, const std::string& folder, int depth);
    const std::map<std::string, FileItem>& remoteEntries(UploadState& state, const std::string& folder);
    void flushLists(UploadState& state);
    void publishProtected(UploadState& state, const std::vector<PublishItem>& items);
    void flushPlain(UploadState& state);

    const ConnectionProfile profile_;
    const std::optional<std::string> password_;
    const AccessMode accessMode_;
    mutable std::mutex adminLock_;
    bool adminRevoked_ = false;
    std::map<Uuid, OperationControl*> adminControls_;
    const double adminDeadline_;
    const Uuid adminID_;
    const CommandRunner commandRunner_;
    mutable std::mutex muxLock_;
    std::optional<std::filesystem::path> muxDirectory_;
    bool preferNumericListing_ = false;
};

// An absolute remote path in double quotes for an sftp command. Throws DuvaneError::invalidName when
// it is relative or holds a control character, a newline, or one of * ? [ ] \ ".
std::string quoteSFTPPath(const std::string& path);

// The command of an sftp echo line ("sftp> put ...") for the commands progress follows; else none.
std::optional<std::string> echoedCommand(const std::string& line);

// The password hand-over: ssh runs a private script that reads a named pipe, and a writer on a
// background queue offers the password there once. The password never reaches a file, the command
// line or the environment.
class SFTPAskPassBridge {
public:
    SFTPAskPassBridge();  // throws
    ~SFTPAskPassBridge();
    SFTPAskPassBridge(const SFTPAskPassBridge&) = delete;
    SFTPAskPassBridge& operator=(const SFTPAskPassBridge&) = delete;

    const std::filesystem::path& script() const { return script_; }
    const std::filesystem::path& folder() const { return folder_; }
    void offerPassword(const std::string& password, double seconds);
    void finish();

private:
    struct Shared;
    std::filesystem::path script_;
    std::filesystem::path folder_;
    std::filesystem::path fifo_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace skerro
