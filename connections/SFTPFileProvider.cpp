#include "connections/SFTPFileProvider.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "connections/RemoteListing.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/StagingFolders.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

constexpr int depthLimit = 64;
constexpr std::size_t itemLimit = 100'000;

std::string sftpIncompleteListingMessage() {
    return localized(
        "The SFTP directory listing could not be read completely. No incomplete file list will be displayed.");
}

std::string parentPath(const std::filesystem::path& url) {
    std::string parent = url.parent_path().string();
    return parent.empty() ? "/" : parent;
}

std::string childPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

std::shared_ptr<SFTPFileProvider> SFTPFileProvider::make(ConnectionProfile profile, std::optional<std::string> password,
                                                         AccessMode accessMode, CommandRunner commandRunner) {
    auto provider = std::make_shared<SFTPFileProvider>(std::move(profile), std::move(password), accessMode,
                                                       std::move(commandRunner));
    if (accessMode != AccessMode::standard) {
        // The deadline itself is checked on every use; the timer only ends the session for good.
        std::weak_ptr<SFTPFileProvider> weak = provider;
        Dispatch::global(QualityOfService::utility).asyncAfter(administratorSessionSeconds, [weak] {
            if (std::shared_ptr<SFTPFileProvider> alive = weak.lock()) alive->close();
        });
    }
    return provider;
}

SFTPFileProvider::SFTPFileProvider(ConnectionProfile profile, std::optional<std::string> password,
                                   AccessMode accessMode, CommandRunner commandRunner)
    : profile_(std::move(profile)),
      password_(std::move(password)),
      accessMode_(accessMode),
      adminDeadline_(systemUptime() + administratorSessionSeconds),
      adminID_(Uuid::random()),
      commandRunner_(std::move(commandRunner)) {}

SFTPFileProvider::~SFTPFileProvider() = default;

std::string SFTPFileProvider::title() const {
    return "sftp://" + (profile_.user.empty() ? std::string() : profile_.user + "@") + profile_.host;
}

bool SFTPFileProvider::isWritable() const {
    switch (accessMode_) {
        case AccessMode::standard: return true;
        case AccessMode::administratorReadOnly: return false;
        case AccessMode::administratorReadWrite: return adminSessionIsValid();
    }
    return false;
}

std::filesystem::path SFTPFileProvider::rootURL() const { return remoteRootURL(profile_); }

std::string SFTPFileProvider::displayPath(const std::filesystem::path& url) const { return title() + url.string(); }

std::shared_ptr<FileProvider> SFTPFileProvider::makeStandardAccessProvider() const {
    return make(profile_, password_, AccessMode::standard, commandRunner_);
}

std::optional<ServerConnectionProfile> SFTPFileProvider::connectionProfile() const {
    return ServerConnectionProfile{profile_.id, rawValue(profile_.kind), profile_.host, profile_.user, profile_.port};
}

std::optional<std::string> SFTPFileProvider::relistFailureStatus() const {
    return localized("SFTP directory could not be loaded.");
}

// ---- Listing -------------------------------------------------------------------------------------------------

