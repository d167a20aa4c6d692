#include "connections/SFTPFileProvider.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <typeinfo>

#include "connections/ConnectionKinds.h"
#include "connections/RemoteListing.h"
#include "connections/SSHConnection.h"
#include "core/DuvaneError.h"
#include "core/IncompleteFetch.h"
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

// The most items one download takes; a test lowers it to see where a big tree stops.
std::size_t downloadItemLimit() {
    const std::size_t lowered = SFTPFileProvider::testSeams().downloadItemLimit;
    return lowered != 0 ? lowered : itemLimit;
}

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

// Only this class itself: see the class's comment.
RemotePermissions* SFTPFileProvider::remotePermissions() {
    return typeid(*this) == typeid(SFTPFileProvider) ? this : nullptr;
}

ProtectedUpload* SFTPFileProvider::protectedUpload() {
    return typeid(*this) == typeid(SFTPFileProvider) ? this : nullptr;
}

std::string SFTPFileProvider::connectionLabel() const {
    // The kind's name as the Connection Center shows it.
    return (profile_.name.empty() ? profile_.host : profile_.name) + " \u00B7 " +
           localized(connectionKind(profile_.kind).title);
}

std::shared_ptr<FileProvider> SFTPFileProvider::makeProvider(AccessMode mode) const {
    return make(profile_, password_, mode, commandRunner_);
}

std::optional<std::string> SFTPFileProvider::relistFailureStatus() const {
    return localized("SFTP directory could not be loaded.");
}

// ---- Listing -------------------------------------------------------------------------------------------------

namespace {

// The output of one folder's listing batch ("cd", the long listing, "ls -1a", then "bye"). The long
// listing is taken only when the names of both agree: sftp prints a name's line feed as it is, so a
// name can carry a forged second line, which the plain name list then shows as part of a name the
// long listing does not have. `unreadable`, when given, tells a long listing that could not be read
// at all.
std::vector<FileItem> readListing(const std::string& text, bool quietErrors, const std::filesystem::path& folder,
                                  const std::string& cdCommand, const std::string& lsCommand, bool* unreadable) {
    if (unreadable != nullptr) *unreadable = true;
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
    const bool acceptEmpty =
        quietErrors && names.empty() && isEchoOnlyOutput(longPart + "sftp> bye\n", cdCommand, lsCommand);
    std::vector<FileItem> items = parseSFTPListing(longPart, folder, std::chrono::system_clock::now(), acceptEmpty);
    std::vector<std::string> longNames;
    for (const FileItem& item : items) longNames.push_back(item.name);
    std::sort(longNames.begin(), longNames.end());
    std::sort(names.begin(), names.end());
    if (longNames != names) throw DuvaneError::general(sftpIncompleteListingMessage());
    if (unreadable != nullptr) *unreadable = false;
    return items;
}

}  // namespace

std::vector<FileItem> SFTPFileProvider::listOnce(const std::string& path, const std::filesystem::path& folder,
                                                 const std::string& lsCommand, OperationControl* control,
                                                 bool& unreadable) {
    const std::string cdCommand = "cd " + quoteSFTPPath(path);
    const ProcessRunner::Output output = runBatch({cdCommand, lsCommand, "ls -1a"}, control);
    if (output.status != 0) std::rethrow_exception(checkBatchOutput(output));
    return readListing(output.stdout, output.stderrText().empty(), folder, cdCommand, lsCommand, &unreadable);
}

std::vector<std::vector<FileItem>> SFTPFileProvider::listFolders(const std::vector<std::filesystem::path>& folders,
                                                                 OperationControl* control) {
    std::vector<std::optional<std::vector<FileItem>>> listed(folders.size());
    if (folders.size() > 1) listTogether(folders, control, listed);
    std::vector<std::vector<FileItem>> result;
    for (std::size_t index = 0; index < folders.size(); ++index)
        result.push_back(listed[index] ? std::move(*listed[index]) : listItems(folders[index], true, control));
    return result;
}

