#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/TransferDestination.h"
#include "core/FileItem.h"
#include "engine/FileTransferJob.h"
#include "engine/LocalTransferRequest.h"
#include "settings/FileActionSound.h"

namespace skerro {

class FileCommandHost;
class FileCommandUI;
class FileProvider;
class PanelController;
class QueueJob;
struct SafeCopyPolicy;
struct TransferProgress;
class TransferQueue;
class UserDefaults;

// The file commands of the main window: copy and move (F5, F6), duplicate, dropped items, move to
// Trash and permanent delete (F8), new folder (F7) and new file, and cut, copy and paste through the
// clipboard. Each handler reads the panels' state, asks what it must through FileCommandUI and turns
// the request into a protected job of the transfer queue; nothing here copies or deletes a file
// itself. The main window owns the one object and calls the handlers on the main thread; jobs that
// outlive it hold it weakly, so a closed window gets no reloads, but failure summaries still show.
//
// Copies to and from servers and out of archives go through staging (FileCommandsRemote.cpp); moves
// across that edge are refused.
class FileCommands : public std::enable_shared_from_this<FileCommands> {
public:
    // The defaults key of the clipboard's marker: the token written with the last copy or cut.
    static constexpr const char* cutMarkerKey = "clipboard.cutChangeCount";

    // A null queue is the shared one; null defaults are the standard ones.
    static std::shared_ptr<FileCommands> make(FileCommandHost& host, std::shared_ptr<FileCommandUI> ui,
                                              TransferQueue* queue = nullptr, UserDefaults* defaults = nullptr);
    FileCommands(const FileCommands&) = delete;
    FileCommands& operator=(const FileCommands&) = delete;

    // F5 and F6: the active panel's selection into the other panel's folder, through the destination
    // dialog when the settings or an administrative server access ask for it.
    void copyOrMove(FileTransferJob::Kind kind);
    // Copies of the selection in its own folder, each under a free numbered name.
    void duplicate();
    // Files dropped on a panel, once the user chose copy or move: into `destination` of that panel.
    void transferDroppedItems(const std::vector<std::filesystem::path>& files, PanelController& panel,
                              const std::filesystem::path& destination, FileTransferJob::Kind kind);
    // F8 and Shift+F8: local items to the Trash (asked when the settings say so), or removed for good
    // after a destructive question.
    void delete_(bool permanently);
    // F7: a folder, or nested folders ("a/b/c"), in the active panel's folder.
    void makeDirectory();
    // An empty file in the active local folder, opened for editing.
    void newFile();
    // The selection's local files onto the clipboard, marked as cut or copied.
    void copyToClipboard(bool cut);
    // The clipboard's files into the active folder: moved while what we cut is still there, else copied.
    void pasteFromClipboard();
    bool clipboardIsCut() const { return clipboardIsCut_; }

    // A typed destination made a folder and an optional new name, asking to create a missing folder.
    // None when the command ends (the user was told whatever there was to tell).
    std::optional<TransferDestination> resolveTransferDestination(const std::string& text, std::size_t itemCount,
                                                                  bool targetIsLocal,
                                                                  const std::filesystem::path& otherPanelFolder);

    // Queues a local copy or move with its progress window after 0.6 s; when it ends `onDone` runs,
    // every panel is reloaded and failures are summarised unless it was cancelled. Returns the job.
    std::shared_ptr<QueueJob> enqueueLocalTransfer(LocalTransferRequest request,
                                                   std::optional<FileActionSound> successSound,
                                                   std::function<void()> onDone = {});

    // Copies of a server's or an archive's items into a local folder: staged by the provider, then
    // moved into place by a protected local job. A move is refused with an alert.
    void queueRemoteDownload(const std::vector<FileItem>& items, std::shared_ptr<FileProvider> source,
                             const std::filesystem::path& destination, const std::optional<std::string>& renameSingleTo,
                             FileTransferJob::Kind kind);
    // Copies into a server folder: refused for servers without protected uploads while backups are on;
    // the folder is listed in the background (at most uploadListingTimeout), names that exist there
    // are asked about, then the job is queued. A move is refused with an alert.
    void queueRemoteUpload(const std::vector<FileItem>& items, std::shared_ptr<FileProvider> source,
                           const std::filesystem::path& destination, std::shared_ptr<FileProvider> target,
                           FileTransferJob::Kind kind);
    // Upload listings started and not yet answered (tests wait for them).
    int pendingUploadListings() const { return pendingUploadListings_; }
    // How long the listing before an upload may take before it is cancelled and the upload refused
    // with "Timeout after %ld seconds.".
    static constexpr double uploadListingTimeout = 60;
    void setUploadListingTimeoutForTesting(double seconds) { uploadListingTimeout_ = seconds; }
    // The items of local files, dropping paths that cannot be read.
    static std::vector<FileItem> localItems(const std::vector<std::filesystem::path>& files);

    // The subject of a question: „name“ for one item, "%ld items" for more.
    static std::string subjectText(const std::vector<FileItem>& items);
    // The new-folder dialog's starting name for the item under the cursor.
    static std::string defaultFolderName(const std::optional<FileItem>& cursorItem);
    // The name the cursor goes to after "a/b/c" was created: "a".
    static std::string firstPathComponent(const std::string& text);

private:
    FileCommands(FileCommandHost& host, std::shared_ptr<FileCommandUI> ui, TransferQueue& queue,
                 UserDefaults& defaults);

    PanelController* activePanel();
    PanelController* otherPanel();
    // Every panel listed again, marks kept: after a job ended.
    void reloadAllPanels();
    // What a job's completion does: `onDone`, the reload while the commands live, then the summary
    // (not for a cancel).
    static void jobFinished(const TransferResult& result, const std::weak_ptr<FileCommands>& commands,
                            const std::shared_ptr<FileCommandUI>& ui, const std::string& failureTitle,
                            const std::function<void()>& onDone);
    void refuseRemoteMove();
    std::shared_ptr<QueueJob> enqueueRemoteJob(const std::string& title, std::unique_ptr<Job> body);
    void continueRemoteUpload(const std::vector<FileItem>& items, std::shared_ptr<FileProvider> source,
                              const std::filesystem::path& destination, std::shared_ptr<FileProvider> target,
                              const SafeCopyPolicy& policy, bool targetIsSFTP, const std::vector<FileItem>& listed,
                              const std::exception_ptr& error);
    void enqueueTrash(std::vector<std::filesystem::path> urls);
    void enqueuePermanentDelete(std::shared_ptr<FileProvider> provider, std::vector<FileItem> items);

    FileCommandHost& host_;
    std::shared_ptr<FileCommandUI> ui_;
    TransferQueue& queue_;
    UserDefaults& defaults_;
    bool clipboardIsCut_ = false;
    int pendingUploadListings_ = 0;
    double uploadListingTimeout_ = uploadListingTimeout;
};

}  // namespace skerro