// One listing batch: "cd", the long listing and "ls -1a". The long listing is taken only when the
// names of both agree: sftp prints a name's line feed as it is, so a name can carry a forged second
// line, which the plain name list then shows as part of a name the long listing does not have.
std::vector<FileItem> SFTPFileProvider::listOnce(const std::string& path, const std::filesystem::path& folder,
                                                 const std::string& lsCommand, OperationControl* control,
                                                 bool& unreadable) {
    const std::string cdCommand = "cd " + quoteSFTPPath(path);
    const ProcessRunner::Output output = runBatch({cdCommand, lsCommand, "ls -1a"}, control);
    if (output.status != 0) std::rethrow_exception(checkBatchOutput(output));
    unreadable = true;
    const std::string& text = output.stdout;
    const std::string marker = "sftp> ls -1a\n";
    const std::size_t split = text.find(marker);
    if (split == std::string::npos || (split != 0 && text[split - 1] != '\n') ||
        text.find(marker, split + marker.size()) != std::string::npos)
        throw DuvaneError::general(sftpIncompleteListingMessage());
    const std::string longPart = text.substr(0, split);
    std::string namePart = text.substr(split + marker.size());
    const std::string bye = "sftp> bye\n";
    if (namePart.size() < bye.size() || namePart.compare(namePart.size() - bye.size(), bye.size(), bye) != 0)
        throw DuvaneError::general(sftpIncompleteListingMessage());
    namePart.resize(namePart.size() - bye.size());

    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < namePart.size()) {
        std::size_t end = namePart.find('\n', start);
        if (end == std::string::npos) end = namePart.size();
        std::string name = namePart.substr(start, end - start);
        start = end + 1;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    const bool acceptEmpty = output.stderrText().empty() && names.empty() &&
                             isEchoOnlyOutput(longPart + "sftp> bye\n", cdCommand, lsCommand);
    std::vector<FileItem> items = parseSFTPListing(longPart, folder, std::chrono::system_clock::now(), acceptEmpty);
    std::vector<std::string> longNames;
    for (const FileItem& item : items) longNames.push_back(item.name);
    std::sort(longNames.begin(), longNames.end());
    std::sort(names.begin(), names.end());
    if (longNames != names) throw DuvaneError::general(sftpIncompleteListingMessage());
    unreadable = false;
    return items;
}

std::vector<FileItem> SFTPFileProvider::listItems(const std::filesystem::path& folder, bool showHidden,
                                                  OperationControl* control) {
    const std::string path = folder.string();
    if (containsControlCharacters(path) || path.find('\n') != std::string::npos) throw DuvaneError::invalidName(path);
    quoteSFTPPath(path);
    bool numeric = false;
    {
        std::lock_guard guard(muxLock_);
        numeric = preferNumericListing_;
    }
    const std::string first = numeric ? "ls -lan" : "ls -la";
    std::vector<FileItem> items;
    bool unreadable = false;
    try {
        items = listOnce(path, folder, first, control, unreadable);
    } catch (const DuvaneError&) {
        if (!unreadable) throw;
        if (control != nullptr) control->checkpoint();
        const std::string second = numeric ? "ls -la" : "ls -lan";
        items = listOnce(path, folder, second, control, unreadable);
        std::lock_guard guard(muxLock_);
        preferNumericListing_ = second == "ls -lan";
    }
    if (!showHidden) std::erase_if(items, [](const FileItem& item) { return item.isHidden; });
    return items;
}

void SFTPFileProvider::listStartFolder(OperationControl* control) {
    listItems(std::filesystem::path(remoteRootURL(profile_)), true, control);
}

// ---- Changes -------------------------------------------------------------------------------------------------

void SFTPFileProvider::createFolder(const std::string& name, const std::filesystem::path& parent) {
    requireWritable();
    if (!isValidFileName(name)) throw DuvaneError::invalidName(name);
    const ProcessRunner::Output output =
        runBatch({"mkdir " + quoteSFTPPath(childPath(parent.string(), name))}, nullptr);
    if (output.status != 0) std::rethrow_exception(checkBatchOutput(output));
}

void SFTPFileProvider::rename(const FileItem& item, const std::string& newName) {
    requireWritable();
    if (!isValidFileName(newName)) throw DuvaneError::invalidName(newName);
    const std::string folder = parentPath(item.url);
    const std::string target = childPath(folder, newName);
    if (newName == item.name) return;
    for (const FileItem& entry : listItems(folder, true, nullptr))
        if (entry.name == newName) throw DuvaneError::destinationExists(target);
    if (testSeams().beforeRename) testSeams().beforeRename();
    // "-l" asks for the plain rename, which the server refuses for an existing name; the default
    // posix-rename would replace a file that appeared since the listing above.
    const ProcessRunner::Output output =
        runBatch({"rename -l " + quoteSFTPPath(item.url.string()) + " " + quoteSFTPPath(target)}, nullptr);
    if (output.status != 0) std::rethrow_exception(checkBatchOutput(output));
}