// Lists the folders in sessions of many folders each, with the batch of a single listing repeated per
// folder. Whatever such a session cannot tell for sure stays unlisted here and goes through listItems
// on its own, which words its failure as a single listing does: a folder that failed the session (sftp
// ends a batch at its first failing command), a long listing that could not be read, and any line that
// looks like an echoed command where none was sent (a name with a line feed in it).
void SFTPFileProvider::listTogether(const std::vector<std::filesystem::path>& folders, OperationControl* control,
                                    std::vector<std::optional<std::vector<FileItem>>>& listed) {
    bool numeric = false;
    {
        std::lock_guard guard(muxLock_);
        numeric = preferNumericListing_;
    }
    const std::string lsCommand = numeric ? "ls -lan" : "ls -la";
    for (std::size_t first = 0; first < folders.size(); first += listingSessionFolders) {
        if (control != nullptr) control->checkpoint();
        const std::size_t end = std::min(folders.size(), first + listingSessionFolders);
        std::vector<std::string> commands;
        std::vector<std::size_t> members;  // the folders of the session, by index
        for (std::size_t index = first; index < end; ++index) {
            const std::string path = folders[index].string();
            if (containsControlCharacters(path) || path.find('\n') != std::string::npos) continue;
            try {
                commands.insert(commands.end(), {"cd " + quoteSFTPPath(path), lsCommand, "ls -1a"});
            } catch (const DuvaneError&) {
                continue;
            }
            members.push_back(index);
        }
        if (members.size() < 2) continue;
        // Each folder has the time of a listing of its own, up to the cap of any run.
        const ProcessRunner::Output output =
            runBatch(commands, control, {},
                     std::min<std::int64_t>(30 * static_cast<std::int64_t>(members.size()), maxWorkSeconds));
        if (output.status != 0) {
            // A lost or refused connection fails every folder alike; anything else is a folder's own.
            rethrowConnectionFailure(output);
            continue;
        }
        std::vector<std::size_t> echoes;  // where each echoed command's line starts
        const std::string& text = output.stdout;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t lineEnd = text.find('\n', start);
            if (lineEnd == std::string::npos) lineEnd = text.size();
            if (text.compare(start, 5, "sftp>") == 0) echoes.push_back(start);
            start = lineEnd + 1;
        }
        auto echoedAs = [&](std::size_t echo, const std::string& command) {
            const std::string line = "sftp> " + command + "\n";
            return text.compare(echoes[echo], line.size(), line) == 0;
        };
        if (echoes.size() != commands.size() + 1 || !echoedAs(commands.size(), "bye") ||
            echoes.back() + std::string_view("sftp> bye\n").size() != text.size())
            continue;
        bool ordered = true;
        for (std::size_t k = 0; k < commands.size(); ++k) ordered = ordered && echoedAs(k, commands[k]);
        if (!ordered) continue;
        const bool quietErrors = output.stderrText().empty();
        for (std::size_t member = 0; member < members.size(); ++member) {
            const std::size_t from = echoes[3 * member];
            const std::string part = text.substr(from, echoes[3 * member + 3] - from) + "sftp> bye\n";
            try {
                listed[members[member]] =
                    readListing(part, quietErrors, folders[members[member]], commands[3 * member], lsCommand, nullptr);
            } catch (const DuvaneError&) {
            }
        }
    }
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
    const std::filesystem::path staging = makeStagingFolder();
    std::vector<std::exception_ptr> errors(items.size());
    std::vector<std::filesystem::path> copies;
    try {
        DownloadPlan plan;
        std::vector<PendingFolder> level;
        for (std::size_t index = 0; index < items.size(); ++index)
            planDownload({items[index]}, staging, 0, index, control, onItem, plan, level);
        if (level.empty() || !fetchFoldersWhole(level, plan, control, onItem, onEvent, errors)) {
            // Level by level, each level's folders listed together, a session's worth at a time: each
            // session's entries are counted before the next is listed, so the item limit stops a huge tree
            // within one session's output rather than after a whole level of listings is held.
            while (!level.empty()) {
                std::vector<PendingFolder> next;
                for (std::size_t first = 0; first < level.size(); first += listingSessionFolders) {
                    const std::size_t end = std::min(level.size(), first + listingSessionFolders);
                    std::vector<std::filesystem::path> urls;
                    for (std::size_t k = first; k < end; ++k) urls.push_back(level[k].url);
                    std::vector<std::vector<FileItem>> listings = listFolders(urls, control);
                    for (std::size_t k = first; k < end; ++k)
                        planDownload(listings[k - first], level[k].local, level[k].depth + 1, level[k].selectionIndex,
                                     control, onItem, plan, next);
                }
                level = std::move(next);
            }
            downloadFiles(plan.files, control, onItem, onEvent, errors);
        }
        for (std::size_t index = 0; index < items.size(); ++index) {
            const std::filesystem::path copy = staging / items[index].name;
            if (errors[index]) {
                std::error_code ignored;
                std::filesystem::remove_all(copy, ignored);
            }
            copies.push_back(errors[index] ? std::filesystem::path() : copy);
        }
    } catch (...) {
        removeStagingFolder(staging);
        throw;
    }
    const auto failed = std::find_if(errors.begin(), errors.end(), [](const auto& error) { return error != nullptr; });
    if (failed == errors.end()) {
        requireLocalCopies(copies, staging);
        return copies;
    }
    if (std::all_of(errors.begin(), errors.end(), [](const auto& error) { return error != nullptr; })) {
        removeStagingFolder(staging);
        std::rethrow_exception(*failed);
    }
    throw IncompleteFetch(std::move(copies), std::move(errors));
}

