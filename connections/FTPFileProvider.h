#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "connections/ConnectionProfile.h"
#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/ProcessRunner.h"

namespace skerro {

class FTPSession;
struct SafeCopyPolicy;

// A folder on an FTP server, plain or with TLS required (FTPS), as a panel sees it. Downloads fetch
// their files one after another, and list the folders inside the selection, over one login kept by
// libcurl (FTPSession), which stays open for
// the next call while someone holds the provider's connections (a job, for its run). Every other
// operation runs /usr/bin/curl one or more times, each run logging in, working and quitting; the
// credentials reach curl only as a configuration line on its standard input, never on the command
// line or in a URL. Certificates are verified against the system's store.
class FTPFileProvider : public FileProvider {
public:
    // Process-wide seams for tests: a CA file curl is told about through its standard input (the
    // throw-away CA of a test server), a look at the arguments of every curl run, and a call before
    // each file a download fetches (with its remote path).
    struct TestSeams {
        std::optional<std::filesystem::path> caCertificate;
        std::function<void(const std::vector<std::string>& arguments)> onRun;
        std::function<void(const std::string& remotePath)> beforeFetch;
    };
    static TestSeams& testSeams();

    static constexpr std::int64_t uploadBatchByteLimit = 268'435'456;  // sent once the total reaches it
    static constexpr std::size_t batchFileLimit = 64;                  // files of one upload run
    static constexpr std::size_t deleteRunLimit = 200;
    static constexpr std::size_t deleteCommandLimit = 100'000;
    static constexpr const char* curlProgram = "/usr/bin/curl";
    static constexpr const char* anonymousPassword = "anonymous@example.com";

    FTPFileProvider(ConnectionProfile profile, std::optional<std::string> password);
    ~FTPFileProvider() override;

    const ConnectionProfile& profile() const { return profile_; }

    // FileProvider
    std::string identifier() const override { return {}; }
    std::string title() const override;
    bool isLocal() const override { return false; }
    bool isWritable() const override { return true; }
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
    // Refused while the protected-copy settings ask for backups: a plain FTP upload cannot keep the
    // file it replaces. A remote file of the same name is overwritten.
    void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                OperationControl* control, const ItemHandler& onItem) override;
    void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                OperationControl* control, const ItemHandler& onItem, const EventHandler& onEvent) override;
    void upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                const SafeCopyPolicy& policy, OperationControl* control, const ItemHandler& onItem,
                const EventHandler& onEvent);
    // Ends the kept logins (in the background).
    void close() override;
    // Keeps the downloads' logins open from one call to the next while the returned value lives, so
    // a job that holds it for its run logs in once for all its items; dropping the last hold ends
    // them in the background.
    std::shared_ptr<void> holdConnections() override;
    std::optional<ServerConnectionProfile> connectionProfile() const override;

    // The building blocks, visible for their tests.
    // The full argument list of one run: the fixed options, then the operation's own arguments.
    std::vector<std::string> curlArguments(const std::vector<std::string>& operation, bool isTransfer) const;
    // The standard input of every run. Throws DuvaneError::general for credentials curl could misread.
    std::string curlConfiguration() const;
    // "ftp://host:port/path" with the path percent-encoded; "/" appended for a folder.
    std::string ftpURL(const std::string& path, bool isDirectory) const;
    ProcessRunner::Output runCurl(const std::vector<std::string>& operation, OperationControl* control,
                                  bool isTransfer) const;
    void runQuoteCommands(const std::vector<std::string>& commands, OperationControl* control) const;

private:
    struct UploadState;
    struct DownloadState;
    struct KeptSessions;

    // A kept login, or a new one (not connected yet) when none is free.
    std::unique_ptr<FTPSession> takeSession() const;
    // Kept while the connections are held, else ended in the background.
    void returnSession(std::unique_ptr<FTPSession> session) const;

    void collectDeleteCommands(const FileItem& item, int depth, OperationControl* control,
                               std::vector<std::string>& commands);
    void download(DownloadState& state, const std::vector<FileItem>& items, const std::filesystem::path& into,
                  int depth);
    // A folder's entries, hidden ones too, over the download's login.
    std::vector<FileItem> listFolder(DownloadState& state, const std::filesystem::path& folder);
    // The entries of a LIST answer or, with `machine`, an MLSD answer, taken only when their names
    // are the lines of the NLST answer one to one and in order (DuvaneError::general otherwise).
    static std::vector<FileItem> checkedListing(const std::string& listing, const std::string& names,
                                                const std::filesystem::path& folder, bool machine);
    void downloadFile(DownloadState& state, const FileItem& item, const std::filesystem::path& local);
    void uploadItem(UploadState& state, const std::filesystem::path& source, const std::string& folder, int depth);
    void flushUploadBatch(UploadState& state);
    const std::map<std::string, FileItem>& remoteNames(UploadState& state, const std::string& folder);

    const ConnectionProfile profile_;
    const std::optional<std::string> password_;
    const std::shared_ptr<KeptSessions> kept_;
    // Whether the server answers MLSD, learnt from the first listing.
    enum class MachineListing { unknown, offered, refused };
    std::shared_ptr<std::atomic<MachineListing>> machineListing_ =
        std::make_shared<std::atomic<MachineListing>>(MachineListing::unknown);
};

// The failure of a curl run that ended with `status`: kind network, our own localized words for what
// happened, curl's code kept as code() in curlExitCategory().
const std::error_category& curlExitCategory();
DuvaneError curlFailure(int status);

// The configuration line "user = "name:password"" with backslashes, then double quotes escaped.
// Throws DuvaneError::general "Invalid remote credentials." for a ":" in the user or a control
// character or line break in either.
std::string curlUserConfigLine(const std::string& user, const std::string& password);

}  // namespace skerro