void SFTPFileProvider::deleteItems(const std::vector<FileItem>& items, OperationControl* control) {
    requireWritable();
    for (const FileItem& item : items)
        if (item.isParentLink || item.url == "/") throw DuvaneError::unsupported(localized("Invalid remote command."));
    std::vector<std::string> commands;
    for (const FileItem& item : items) collectDeleteCommands(item, 0, control, commands);
    const ProcessRunner::Output output = runBatch(commands, control);
    if (output.status != 0) std::rethrow_exception(checkBatchOutput(output));
}

void SFTPFileProvider::collectDeleteCommands(const FileItem& item, int depth, OperationControl* control,
                                             std::vector<std::string>& commands) {
    if (control != nullptr) control->checkpoint();
    if (depth > depthLimit || commands.size() >= itemLimit)
        throw DuvaneError::unsupported(localized("Remote directory limit exceeded."));
    if (item.isDirectory && !item.isSymlink) {
        for (const FileItem& child : listItems(item.url, true, control))
            collectDeleteCommands(child, depth + 1, control, commands);
        commands.push_back("rmdir " + quoteSFTPPath(item.url.string()));
    } else {
        commands.push_back("rm " + quoteSFTPPath(item.url.string()));
    }
}

bool SFTPFileProvider::canChangePermissions(const FileItem& item) const {
    if (accessMode_ == AccessMode::administratorReadOnly) return false;
    if (accessMode_ == AccessMode::administratorReadWrite && !adminSessionIsValid()) return false;
    if (item.isSymlink || item.isParentLink || item.url == "/" || !item.posixPermissions) return false;
    if (accessMode_ == AccessMode::administratorReadWrite) return adminSessionIsValid();
    if (profile_.user.empty() || profile_.user == "root" || profile_.user == "0") return true;
    return !(item.owner == "root" || item.owner == "0");
}

void SFTPFileProvider::setPermissions(int mode, const FileItem& item, OperationControl* control) {
    if (!isWritable() || item.isSymlink || item.isParentLink || item.url == "/" || mode < 0 || mode > 07777)
        throw DuvaneError::unsupported(localized("Remote permission change is not supported for this item."));
    if (item.posixPermissions == mode) return;
    if (!canChangePermissions(item)) throw DuvaneError::fromErrno(item.url, EACCES);
    try {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", mode);
        const ProcessRunner::Output output =
            runBatch({std::string("chmod ") + octal + " " + quoteSFTPPath(item.url.string())}, control);
        if (output.status != 0) std::rethrow_exception(checkBatchOutput(output));
    } catch (const DuvaneError& error) {
        // The server's refusal keeps the system's code: EPERM for a file of another user, else EACCES.
        const std::string lower = lowercased(error.payload());
        const bool notPermitted = lower.find("operation not permitted") != std::string::npos;
        if (error.kind() == DuvaneError::Kind::permissionDenied ||
            (error.kind() == DuvaneError::Kind::network &&
             (lower.find("permission denied") != std::string::npos || notPermitted))) {
            const bool kept = error.code() && error.code().category() == std::generic_category();
            throw DuvaneError::fromErrno(item.url, kept ? error.code().value() : notPermitted ? EPERM : EACCES);
        }
        throw;
    }
}

// ---- Downloads -----------------------------------------------------------------------------------------------

std::vector<std::filesystem::path> SFTPFileProvider::fetchLocalCopies(const std::vector<FileItem>& items,
                                                                      OperationControl* control,
                                                                      const ItemHandler& onItem) {
    return fetchLocalCopies(items, control, onItem, EventHandler{});
}