// Makes the local folders at once and keeps them in `folders` to be listed, so the files of the whole
// selection then come in one sftp session.
void SFTPFileProvider::planDownload(const std::vector<FileItem>& items, const std::filesystem::path& into, int depth,
                                    std::size_t selectionIndex, OperationControl* control, const ItemHandler& onItem,
                                    DownloadPlan& plan, std::vector<PendingFolder>& folders, bool arrived) {
    for (const FileItem& item : items) {
        if (control != nullptr) control->checkpoint();
        ++plan.count;
        if (plan.count > downloadItemLimit() || depth > depthLimit || !isValidFileName(item.name) || item.isSymlink)
            throw DuvaneError::invalidName(item.name);
        if (item.isSpecialFile) throw DuvaneError::unsupportedType(item.url.string());
        const std::filesystem::path local = into / item.name;
        if (arrived) {
            if (item.isDirectory) folders.push_back({item.url, local, selectionIndex, depth});
            continue;
        }
        // A name already waiting for its file counts as existing too: sftp's get would replace the
        // first copy with the second, and both results would name one file.
        const bool pending = plan.localFiles.count(local.native()) != 0;
        struct stat status {};
        if (pending || lstat(local.c_str(), &status) == 0) throw DuvaneError::destinationExists(local.string());
        if (item.isDirectory) {
            if (onItem) onItem(item.name);
            if (mkdir(local.c_str(), 0700) != 0)
                throw std::system_error(errno, std::generic_category(), local.string());
            folders.push_back({item.url, local, selectionIndex, depth});
            continue;
        }
        // "-get": a file that fails is reported on its own while the session goes on with the others.
        plan.files.push_back({item, local, selectionIndex,
                              "-get -p " + quoteSFTPPath(item.url.string()) + " " + quoteSFTPPath(local.string())});
        plan.localFiles.insert(local.native());
    }
}

namespace {

// The listings of the session's leading commands ("cd", the long listing, "ls -1a" per folder), read
// as listTogether reads its sessions: only when every echoed line up to `after` (the first command
// that follows them) is the echo of the next leading command. Anything else stays unlisted.
void readLeadingListings(const ProcessRunner::Output& output, const std::vector<std::string>& leading,
                         const std::string& after, const std::vector<std::filesystem::path>& folders,
                         const std::string& lsCommand, std::vector<std::optional<std::vector<FileItem>>>& listed) {
    const std::string& text = output.stdout;
    const std::string afterLine = "sftp> " + after + "\n";
    std::vector<std::size_t> echoes;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t lineEnd = text.find('\n', start);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        if (text.compare(start, 5, "sftp>") == 0) {
            echoes.push_back(start);
            // A command with a path has a slash, which no name holds: this echo cannot be forged.
            if (text.compare(start, afterLine.size(), afterLine) == 0) break;
        }
        start = lineEnd + 1;
    }
    if (echoes.size() != leading.size() + 1 || text.compare(echoes.back(), afterLine.size(), afterLine) != 0) return;
    for (std::size_t k = 0; k < leading.size(); ++k) {
        const std::string line = "sftp> " + leading[k] + "\n";
        if (text.compare(echoes[k], line.size(), line) != 0) return;
    }
    const bool quietErrors = output.stderrText().empty();
    for (std::size_t member = 0; member < folders.size(); ++member) {
        const std::size_t from = echoes[3 * member];
        const std::string part = text.substr(from, echoes[3 * member + 3] - from) + "sftp> bye\n";
        try {
            listed[member] = readListing(part, quietErrors, folders[member], leading[3 * member], lsCommand, nullptr);
        } catch (const DuvaneError&) {
        }
    }
}

