#include "connections/SFTPFileProvider.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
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
#include "platform/StandardPaths.h"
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
        if (level.empty()) {
            downloadFiles(plan.files, control, onItem, onEvent, errors);
        } else {
            const std::size_t selectedCount = plan.count;
            const std::vector<ListedFolder> trees = listTrees(level, plan, control, onItem);
            if (!fetchFoldersWhole(level, trees, plan, control, onItem, onEvent, errors)) {
                // File by file from the listings in hand, parents before their children: the same
                // entries were counted and checked already, so the count starts again behind the selection.
                plan.count = selectedCount;
                std::vector<PendingFolder> unused;
                for (const ListedFolder& listed : trees)
                    planDownload(listed.items, listed.folder.local, listed.folder.depth + 1,
                                 listed.folder.selectionIndex, control, onItem, plan, unused);
                downloadFiles(plan.files, control, onItem, onEvent, errors);
            }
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
        // Each limit in its own words, the entry named where the entry is the reason.
        if (plan.count > downloadItemLimit())
            throw DuvaneError::unsupported(localized("Remote directory limit exceeded."));
        if (depth > depthLimit) throw DuvaneError::unsupported(localized("Folder nesting is too deep."));
        if (!isValidFileName(item.name)) throw DuvaneError::invalidName(item.name);
        if (item.isSymlink)
            throw DuvaneError::unsupported(localizedFormat("Symbolic link on the server: %@", {displayPath(item.url)}));
        if (item.isSpecialFile)
            throw DuvaneError::unsupported(localizedFormat("Unsupported file type: %@", {displayPath(item.url)}));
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

std::vector<SFTPFileProvider::ListedFolder> SFTPFileProvider::listTrees(const std::vector<PendingFolder>& selected,
                                                                        DownloadPlan& plan, OperationControl* control,
                                                                        const ItemHandler& onItem) {
    std::vector<ListedFolder> trees;
    std::vector<PendingFolder> level = selected;
    while (!level.empty()) {
        std::vector<PendingFolder> next;
        for (std::size_t first = 0; first < level.size(); first += listingSessionFolders) {
            const std::size_t end = std::min(level.size(), first + listingSessionFolders);
            std::vector<std::filesystem::path> urls;
            for (std::size_t k = first; k < end; ++k) urls.push_back(level[k].url);
            std::vector<std::vector<FileItem>> listings = listFolders(urls, control);
            for (std::size_t k = first; k < end; ++k) {
                planDownload(listings[k - first], level[k].local, level[k].depth + 1, level[k].selectionIndex, control,
                             onItem, plan, next, true);
                trees.push_back({level[k], std::move(listings[k - first])});
            }
        }
        level = std::move(next);
    }
    return trees;
}

namespace {

// The output of each command of a session, in command order, read off the echo lines sftp writes
// before each command: the text up to the next echo. Only as many as were echoed in the order sent; a
// command whose own output is complete has the next command's echo after it (the last one "bye").
std::vector<std::string> outputsByCommand(const std::string& text, const std::vector<std::string>& commands) {
    std::vector<std::string> outputs;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t lineEnd = text.find('\n', start);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string_view line(text.data() + start, lineEnd - start);
        if (outputs.size() < commands.size() && line.substr(0, 6) == "sftp> " &&
            line.substr(6) == commands[outputs.size()]) {
            outputs.emplace_back();
        } else if (!outputs.empty()) {
            outputs.back().append(line).append("\n");
        }
        start = lineEnd + 1;
    }
    return outputs;
}

bool wasEchoed(const std::string& text, const std::string& command) {
    const std::string line = "sftp> " + command + "\n";
    for (std::size_t found = text.find(line); found != std::string::npos; found = text.find(line, found + 1))
        if (found == 0 || text[found - 1] == '\n') return true;
    return false;
}

// The server's real path of the working folder from the output of "pwd".
std::optional<std::string> serverWorkingFolder(const std::string& output) {
    const std::string prefix = "Remote working directory: ";
    if (output.compare(0, prefix.size(), prefix) != 0 || output.empty() || output.back() != '\n') return std::nullopt;
    std::string path = output.substr(prefix.size(), output.size() - prefix.size() - 1);
    if (path.find('\n') != std::string::npos) return std::nullopt;
    return path;
}

// The listed time is cut to the minute, or to the day for an entry that is not of the last half year.
bool sameListedTime(const Date& listed, const struct timespec& actual) {
    const auto delta = std::chrono::system_clock::from_time_t(actual.tv_sec) - listed;
    if (delta >= std::chrono::seconds(0) && delta < std::chrono::seconds(60)) return true;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(listed);
    struct tm fields {};
    localtime_r(&seconds, &fields);
    return fields.tm_hour == 0 && fields.tm_min == 0 && delta >= std::chrono::seconds(0) &&
           delta < std::chrono::hours(25);
}

// Whether what "get -p" kept of a file (its mode and modification time) is what the listing showed:
// a file swapped for a link to another file of the same size brings that file's mode and time along.
bool matchesListedAttributes(const FileItem& item, const struct stat& status) {
    if (item.posixPermissions && (status.st_mode & 0777) != (*item.posixPermissions & 0777)) return false;
    return !item.modified || sameListedTime(*item.modified, status.st_mtim);
}

// The first entry in which two listings of one folder differ (one present in only one of them, or
// another kind, size, mode or time), or none.
std::optional<std::string> firstListingDifference(const std::vector<FileItem>& before,
                                                  const std::vector<FileItem>& after) {
    std::map<std::string, const FileItem*> listed;
    for (const FileItem& item : before) listed[item.name] = &item;
    for (const FileItem& item : after) {
        const auto found = listed.find(item.name);
        if (found == listed.end()) return item.url.string();
        const FileItem& was = *found->second;
        if (was.isDirectory != item.isDirectory || was.isSymlink != item.isSymlink ||
            was.isSpecialFile != item.isSpecialFile || was.size != item.size || was.modified != item.modified ||
            was.posixPermissions != item.posixPermissions)
            return item.url.string();
        listed.erase(found);
    }
    if (!listed.empty()) return listed.begin()->second->url.string();
    return std::nullopt;
}

// Two listed times of one entry agree when they are the same, or when one is only the day (the entry
// is not of the last half year) and the other falls on that day: the form goes by the listing's own clock.
bool sameListedTimes(const Date& first, const Date& second) {
    if (first == second) return true;
    const auto localFields = [](const Date& date) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
        struct tm fields {};
        localtime_r(&seconds, &fields);
        return fields;
    };
    const struct tm one = localFields(first);
    const struct tm other = localFields(second);
    const auto dayOnly = [](const struct tm& fields) {
        return fields.tm_hour == 0 && fields.tm_min == 0 && fields.tm_sec == 0;
    };
    return dayOnly(one) != dayOnly(other) && one.tm_year == other.tm_year && one.tm_yday == other.tm_yday;
}