std::vector<std::filesystem::path> SFTPFileProvider::fetchLocalCopies(const std::vector<FileItem>& items,
                                                                      OperationControl* control,
                                                                      const ItemHandler& onItem,
                                                                      const EventHandler& onEvent) {
    return downloadIntoStaging(items, [&](const std::filesystem::path& staging) {
        int count = 0;
        download(items, staging, 0, control, count, onItem, onEvent);
    });
}

void SFTPFileProvider::download(const std::vector<FileItem>& items, const std::filesystem::path& into, int depth,
                                OperationControl* control, int& count, const ItemHandler& onItem,
                                const EventHandler& onEvent) {
    std::vector<std::pair<FileItem, std::filesystem::path>> batch;
    std::int64_t batchBytes = 0;
    std::vector<std::pair<FileItem, std::filesystem::path>> folders;
    for (const FileItem& item : items) {
        if (control != nullptr) control->checkpoint();
        ++count;
        if (count > static_cast<int>(itemLimit) || depth > depthLimit || !isValidFileName(item.name) || item.isSymlink)
            throw DuvaneError::invalidName(item.name);
        if (item.isSpecialFile) throw DuvaneError::unsupportedType(item.url.string());
        const std::filesystem::path local = into / item.name;
        // A name already waiting in this batch counts as existing too: sftp's get would replace the
        // first copy with the second, and both results would name one file.
        const bool pending =
            std::any_of(batch.begin(), batch.end(), [&](const auto& entry) { return entry.second == local; });
        struct stat status {};
        if (pending || lstat(local.c_str(), &status) == 0) throw DuvaneError::destinationExists(local.string());
        if (item.isDirectory) {
            if (onItem) onItem(item.name);
            if (mkdir(local.c_str(), 0700) != 0)
                throw std::system_error(errno, std::generic_category(), local.string());
            folders.emplace_back(item, local);
            continue;
        }
        batch.emplace_back(item, local);
        batchBytes += std::max<std::int64_t>(item.size, 0);
        if (batch.size() >= batchFileLimit || batchBytes > batchByteLimit) {
            downloadBatch(batch, control, onItem, onEvent);
            batch.clear();
            batchBytes = 0;
        }
    }
    if (!batch.empty()) downloadBatch(batch, control, onItem, onEvent);
    for (const auto& [folder, local] : folders)
        download(listItems(folder.url, true, control), local, depth + 1, control, count, onItem, onEvent);
}

void SFTPFileProvider::downloadBatch(const std::vector<std::pair<FileItem, std::filesystem::path>>& batch,
                                     OperationControl* control, const ItemHandler& onItem,
                                     const EventHandler& onEvent) {
    if (control != nullptr) control->checkpoint();
    if (onEvent)
        for (const auto& [item, local] : batch)
            onEvent({RemoteFileEvent::Kind::started, item.name, std::max<std::int64_t>(item.size, 0)});
    if (onItem) onItem(batch.front().first.name);
    std::vector<std::string> commands;
    for (const auto& [item, local] : batch)
        commands.push_back("get -p " + quoteSFTPPath(item.url.string()) + " " + quoteSFTPPath(local.string()));
    const ProcessRunner::Output output = runBatch(commands, control);
    if (output.status != 0) std::rethrow_exception(checkBatchOutput(output));
    for (const auto& [item, local] : batch) {
        struct stat status {};
        if (lstat(local.c_str(), &status) != 0 || S_ISLNK(status.st_mode) || S_ISDIR(status.st_mode))
            throw DuvaneError::invalidName(item.name);
        if (item.size >= 0 && status.st_size != item.size) throw DuvaneError::sourceChanged(item.url.string());
        if (onEvent) onEvent({RemoteFileEvent::Kind::finished, item.name, std::max<std::int64_t>(item.size, 0)});
    }
}

}  // namespace skerro