// What a folder fetched whole must hold: its listing, by local path.
using ExpectedFolders = std::map<std::string, std::vector<FileItem>>;

// Checks one arrived folder, opened without following a link, against its listing: every listed entry
// is there with its kind (a folder a real folder, a file a regular file of the listed size) and nothing
// else is. Reports each file that passed; the first fault found is the error.
std::exception_ptr checkArrivedFolder(
    int folderFD, const std::filesystem::path& local, const ExpectedFolders& expected,
    const std::function<std::exception_ptr(const FileItem&, const std::filesystem::path&)>& missing,
    const std::function<void(const FileItem&)>& onFile) {
    const auto listing = expected.find(local.native());
    if (listing == expected.end()) return std::make_exception_ptr(DuvaneError::sourceChanged(local.string()));
    // Ours alone, as a folder made for a download file by file is: sftp gives it the server's mode, and a
    // read-only one could not be emptied when the staging folder goes. So the walk goes on past a fault,
    // to every listed folder, and the first fault is the one reported.
    if (::fchmod(folderFD, 0700) != 0) return std::make_exception_ptr(DuvaneError::fromErrno(local, errno));
    std::exception_ptr first;
    auto fail = [&first](std::exception_ptr error) {
        if (!first) first = std::move(error);
    };
    std::set<std::string> listed;
    for (const FileItem& item : listing->second) {
        listed.insert(item.name);
        const std::filesystem::path path = local / item.name;
        struct stat status {};
        if (::fstatat(folderFD, item.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(missing(item, path));
        } else if (item.isDirectory) {
            const int inner = S_ISDIR(status.st_mode) ? ::openat(folderFD, item.name.c_str(),
                                                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                                      : -1;
            if (!S_ISDIR(status.st_mode)) {
                fail(std::make_exception_ptr(DuvaneError::invalidName(item.name)));
            } else if (inner < 0) {
                fail(std::make_exception_ptr(DuvaneError::fromErrno(path, errno)));
            } else {
                fail(checkArrivedFolder(inner, path, expected, missing,
                                        first ? std::function<void(const FileItem&)>{} : onFile));
                ::close(inner);
            }
        } else if (!S_ISREG(status.st_mode)) {
            fail(std::make_exception_ptr(DuvaneError::invalidName(item.name)));
        } else if (item.size >= 0 && status.st_size != item.size) {
            fail(std::make_exception_ptr(DuvaneError::sourceChanged(item.url.string())));
        } else if (!first && onFile) {
            onFile(item);
        }
    }
    if (first) return first;
    // Nothing but what was listed: an entry that appeared on the server since is not taken unseen.
    const int scan = ::dup(folderFD);
    DIR* folder = scan < 0 ? nullptr : ::fdopendir(scan);
    if (folder == nullptr) {
        const int error = errno;
        if (scan >= 0) ::close(scan);
        return std::make_exception_ptr(DuvaneError::fromErrno(local, error));
    }
    std::exception_ptr extra;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || listed.count(std::string(name)) != 0) continue;
        extra = std::make_exception_ptr(DuvaneError::sourceChanged((local / name).string()));
        break;
    }
    ::closedir(folder);
    return extra;
}

}  // namespace