// Whether two listings show one entry alike: kind, size, mode and time.
bool sameListedEntry(const FileItem& was, const FileItem& now) {
    return was.isDirectory == now.isDirectory && was.isSymlink == now.isSymlink &&
           was.isSpecialFile == now.isSpecialFile && was.size == now.size && was.modified == now.modified &&
           was.posixPermissions == now.posixPermissions;
}

const FileItem* listedEntry(const std::vector<FileItem>& listing, const std::string& name) {
    const auto found =
        std::find_if(listing.begin(), listing.end(), [&](const FileItem& entry) { return entry.name == name; });
    return found == listing.end() ? nullptr : &*found;
}

// The error of a session that ran out of room in the temporary folder, or none: sftp names the file it
// could not write, but a file cut short that way must not read as a changed source.
std::exception_ptr noSpaceIn(const ProcessRunner::Output& output) {
    const std::string lower = lowercased(output.stderr);
    if (lower.find("no space left on device") != std::string::npos)
        return std::make_exception_ptr(DuvaneError::noSpace(StandardPaths::temporaryDirectory().string())
                                           .withCode(std::make_error_code(std::errc::no_space_on_device)));
    if (lower.find("disk quota exceeded") != std::string::npos)
        return std::make_exception_ptr(DuvaneError::noSpace(StandardPaths::temporaryDirectory().string())
                                           .withCode(std::error_code(EDQUOT, std::generic_category())));
    return nullptr;
}

