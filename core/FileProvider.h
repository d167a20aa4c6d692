#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "platform/Uuid.h"

namespace skerro {

class AdministrativeAccess;
class OperationControl;
class ProtectedUpload;
class RemotePermissions;

// The saved server connection a provider was opened with, as far as the main window compares it
// (favourites, the commands allowed on a server).
struct ServerConnectionProfile {
    Uuid id;
    std::string kind;  // the connection kind's raw value: "sftp", "ftp", "ftps", ...
    std::string host;
    std::string user;
    std::optional<int> port;  // none: the kind's default port
    friend bool operator==(const ServerConnectionProfile&, const ServerConnectionProfile&) = default;
};

// A progress event of a provider transfer. A provider reports each item's bytes exactly once across
// its transferred, finished and skipped events, and sends exactly one finished or skipped per item;
// the bytes of `started` (the size where known, else 0) are not added up.
struct RemoteFileEvent {
    enum class Kind { started, transferred, finished, skipped };
    Kind kind = Kind::started;
    std::string name;
    std::int64_t bytes = 0;
    friend bool operator==(const RemoteFileEvent&, const RemoteFileEvent&) = default;
};

// Everything a panel can show: the local file system, an archive, a server, a list of search results.
// Providers are shared by reference (std::shared_ptr) between panels, history entries and tool
// windows, and may be called from two threads at once; operations run on background threads, never
// touch the user interface, and throw (as a rule DuvaneError) on failure. A provider that cannot do
// an operation at all throws DuvaneError::unsupported with a sentence saying so.
//
// A subclass that overrides one overload of fetchLocalCopies or upload adds
// `using FileProvider::fetchLocalCopies;` (or upload) so the other stays visible.
class FileProvider {
public:
    using ItemHandler = std::function<void(const std::string& name)>;
    using EventHandler = std::function<void(const RemoteFileEvent&)>;

    virtual ~FileProvider() = default;

    virtual std::string identifier() const = 0;
    virtual std::string title() const = 0;  // shown to the user; the local provider's is "Local"
    // True when item URLs are real local paths that local file operations may use directly.
    // Otherwise callers go through fetchLocalCopies and upload, never through the URLs.
    virtual bool isLocal() const = 0;
    // Creating, deleting, renaming and uploading are allowed; may change over the provider's life.
    virtual bool isWritable() const = 0;
    virtual std::filesystem::path rootURL() const = 0;

    // The entries of a folder: no parent entry, no particular order; hidden ones only when asked.
    // Whatever waits on something slow checks the control there.
    virtual std::vector<FileItem> listItems(const std::filesystem::path& folder, bool showHidden,
                                            OperationControl* control) = 0;
    // The same with the folder they were read from, where the provider can tell; listItems' entries
    // and no folder unless a provider overrides it.
    virtual FolderContents listFolderContents(const std::filesystem::path& folder, bool showHidden,
                                              OperationControl* control);
    // The text of the panel's path field for a folder of this provider.
    virtual std::string displayPath(const std::filesystem::path& url) const = 0;
    virtual void createFolder(const std::string& name, const std::filesystem::path& parent) = 0;
    // Removes the items (the local provider moves them to the Trash); fails with the first failure.
    virtual void deleteItems(const std::vector<FileItem>& items, OperationControl* control) = 0;
    virtual void rename(const FileItem& item, const std::string& newName) = 0;
    // One local file per item, in item order: the items' own paths for a local provider, otherwise
    // copies in a new staging folder that the caller removes with removeStagingFolders(containing:).
    // `onItem` gets each item's name as the provider starts on it.
    virtual std::vector<std::filesystem::path> fetchLocalCopies(const std::vector<FileItem>& items,
                                                                OperationControl* control,
                                                                const ItemHandler& onItem) = 0;
    // Copies local files into a folder of this provider.
    virtual void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                        OperationControl* control, const ItemHandler& onItem) = 0;
    // As above, with progress events; providers without progress reporting keep these defaults,
    // which never call `onEvent`.
    virtual std::vector<std::filesystem::path> fetchLocalCopies(const std::vector<FileItem>& items,
                                                                OperationControl* control, const ItemHandler& onItem,
                                                                const EventHandler& onEvent);
    virtual void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                        OperationControl* control, const ItemHandler& onItem, const EventHandler& onEvent);
    // Releases connections and the like when the provider is given up; most do nothing.
    virtual void close() {}
    // Keeps the provider's server logins open from one call to the next while the returned value
    // lives, so a job that holds it for its run logs in once for all its calls. Providers that keep
    // no logins return none.
    virtual std::shared_ptr<void> holdConnections() { return nullptr; }

    // What panels need to tell a few providers apart without knowing their classes.
    // The archive file an archive provider opens like a folder; none for every other provider.
    virtual std::optional<std::filesystem::path> archiveURL() const { return std::nullopt; }
    // True while a server provider works with administrative rights; such a provider is never
    // copied into another tab or kept in a history stack as it is.
    virtual bool hasAdministrativeAccess() const { return false; }
    // For a provider with administrative access: a fresh provider of the same connection with
    // standard rights, at its root. None for every other provider.
    virtual std::shared_ptr<FileProvider> makeStandardAccessProvider() const { return nullptr; }
    // What a server offers beyond these operations (core/ProviderCapabilities.h); none for every
    // other provider.
    virtual const AdministrativeAccess* administrativeAccess() const { return nullptr; }
    virtual RemotePermissions* remotePermissions() { return nullptr; }
    virtual ProtectedUpload* protectedUpload() { return nullptr; }
    // How many folder listings the provider serves at the same time, so a search over its folders asks
    // for that many at once; one for every provider that lists one folder after another.
    virtual int simultaneousListings() const { return 1; }
    // The connection profile of an SFTP or FTP provider; none for every other provider.
    virtual std::optional<ServerConnectionProfile> connectionProfile() const { return std::nullopt; }
    // The status line of a panel whose plain relist failed, for providers whose failed relist
    // empties the list and is reported (a lost server connection); none keeps the old rows quietly.
    virtual std::optional<std::string> relistFailureStatus() const { return std::nullopt; }

    // A new registered staging folder for local copies (see StagingFolders.h).
    static std::filesystem::path makeStagingFolder();

protected:
    // For providers that copy into a staging folder: when any copy is missing, removes the staging
    // folder and throws DuvaneError::general("The source changed or the copy is incomplete.").
    static void requireLocalCopies(const std::vector<std::filesystem::path>& copies,
                                   const std::filesystem::path& stagingFolder);
    // The items' copies by name in a new staging folder that `download` fills; the folder goes when
    // the download throws or a copy is missing.
    static std::vector<std::filesystem::path> downloadIntoStaging(
        const std::vector<FileItem>& items, const std::function<void(const std::filesystem::path& staging)>& download);
};

}  // namespace skerro