bool SFTPFileProvider::fetchFoldersWhole(const std::vector<PendingFolder>& selected, DownloadPlan& plan,
                                         OperationControl* control, const ItemHandler& onItem,
                                         const EventHandler& onEvent, std::vector<std::exception_ptr>& errors) {
    bool numeric = false;
    {
        std::lock_guard guard(muxLock_);
        numeric = preferNumericListing_;
    }
    const std::string lsCommand = numeric ? "ls -lan" : "ls -la";
    // The listings come first: a folder that cannot be listed ends the batch before anything is fetched.
    // Each folder comes whole ("-r"), its links and special files left out by sftp itself; what arrived
    // is then held against the listings.
    std::vector<std::string> leading, trailing;
    std::vector<std::filesystem::path> urls;
    for (const PendingFolder& folder : selected) {
        // sftp makes the folder itself: into one that exists it would put a folder of the same name.
        if (::rmdir(folder.local.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), folder.local.string());
        const std::string path = quoteSFTPPath(folder.url.string());
        leading.insert(leading.end(), {"cd " + path, lsCommand, "ls -1a"});
        trailing.push_back("-get -p -r " + path + " " + quoteSFTPPath(folder.local.string()));
        urls.push_back(folder.url);
    }
    const ProcessRunner::Output output = downloadFiles(plan.files, control, onItem, onEvent, errors, leading, trailing);
    if (output.status != 0) {
        // A lost or refused connection fails the download as it would any session.
        rethrowConnectionFailure(output);
        // A folder the session could not list ended it before anything was fetched: the selected
        // files' places are cleared all the same, and the folders made afresh, before the caller starts over.
        for (const DownloadFile& file : plan.files) ::unlink(file.local.c_str());
        for (const PendingFolder& folder : selected) {
            std::error_code ignored;
            std::filesystem::remove_all(folder.local, ignored);
            if (mkdir(folder.local.c_str(), 0700) != 0)
                throw std::system_error(errno, std::generic_category(), folder.local.string());
        }
        return false;
    }
    std::vector<std::optional<std::vector<FileItem>>> listed(selected.size());
    readLeadingListings(output, leading, plan.files.empty() ? trailing.front() : plan.files.front().command, urls,
                        lsCommand, listed);

    // The rest of the tree level by level, as a download file by file lists it, with the same checks.
    ExpectedFolders expected;
    std::vector<PendingFolder> level = selected;
    std::vector<std::optional<std::vector<FileItem>>> levelListings = std::move(listed);
    while (!level.empty()) {
        std::vector<PendingFolder> next;
        for (std::size_t first = 0; first < level.size(); first += listingSessionFolders) {
            const std::size_t end = std::min(level.size(), first + listingSessionFolders);
            std::vector<std::filesystem::path> unlisted;
            for (std::size_t k = first; k < end; ++k)
                if (k >= levelListings.size() || !levelListings[k]) unlisted.push_back(level[k].url);
            std::vector<std::vector<FileItem>> fresh =
                unlisted.empty() ? std::vector<std::vector<FileItem>>{} : listFolders(unlisted, control);
            std::size_t taken = 0;
            for (std::size_t k = first; k < end; ++k) {
                std::vector<FileItem> items = k < levelListings.size() && levelListings[k]
                                                  ? std::move(*levelListings[k])
                                                  : std::move(fresh[taken++]);
                planDownload(items, level[k].local, level[k].depth + 1, level[k].selectionIndex, control, onItem, plan,
                             next, true);
                expected[level[k].local.native()] = std::move(items);
            }
        }
        level = std::move(next);
        levelListings.clear();
    }

    for (const PendingFolder& folder : selected) {
        if (errors[folder.selectionIndex]) continue;
        const int fd = ::open(folder.local.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        std::exception_ptr error;
        if (fd < 0) {
            error = std::make_exception_ptr(DuvaneError::fromErrno(folder.local, errno));
        } else {
            error = checkArrivedFolder(
                fd, folder.local, expected,
                [&](const FileItem& item, const std::filesystem::path& local) {
                    // What sftp said about the entry comes first.
                    std::exception_ptr said = fileError(output, {item, local, folder.selectionIndex, {}});
                    return said ? said : std::make_exception_ptr(DuvaneError::sourceChanged(item.url.string()));
                },
                [&](const FileItem& item) {
                    if (onItem) onItem(item.name);
                    const std::int64_t bytes = std::max<std::int64_t>(item.size, 0);
                    if (onEvent) {
                        onEvent({RemoteFileEvent::Kind::started, item.name, bytes});
                        onEvent({RemoteFileEvent::Kind::finished, item.name, bytes});
                    }
                });
            ::close(fd);
        }
        if (error) errors[folder.selectionIndex] = error;
    }
    return true;
}

// The files in as few sessions as the output limit allows (one for any ordinary selection). A file is
// settled when sftp moves on to the next command: its copy is checked then, and a copy that is
// missing, of another kind or of another size than listed fails its selection item alone.
ProcessRunner::Output SFTPFileProvider::downloadFiles(const std::vector<DownloadFile>& files, OperationControl* control,
                                                      const ItemHandler& onItem, const EventHandler& onEvent,
                                                      std::vector<std::exception_ptr>& errors,
                                                      const std::vector<std::string>& leading,
                                                      const std::vector<std::string>& trailing) {
    ProcessRunner::Output first;
    std::size_t next = 0;
    bool firstSession = true;
    while (next < files.size() || firstSession) {
        if (control != nullptr) control->checkpoint();
        std::size_t end = next;
        std::size_t bytes = 0;
        std::vector<std::string> commands;
        std::size_t lead = 0;
        if (firstSession) {
            commands = leading;
            lead = leading.size();
            for (const std::string& command : leading) bytes += command.size() + 1;
            for (const std::string& command : trailing) bytes += command.size() + 1;
        }
        while (end < files.size() && (end == next || bytes + files[end].command.size() < sessionCommandBytes)) {
            bytes += files[end].command.size() + 1;
            commands.push_back(files[end].command);
            ++end;
        }
        const std::size_t fileCount = end - next;
        if (firstSession) commands.insert(commands.end(), trailing.begin(), trailing.end());
        if (commands.empty()) break;
        std::vector<std::optional<DuvaneError>> problems(fileCount);
        std::vector<bool> missing(fileCount, false);
        std::size_t echoed = 0;
        std::size_t settled = 0;
        auto settle = [&](std::size_t upTo) {
            for (; settled < upTo; ++settled) {
                const DownloadFile& file = files[next + settled];
                struct stat status {};
                if (lstat(file.local.c_str(), &status) != 0) {
                    missing[settled] = true;
                } else if (S_ISLNK(status.st_mode) || !S_ISREG(status.st_mode)) {
                    problems[settled] = DuvaneError::invalidName(file.item.name);
                } else if (file.item.size >= 0 && status.st_size != file.item.size) {
                    problems[settled] = DuvaneError::sourceChanged(file.item.url.string());
                } else if (onEvent) {
                    onEvent(
                        {RemoteFileEvent::Kind::finished, file.item.name, std::max<std::int64_t>(file.item.size, 0)});
                }
            }
        };
        const ProcessRunner::Output output = runBatch(
            commands, control,
            [&](const std::string& line) {
                if (echoed >= commands.size() || line != "sftp> " + sanitizedUTF8(commands[echoed])) return;
                if (echoed >= lead && echoed < lead + fileCount) {
                    const std::size_t index = echoed - lead;
                    settle(index);
                    const FileItem& item = files[next + index].item;
                    if (onItem) onItem(item.name);
                    if (onEvent)
                        onEvent({RemoteFileEvent::Kind::started, item.name, std::max<std::int64_t>(item.size, 0)});
                } else if (echoed == lead + fileCount) {
                    settle(fileCount);
                }
                ++echoed;
            },
            // The listings in front each have the time of a listing of their own.
            std::min<std::int64_t>(30 + 10 * static_cast<std::int64_t>(lead), maxWorkSeconds));
        if (output.status != 0) {
            if (firstSession && lead > 0) return output;
            std::rethrow_exception(checkBatchOutput(output));
        }
        settle(fileCount);
        for (std::size_t k = 0; k < fileCount; ++k) {
            if (!missing[k] && !problems[k]) continue;
            const DownloadFile& file = files[next + k];
            // What sftp said about the file comes first: a copy cut short by a read error is also too small.
            std::exception_ptr error = fileError(output, file);
            if (!error)
                error =
                    std::make_exception_ptr(problems[k].value_or(DuvaneError::sourceChanged(file.item.url.string())));
            if (!errors[file.selectionIndex]) errors[file.selectionIndex] = error;
        }
        if (firstSession) first = output;
        firstSession = false;
        next = end;
    }
    return first;
}

// What sftp said about one file (its lines that name the file's remote or local path), or none.
std::exception_ptr SFTPFileProvider::fileError(const ProcessRunner::Output& output, const DownloadFile& file) const {
    const std::string remote = "\"" + file.item.url.string() + "\"";
    const std::string local = "\"" + file.local.string() + "\"";
    ProcessRunner::Output own;
    own.status = 1;
    std::size_t start = 0;
    while (start < output.stderr.size()) {
        std::size_t end = output.stderr.find('\n', start);
        if (end == std::string::npos) end = output.stderr.size();
        const std::string_view line(output.stderr.data() + start, end - start);
        if (line.find(remote) != std::string_view::npos || line.find(local) != std::string_view::npos)
            own.stderr.append(line).append("\n");
        start = end + 1;
    }
    return own.stderr.empty() ? nullptr : checkBatchOutput(own);
}

}  // namespace skerro