// What a folder fetched whole must hold: its listing, by local path.
using ExpectedFolders = std::map<std::string, std::vector<FileItem>>;
using FileErrorLookup = std::function<std::exception_ptr(const FileItem&, const std::filesystem::path&)>;

// Checks one arrived folder, opened without following a link, against its listing: every listed entry
// is there with its kind (a folder a real folder, a file a regular file of the listed size, mode and
// time) and nothing else is. A file missing or cut short is first asked about in what sftp said
// (`said`). Reports each file that passed; the first fault found is the error.
std::exception_ptr checkArrivedFolder(int folderFD, const std::filesystem::path& local, const ExpectedFolders& expected,
                                      const FileErrorLookup& said, const std::function<void(const FileItem&)>& onFile) {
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
    auto saidOr = [&](const FileItem& item, const std::filesystem::path& path) {
        std::exception_ptr error = said(item, path);
        return error ? error : std::make_exception_ptr(DuvaneError::sourceChanged(item.url.string()));
    };
    std::set<std::string> listed;
    for (const FileItem& item : listing->second) {
        listed.insert(item.name);
        const std::filesystem::path path = local / item.name;
        struct stat status {};
        if (::fstatat(folderFD, item.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(saidOr(item, path));
        } else if (item.isDirectory) {
            const int inner = S_ISDIR(status.st_mode) ? ::openat(folderFD, item.name.c_str(),
                                                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                                      : -1;
            if (!S_ISDIR(status.st_mode)) {
                fail(std::make_exception_ptr(DuvaneError::sourceChanged(item.url.string())));
            } else if (inner < 0) {
                fail(std::make_exception_ptr(DuvaneError::fromErrno(path, errno)));
            } else {
                fail(checkArrivedFolder(inner, path, expected, said,
                                        first ? std::function<void(const FileItem&)>{} : onFile));
                ::close(inner);
            }
        } else if (!S_ISREG(status.st_mode)) {
            fail(std::make_exception_ptr(DuvaneError::sourceChanged(item.url.string())));
        } else if (item.size >= 0 && status.st_size != item.size) {
            fail(saidOr(item, path));
        } else if (!matchesListedAttributes(item, status)) {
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

bool SFTPFileProvider::fetchFoldersWhole(const std::vector<PendingFolder>& selected,
                                         const std::vector<ListedFolder>& trees, DownloadPlan& plan,
                                         OperationControl* control, const ItemHandler& onItem,
                                         const EventHandler& onEvent, std::vector<std::exception_ptr>& errors) {
    bool numeric = false;
    {
        std::lock_guard guard(muxLock_);
        numeric = preferNumericListing_;
    }
    const std::string lsCommand = numeric ? "ls -lan" : "ls -la";
    // sftp's get follows a link it is given, so each selected folder is first looked at in this session:
    // the server's real path of the folder ("cd" asks the server for it, "pwd" shows it) must be its
    // parent's real path and its own name, which no link has. Each folder then comes whole ("-r", its
    // links and special files are in no listing that passed), and is looked at and listed again after
    // the fetch; what arrived is held against the listings.
    std::vector<std::string> leading, fetches, after;
    for (const PendingFolder& folder : selected) {
        // sftp makes the folder itself: into one that exists it would put a folder of the same name.
        if (::rmdir(folder.local.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), folder.local.string());
        const std::string parent = quoteSFTPPath(parentPath(folder.url));
        const std::string path = quoteSFTPPath(folder.url.string());
        leading.insert(leading.end(), {"cd " + parent, "pwd", "cd " + path, "pwd"});
        fetches.push_back("-get -p -r " + path + " " + quoteSFTPPath(folder.local.string()));
        after.insert(after.end(), {"cd " + parent, "pwd", "cd " + path, "pwd", lsCommand, "ls -1a"});
    }
    std::vector<std::string> trailing = fetches;
    trailing.insert(trailing.end(), after.begin(), after.end());
    std::vector<std::string> commands;
    const ProcessRunner::Output output =
        downloadFiles(plan.files, control, onItem, onEvent, errors, leading, trailing, &commands);
    const std::string firstFetch = plan.files.empty() ? fetches.front() : plan.files.front().command;
    if (output.status != 0) {
        // A lost or refused connection fails the download as it would any session.
        rethrowConnectionFailure(output);
        if (!wasEchoed(output.stdout, firstFetch)) {
            // A folder the session could not enter ended it before anything was fetched: the selected
            // files' places are cleared all the same, and the folders made afresh, before the caller
            // starts over.
            for (const DownloadFile& file : plan.files) ::unlink(file.local.c_str());
            for (const PendingFolder& folder : selected) {
                std::error_code ignored;
                std::filesystem::remove_all(folder.local, ignored);
                if (mkdir(folder.local.c_str(), 0700) != 0)
                    throw std::system_error(errno, std::generic_category(), folder.local.string());
            }
            return false;
        }
    }
    commands.push_back("bye");
    const std::vector<std::string> outputs = outputsByCommand(output.stdout, commands);
    // The folder at `cd path` is the listed one when its real path is its parent's and its name.
    auto isListedFolder = [&](std::size_t cdParent, const PendingFolder& folder) {
        if (outputs.size() <= cdParent + 4) return false;
        const std::optional<std::string> parent = serverWorkingFolder(outputs[cdParent + 1]);
        const std::optional<std::string> own = serverWorkingFolder(outputs[cdParent + 3]);
        return parent && own && *own == (*parent == "/" ? "" : *parent) + "/" + folder.url.filename().string();
    };
    const std::size_t afterStart = commands.size() - 1 - after.size();
    for (std::size_t index = 0; index < selected.size(); ++index) {
        const PendingFolder& folder = selected[index];
        std::exception_ptr& error = errors[folder.selectionIndex];
        if (error) continue;
        const std::size_t again = afterStart + 6 * index;
        if (!isListedFolder(4 * index, folder) || !isListedFolder(again, folder) || outputs.size() <= again + 6) {
            error = std::make_exception_ptr(DuvaneError::sourceChanged(folder.url.string()));
            continue;
        }
        const std::string listing = "sftp> " + commands[again + 2] + "\n" + outputs[again + 2] + "sftp> " + lsCommand +
                                    "\n" + outputs[again + 4] + "sftp> ls -1a\n" + outputs[again + 5] + "sftp> bye\n";
        std::optional<std::string> changed;
        try {
            changed = firstListingDifference(
                trees[index].items, readListing(listing, true, folder.url, commands[again + 2], lsCommand, nullptr));
        } catch (const DuvaneError&) {
            changed = folder.url.string();
        }
        if (changed) error = std::make_exception_ptr(DuvaneError::sourceChanged(*changed));
    }

    // The folders inside listed again too, a session's worth at a time: an entry that is no longer what
    // was listed (a file swapped for a link while the fetch ran) fails its selected folder.
    for (std::size_t first = selected.size(); first < trees.size(); first += listingSessionFolders) {
        const std::size_t end = std::min(trees.size(), first + listingSessionFolders);
        std::vector<std::filesystem::path> urls;
        std::vector<std::size_t> members;
        for (std::size_t k = first; k < end; ++k) {
            if (errors[trees[k].folder.selectionIndex]) continue;
            urls.push_back(trees[k].folder.url);
            members.push_back(k);
        }
        if (urls.empty()) continue;
        std::vector<std::optional<std::vector<FileItem>>> listed(urls.size());
        if (urls.size() > 1) listTogether(urls, control, listed);
        for (std::size_t m = 0; m < members.size(); ++m) {
            const ListedFolder& tree = trees[members[m]];
            std::exception_ptr& error = errors[tree.folder.selectionIndex];
            if (error) continue;
            std::optional<std::string> changed;
            try {
                changed = firstListingDifference(tree.items,
                                                 listed[m] ? *listed[m] : listItems(tree.folder.url, true, control));
            } catch (const SSHConnectionFailure&) {
                throw;
            } catch (const DuvaneError& failure) {
                if (failure.isCancelled()) throw;
                changed = tree.folder.url.string();
            }
            if (changed) error = std::make_exception_ptr(DuvaneError::sourceChanged(*changed));
        }
    }

    ExpectedFolders expected;
    for (const ListedFolder& tree : trees) expected[tree.folder.local.native()] = tree.items;
    const std::exception_ptr noSpace = noSpaceIn(output);
    for (const PendingFolder& folder : selected) {
        // A folder that already failed is walked all the same: the walk makes its folders ours, so its
        // copy can go.
        const bool failed = errors[folder.selectionIndex] != nullptr;
        const int fd = ::open(folder.local.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        std::exception_ptr error;
        if (fd < 0) {
            error = std::make_exception_ptr(DuvaneError::fromErrno(folder.local, errno));
        } else {
            error = checkArrivedFolder(
                fd, folder.local, expected,
                [&](const FileItem& item, const std::filesystem::path& local) {
                    // What sftp said about the entry comes first, then a full temporary folder. A listed
                    // file that sftp found to be something else by the time it came to it changed.
                    std::exception_ptr said = fileError(output, {item, local, folder.selectionIndex, {}});
                    if (said && lowercased(errorDescription(said)).find("not a regular file") != std::string::npos)
                        return std::make_exception_ptr(DuvaneError::sourceChanged(item.url.string()));
                    return said ? said : noSpace;
                },
                failed ? std::function<void(const FileItem&)>{} : [&](const FileItem& item) {
                    if (onItem) onItem(item.name);
                    const std::int64_t bytes = std::max<std::int64_t>(item.size, 0);
                    if (onEvent) {
                        onEvent({RemoteFileEvent::Kind::started, item.name, bytes});
                        onEvent({RemoteFileEvent::Kind::finished, item.name, bytes});
                    }
                });
            ::close(fd);
        }
        if (!failed && error) errors[folder.selectionIndex] = error;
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
                                                      const std::vector<std::string>& trailing,
                                                      std::vector<std::string>* firstCommands) {
    bool numeric = false;
    {
        std::lock_guard guard(muxLock_);
        numeric = preferNumericListing_;
    }
    const std::string lsCommand = numeric ? "ls -lan" : "ls -la";
    ProcessRunner::Output first;
    std::size_t next = 0;
    bool firstSession = true;
    while (next < files.size() || firstSession) {
        if (control != nullptr) control->checkpoint();
        std::size_t end = next;
        std::size_t bytes = 0;
        std::vector<std::string> commands;
        if (firstSession) {
            commands = leading;
            for (const std::string& command : leading) bytes += command.size() + 1;
            for (const std::string& command : trailing) bytes += command.size() + 1;
        }
        // sftp's get follows a link it is given, so the folder of each file is listed in the session
        // itself right before the gets and again after them: the file must be there as a regular file,
        // as the panel listed it, and still be so afterwards, and its copy must have the mode and time
        // this listing showed. What the panel showed is held to size and time only, which a changed
        // mode (the server's permissions mended before a retry) leaves alone.
        std::vector<std::string> parents;
        std::vector<std::size_t> parentOf;
        std::vector<std::string> gets;
        while (end < files.size() && (end == next || bytes + files[end].command.size() < sessionCommandBytes)) {
            const std::string parent = parentPath(files[end].item.url);
            const auto known = std::find(parents.begin(), parents.end(), parent);
            // Each folder is listed twice: a session lists half as many as a listing session.
            if (known == parents.end() && parents.size() == listingSessionFolders / 2) break;
            parentOf.push_back(static_cast<std::size_t>(known - parents.begin()));
            if (known == parents.end()) {
                parents.push_back(parent);
                bytes += 2 * (parent.size() + 32);
            }
            bytes += files[end].command.size() + 1;
            gets.push_back(files[end].command);
            ++end;
        }
        const std::size_t fileCount = end - next;
        std::vector<std::string> looks;
        for (const std::string& parent : parents)
            looks.insert(looks.end(), {"cd " + quoteSFTPPath(parent), lsCommand, "ls -1a"});
        const std::size_t lead = commands.size() + looks.size();
        commands.insert(commands.end(), looks.begin(), looks.end());
        commands.insert(commands.end(), gets.begin(), gets.end());
        commands.insert(commands.end(), looks.begin(), looks.end());
        if (firstSession) commands.insert(commands.end(), trailing.begin(), trailing.end());
        if (commands.empty()) break;
        if (firstSession && firstCommands != nullptr) *firstCommands = commands;
        std::vector<std::optional<DuvaneError>> problems(fileCount);
        std::vector<bool> missing(fileCount, false);
        std::vector<std::exception_ptr> lookErrors(fileCount);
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
                    missing[settled] = true;  // cut short: what sftp said comes first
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
            std::min<std::int64_t>(30 + 10 * static_cast<std::int64_t>(lead + looks.size()), maxWorkSeconds),
            // A folder any single listing can take, listed twice, beside what the session says of itself.
            3 * ProcessRunner::defaultOutputLimit);
        if (output.status != 0) {
            // A session with leading commands that ended among them fetched nothing: its caller decides.
            // One that ended after them is settled as far as it came, and its caller reads the rest.
            if (!(firstSession && !leading.empty())) std::rethrow_exception(checkBatchOutput(output));
            if (echoed <= lead) return output;
        }
        settle(fileCount);
        {
            std::vector<std::string> sent = commands;
            sent.push_back("bye");
            const std::vector<std::string> outputs = outputsByCommand(output.stdout, sent);
            // One folder's listing at `at` ("cd", the long listing, "ls -1a"), or the error it gave.
            const auto listingAt = [&](std::size_t at, const std::string& parent,
                                       std::exception_ptr& error) -> std::optional<std::vector<FileItem>> {
                if (outputs.size() <= at + 3) return std::nullopt;
                const std::string text = "sftp> " + sent[at] + "\n" + outputs[at] + "sftp> " + lsCommand + "\n" +
                                         outputs[at + 1] + "sftp> ls -1a\n" + outputs[at + 2] + "sftp> bye\n";
                try {
                    return readListing(text, true, parent, sent[at], lsCommand, nullptr);
                } catch (const DuvaneError&) {
                    error = std::current_exception();
                    return std::nullopt;
                }
            };
            const std::size_t beforeAt = lead - looks.size();
            const std::size_t afterAt = lead + fileCount;
            for (std::size_t p = 0; p < parents.size(); ++p) {
                std::exception_ptr unreadable;
                const std::optional<std::vector<FileItem>> before = listingAt(beforeAt + 3 * p, parents[p], unreadable);
                const std::optional<std::vector<FileItem>> after = listingAt(afterAt + 3 * p, parents[p], unreadable);
                for (std::size_t k = 0; k < fileCount; ++k) {
                    if (parentOf[k] != p || missing[k] || problems[k]) continue;
                    const DownloadFile& file = files[next + k];
                    const FileItem* was = before ? listedEntry(*before, file.item.name) : nullptr;
                    const FileItem* still = after ? listedEntry(*after, file.item.name) : nullptr;
                    struct stat status {};
                    const bool same = was != nullptr && still != nullptr && !was->isDirectory && !was->isSymlink &&
                                      !was->isSpecialFile && (file.item.size < 0 || was->size == file.item.size) &&
                                      (!file.item.modified || !was->modified ||
                                       sameListedTimes(*file.item.modified, *was->modified)) &&
                                      sameListedEntry(*was, *still) && ::lstat(file.local.c_str(), &status) == 0 &&
                                      S_ISREG(status.st_mode) && matchesListedAttributes(*was, status);
                    if (same) continue;
                    if (unreadable && (!before || !after))
                        lookErrors[k] = unreadable;
                    else
                        problems[k] = DuvaneError::sourceChanged(file.item.url.string());
                }
            }
        }
        const std::exception_ptr noSpace = noSpaceIn(output);
        for (std::size_t k = 0; k < fileCount; ++k) {
            if (!missing[k] && !problems[k] && !lookErrors[k]) continue;
            const DownloadFile& file = files[next + k];
            // What sftp said about the file comes first: a copy cut short by a read error is also too small.
            std::exception_ptr error = fileError(output, file);
            if (!error && missing[k]) error = noSpace;
            if (!error) error = lookErrors[k];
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
