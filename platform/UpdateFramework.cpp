#include "platform/UpdateFramework.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "platform/Base64.h"
#include "platform/BoundedRead.h"
#include "platform/Calendar.h"
#include "platform/Dispatch.h"
#include "platform/DuvaneError.h"
#include "platform/Localizer.h"
#include "platform/UpdateBuildSource.h"
#include "platform/UserDefaults.h"

namespace skerro {
namespace fs = std::filesystem;

namespace {

// The raw bytes of a key given as hex digits (CMake has checked that there are 64 of them).
std::string updateKeyFromHex(std::string_view hex) {
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return c - 'A' + 10;
    };
    std::string bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2)
        bytes.push_back(static_cast<char>(digit(hex[index]) * 16 + digit(hex[index + 1])));
    return bytes;
}

constexpr double defaultCheckInterval = 86400;
constexpr long connectTimeoutSeconds = 20;
constexpr long stalledSeconds = 30;  // slower than one byte a second for this long ends a transfer
constexpr long feedTimeoutSeconds = 60;
constexpr long archiveTimeoutSeconds = 3600;

UpdateError updateError(std::int64_t code, const std::string& description, std::error_code systemCode = {}) {
    return UpdateError{updateErrorDomain, code, description, systemCode};
}

// The error of a failed system call, read from errno at once.
std::error_code lastSystemError() { return {errno, std::system_category()}; }

// The "could not be prepared" failure of a step in the installation, with what the system said.
UpdateError notPrepared(std::error_code systemCode) {
    return updateError(updateErrorInstallation, localized("The update could not be prepared for installing."),
                       systemCode);
}

class TransferCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "transfer"; }
    std::string message(int value) const override { return curl_easy_strerror(static_cast<CURLcode>(value)); }
    std::error_condition default_error_condition(int value) const noexcept override {
        switch (value) {
            case CURLE_COULDNT_CONNECT: return std::errc::connection_refused;
            case CURLE_OPERATION_TIMEDOUT: return std::errc::timed_out;
            case CURLE_COULDNT_RESOLVE_HOST: return std::errc::host_unreachable;
            case CURLE_ABORTED_BY_CALLBACK: return std::errc::operation_canceled;
            default: return {value, *this};
        }
    }
};

class HttpStatusCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "http"; }
    std::string message(int value) const override { return "HTTP status " + std::to_string(value); }
};

bool startsWithHttps(const std::string& url) {
    if (url.size() < 8) return false;
    std::string scheme = url.substr(0, 8);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "https://";
}

struct FetchState {
    std::string* body;
    std::size_t maximumBytes;
    bool tooLarge = false;
    const std::function<bool(std::int64_t, std::int64_t)>* progress;
    bool canceled = false;
};

size_t receive(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<FetchState*>(user);
    const std::size_t bytes = size * count;
    if (state->body->size() + bytes > state->maximumBytes) {
        state->tooLarge = true;
        return 0;
    }
    state->body->append(data, bytes);
    return bytes;
}

int transferProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto* state = static_cast<FetchState*>(user);
    if (*state->progress && !(*state->progress)(received, total)) {
        state->canceled = true;
        return 1;
    }
    return 0;
}

// A well-formed date outside what the clock holds is no date (`date` left empty), as in a server's listing.
bool parseDate(const std::string& text, std::optional<std::chrono::system_clock::time_point>& date) {
    std::tm parts{};
    char zone = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone, &consumed) != 7 ||
        zone != 'Z' || static_cast<std::size_t>(consumed) != text.size())
        return false;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const time_t seconds = timegm(&parts);
    if (seconds == static_cast<time_t>(-1)) return false;
    date = dateFromTimeT(seconds);
    return true;
}

// A descriptor that is closed when it goes.
class HeldDescriptor {
public:
    explicit HeldDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
    HeldDescriptor(HeldDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    HeldDescriptor& operator=(HeldDescriptor&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    ~HeldDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }

private:
    int descriptor_;
};

// A folder inside a held folder, never through a link.
HeldDescriptor openFolderAt(int parent, const char* name) {
    return HeldDescriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The installation's root and its "builds" folder, held for everything an install does there.
struct InstallationFolders {
    HeldDescriptor root;
    HeldDescriptor builds;
};

// Opens the installation's folders; "builds" is made when missing and never reached through a link.
// On failure `error` holds what the system said.
std::optional<InstallationFolders> openInstallation(const fs::path& root, bool create, std::error_code& error) {
    InstallationFolders folders;
    folders.root = HeldDescriptor(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folders.root) {
        error = lastSystemError();
        return std::nullopt;
    }
    if (create && ::mkdirat(folders.root.get(), "builds", 0755) != 0 && errno != EEXIST) {
        error = lastSystemError();
        return std::nullopt;
    }
    folders.builds = openFolderAt(folders.root.get(), "builds");
    if (!folders.builds) {
        error = lastSystemError();
        return std::nullopt;
    }
    return folders;
}

// As ssh refuses a key file that others may change: another user who can write to the installation's
// root or "builds" folder could swap the build or "current" between the install and the relaunch,
// and the program would start what they put there. Throws UpdateError (unsafe installation).
void refuseUnsafeFolder(int folder, const fs::path& path) {
    struct stat facts {};
    if (::fstat(folder, &facts) != 0) throw notPrepared(lastSystemError());
    if (facts.st_uid == ::geteuid() && (facts.st_mode & (S_IWGRP | S_IWOTH)) == 0) return;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(facts.st_mode & 07777));
    const std::string reason =
        facts.st_uid != ::geteuid()
            ? localizedFormat(
                  "The installation folder \u201C%@\u201D belongs to another user, so Skerro Duvane does "
                  "not update it.",
                  {path.string()})
            : localizedFormat(
                  "The installation folder \u201C%@\u201D can be changed by other users (permissions %@), "
                  "so Skerro Duvane does not update it. Remove their write permission (chmod go-w) and "
                  "try again.",
                  {path.string(), std::string(mode)});
    throw updateError(updateErrorUnsafeInstallation, reason);
}

constexpr int deepestStagedFolder = 512;

// Removes `name` inside the held folder `parent` with everything under it. Links are removed as
// entries and never followed; folders are opened without following and emptied through their own
// descriptors. False when something could not be removed.
bool removeItemAt(int parent, const std::string& name, int depth = 0) {
    struct stat facts {};
    if (::fstatat(parent, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(facts.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT;
    if (depth >= deepestStagedFolder) return false;
    HeldDescriptor folder = openFolderAt(parent, name.c_str());
    if (!folder) return false;
    // A folder unpacked without write or search rights for its owner cannot be emptied otherwise.
    if ((facts.st_mode & 0700) != 0700) ::fchmod(folder.get(), (facts.st_mode & 07777) | 0700);
    std::vector<std::string> names;
    {
        const int listing = ::dup(folder.get());
        DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!entries) {
            if (listing >= 0) ::close(listing);
            return false;
        }
        ::rewinddir(entries);
        while (const dirent* entry = ::readdir(entries)) {
            const std::string_view entryName = entry->d_name;
            if (entryName != "." && entryName != "..") names.emplace_back(entryName);
        }
        ::closedir(entries);
    }
    bool removed = true;
    for (const std::string& child : names) removed = removeItemAt(folder.get(), child, depth + 1) && removed;
    return removed && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

constexpr std::string_view stagingPrefix = ".incoming-";
constexpr std::string_view stagingLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t stagingSuffixLength = 6;

// Whether a name is one the install gives its staging folders: ".incoming-" and six letters or digits.
bool isStagingName(std::string_view name) {
    if (name.size() != stagingPrefix.size() + stagingSuffixLength || !name.starts_with(stagingPrefix)) return false;
    const std::string_view suffix = name.substr(stagingPrefix.size());
    return std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return stagingLetters.find(c) != std::string_view::npos; });
}

// Removes the staging folders an install left when it was killed or the power went: only folders
// (never links) with a staging name, owned by us, directly in the installation's "builds" folder.
// The caller holds the lock on "builds": every install holds it while its staging folder exists, so
// a folder found under the lock belongs to no running install.
void removeStaleStaging(int builds) {
    std::vector<std::string> stale;
    {
        const int listing = ::dup(builds);
        DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!entries) {
            if (listing >= 0) ::close(listing);
            return;
        }
        ::rewinddir(entries);
        while (const dirent* entry = ::readdir(entries))
            if (isStagingName(entry->d_name)) stale.emplace_back(entry->d_name);
        ::closedir(entries);
    }
    for (const std::string& name : stale) {
        struct stat facts {};
        if (::fstatat(builds, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(facts.st_mode) ||
            facts.st_uid != ::geteuid())
            continue;
        removeItemAt(builds, name);
    }
}

// The clean-up at a check: skipped while an install (of this or another running copy) holds the lock.
void removeStaleStagingUnlessInstalling(const fs::path& installationRoot) {
    if (installationRoot.empty()) return;
    std::error_code ignored;
    const auto folders = openInstallation(installationRoot, false, ignored);
    if (folders && ::flock(folders->builds.get(), LOCK_EX | LOCK_NB) == 0) removeStaleStaging(folders->builds.get());
}

// A private folder (0700) in the installation's "builds" folder, so the new build reaches its place
// by a rename on the same file system; removed with what it holds unless that was moved out. Made
// and used under the lock on "builds", which tells a later clean-up that it is not stale.
class StagingFolder {
public:
    explicit StagingFolder(int builds) : builds_(builds) {
        std::error_code failure = std::make_error_code(std::errc::file_exists);
        for (int attempt = 0; attempt < 100 && !folder_; ++attempt) {
            unsigned char random[stagingSuffixLength];
            if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
                failure = lastSystemError();
                continue;
            }
            std::string name(stagingPrefix);
            for (unsigned char byte : random) name += stagingLetters[byte % stagingLetters.size()];
            if (::mkdirat(builds_, name.c_str(), 0700) != 0) {
                failure = lastSystemError();
                if (errno == EEXIST) continue;
                break;
            }
            name_ = name;
            folder_ = openFolderAt(builds_, name_.c_str());
            if (!folder_) {
                failure = lastSystemError();
                ::unlinkat(builds_, name_.c_str(), AT_REMOVEDIR);
                name_.clear();
                break;
            }
        }
        if (!folder_) throw notPrepared(failure);
    }
    ~StagingFolder() {
        folder_ = HeldDescriptor();
        removeItemAt(builds_, name_);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    int get() const { return folder_.get(); }

private:
    int builds_;
    std::string name_;
    HeldDescriptor folder_;
};

// The downloaded archive, written into the held staging folder under a name that must be new (a
// link or file found there is neither followed nor replaced) and flushed; gives the file held.
HeldDescriptor writeArchiveAt(int folder, std::string_view bytes) {
    HeldDescriptor file(::openat(folder, "update.tar.gz", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) throw notPrepared(lastSystemError());
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw notPrepared(lastSystemError());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(file.get()) != 0) throw notPrepared(lastSystemError());
    return file;
}

// Whether `name` in the held `folder` is, not through a link, the held `item`.
bool namesHeldItem(int folder, const char* name, const HeldDescriptor& item) {
    struct stat held {};
    struct stat named {};
    return ::fstat(item.get(), &held) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The build a "current" link's text names ("builds/131"); none for any other text.
std::optional<std::int64_t> linkedBuild(int root) {
    char text[256];
    const ssize_t length = ::readlinkat(root, "current", text, sizeof text);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return std::nullopt;
    const std::string_view link(text, static_cast<std::size_t>(length));
    constexpr std::string_view prefix = "builds/";
    if (!link.starts_with(prefix) || link.size() == prefix.size() || link.size() > prefix.size() + 18)
        return std::nullopt;
    const std::string_view digits = link.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return std::stoll(std::string(digits));
}

}  // namespace

const std::error_category& updateTransferCategory() {
    static const TransferCategory category;
    return category;
}

const std::error_category& updateHttpStatusCategory() {
    static const HttpStatusCategory category;
    return category;
}

UpdateSource UpdateSource::builtIn(std::int64_t runningBuild) {
    UpdateSource source;
    // The build's own update source, set by its packager (CMake cache variables).
    source.feedURL = UpdateBuildSource::feedURL;
    source.publicKey = updateKeyFromHex(UpdateBuildSource::publicKeyHex);
    if (!UpdateBuildSource::isSetUp)
        source.notSetUpReason = localized("Software updates are not set up for this build.");
    source.runningBuild = runningBuild;
    // An owned installation runs as "<root>/builds/<build>/bin/<program>" with "<root>/current" a
    // link to its build; a build tree or a distribution package is updated by other means.
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const fs::path buildFolder = program.parent_path().parent_path();
    const fs::path root = buildFolder.parent_path().parent_path();
    struct stat rootFacts {};
    if (!error && buildFolder.parent_path().filename() == "builds" &&
        fs::is_symlink(fs::symlink_status(root / "current", error)) && ::lstat(root.c_str(), &rootFacts) == 0 &&
        rootFacts.st_uid == ::geteuid()) {
        source.installationRoot = root;
    } else {
        source.notOwnedReason = localized(
            "Software updates are available only in an installation that Skerro Duvane manages itself. This copy "
            "runs from a build folder or a distribution package; update it the way it was installed.");
    }
    return source;
}

UpdateFeed UpdateVerification::parseFeed(const std::string& json) {
    const auto invalid = [] {
        return updateError(updateErrorFeed,
                           localized("The update server sent an update description that is not valid."));
    };
    if (json.size() > maximumFeedBytes) throw invalid();
    const auto root = nlohmann::json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object()) throw invalid();
    const auto field = [&](const char* key) -> std::string {
        const auto found = root.find(key);
        if (found == root.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) throw invalid();
        return found->get<std::string>();
    };
    const auto number = [&](const char* key) -> std::int64_t {
        const auto found = root.find(key);
        if (found == root.end() || !found->is_number_integer()) throw invalid();
        return found->get<std::int64_t>();
    };
    UpdateFeed feed;
    feed.version = field("version");
    feed.build = number("build");
    feed.archiveURL = field("url");
    feed.length = number("length");
    if (feed.build <= 0 || feed.length <= 0 || feed.length > maximumArchiveBytes) throw invalid();
    const auto signature = base64Decode(field("signature"));
    if (!signature || signature->size() != 64) throw invalid();
    feed.signature.assign(signature->begin(), signature->end());
    if (root.contains("date")) {
        std::optional<std::chrono::system_clock::time_point> date;
        if (!root["date"].is_string() || !parseDate(root["date"].get<std::string>(), date)) throw invalid();
        feed.date = date;
    }
    if (root.contains("notes")) {
        if (!root["notes"].is_string()) throw invalid();
        feed.releaseNotes = root["notes"].get<std::string>();
    }
    return feed;
}

bool UpdateVerification::verifySignature(const std::string& bytes, const std::string& signature,
                                         const std::string& publicKey) {
    if (signature.size() != 64 || publicKey.size() != 32) return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size());
    if (!key) return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool valid = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                 EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}

std::int64_t UpdateVerification::recordedBuild(int unpackedFolder) {
    const auto invalid = [](std::error_code systemCode = {}) {
        return updateError(updateErrorArchive, localized("The downloaded update does not say which build it holds."),
                           systemCode);
    };
    std::string text;
    try {
        text = readOwnFileAt(unpackedFolder, "BUILD", "BUILD", 64);
    } catch (const std::system_error& error) {
        throw invalid(error.code());
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw invalid();
    return std::stoll(text);
}

HttpsFetch fetchHttps(const std::string& url, std::size_t maximumBytes, const fs::path& caFile,
                      const std::function<bool(std::int64_t, std::int64_t)>& progress) {
    const auto failed = [](std::error_code systemCode) {
        return updateError(updateErrorDownload, localized("The update server could not be reached securely."),
                           systemCode);
    };
    const auto transferCode = [](CURLcode code) { return std::error_code(code, updateTransferCategory()); };
    if (!startsWithHttps(url))
        throw updateError(updateErrorDownload, localized("The update address does not use a secure connection."));
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) throw failed(transferCode(CURLE_FAILED_INIT));
    CURL* curl = curl_easy_init();
    if (!curl) throw failed(transferCode(CURLE_FAILED_INIT));
    HttpsFetch result;
    FetchState state{&result.body, maximumBytes, false, &progress, false};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stalledSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT,
                     maximumBytes <= UpdateVerification::maximumFeedBytes ? feedTimeoutSeconds : archiveTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maximumBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, transferProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "SkerroDuvane-Update");
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (state.canceled)
        throw updateError(updateErrorInstallationCanceled, localized("The update was canceled."),
                          transferCode(CURLE_ABORTED_BY_CALLBACK));
    if (state.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        throw updateError(updateErrorDownload, localized("The update server sent more than expected."),
                          transferCode(CURLE_FILESIZE_EXCEEDED));
    if (code != CURLE_OK) throw failed(transferCode(code));
    if (status != 200) throw failed({static_cast<int>(status), updateHttpStatusCategory()});
    return result;
}

FeedUpdateFramework::FeedUpdateFramework(UpdateSource source, UserDefaults& defaults, UpdateUnpacker unpacker)
    : source_(std::move(source)), defaults_(defaults), unpacker_(std::move(unpacker)) {}

std::shared_ptr<FeedUpdateFramework> FeedUpdateFramework::make(UpdateSource source, UserDefaults& defaults,
                                                               UpdateUnpacker unpacker) {
    return std::shared_ptr<FeedUpdateFramework>(
        new FeedUpdateFramework(std::move(source), defaults, std::move(unpacker)));
}

std::optional<std::string> FeedUpdateFramework::clearFeedURLFromUserDefaults() {
    auto stored = defaults_.string(storedFeedURLKey);
    if (!defaults_.hasKey(storedFeedURLKey)) return std::nullopt;
    defaults_.remove(storedFeedURLKey);
    return stored;
}

std::optional<UpdateError> FeedUpdateFramework::startUpdater() {
    if (!source_.notSetUpReason.empty()) return updateError(updateErrorNotSetUp, source_.notSetUpReason);
    if (!source_.notOwnedReason.empty()) return updateError(updateErrorNotOwnedInstallation, source_.notOwnedReason);
    if (!started_) {
        started_ = true;
        setSessionRunning(false);
        scheduleNextCheck();
    }
    return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> FeedUpdateFramework::lastUpdateCheckDate() const {
    return defaults_.date(lastCheckKey);
}

bool FeedUpdateFramework::canCheckForUpdates() const { return started_ && runner_ && !sessionRunning_; }

void FeedUpdateFramework::setStepRunner(std::shared_ptr<UpdateStepRunner> runner) {
    runner_ = std::move(runner);
    setSessionRunning(sessionRunning_);
}

void FeedUpdateFramework::observeCanCheckForUpdates(std::function<void(bool)> observer) {
    observer(canCheckForUpdates());
    std::lock_guard guard(observersLock_);
    observers_.push_back(std::move(observer));
}

void FeedUpdateFramework::setSessionRunning(bool running) {
    sessionRunning_ = running;
    std::vector<std::function<void(bool)>> observers;
    {
        std::lock_guard guard(observersLock_);
        observers = observers_;
    }
    for (auto& observer : observers) observer(canCheckForUpdates());
}

std::optional<std::string> FeedUpdateFramework::feedURL() const {
    if (source_.feedURL.empty()) return std::nullopt;
    return source_.feedURL;
}

bool FeedUpdateFramework::automaticallyChecksForUpdates() const {
    const auto value = defaults_.object(automaticChecksKey);
    return value && value->is_boolean() && value->get<bool>();
}

void FeedUpdateFramework::setAutomaticallyChecksForUpdates(bool on) {
    defaults_.setBool(automaticChecksKey, on);
    if (on) scheduleNextCheck();
}

double FeedUpdateFramework::updateCheckInterval() const {
    const auto value = defaults_.object(checkIntervalKey);
    if (!value || !value->is_number()) return defaultCheckInterval;
    return value->get<double>();
}

void FeedUpdateFramework::setUpdateCheckInterval(double seconds) {
    defaults_.setDouble(checkIntervalKey, seconds);
    scheduleNextCheck();
}

bool FeedUpdateFramework::automaticallyDownloadsUpdates() const {
    const auto value = defaults_.object(automaticDownloadsKey);
    return value && value->is_boolean() && value->get<bool>();
}

void FeedUpdateFramework::setAutomaticallyDownloadsUpdates(bool on) { defaults_.setBool(automaticDownloadsKey, on); }

void FeedUpdateFramework::scheduleNextCheck() {
    const std::uint64_t generation = ++scheduleGeneration_;
    if (!started_ || !automaticallyChecksForUpdates()) return;
    const double interval = std::max(3600.0, updateCheckInterval());
    double delay = interval;
    if (const auto last = lastUpdateCheckDate()) {
        const double since = std::chrono::duration<double>(std::chrono::system_clock::now() - *last).count();
        delay = std::clamp(interval - since, 60.0, interval);
    }
    std::weak_ptr<FeedUpdateFramework> weak = weak_from_this();
    Dispatch::main().asyncAfter(delay, [weak, generation] {
        auto self = weak.lock();
        if (!self || generation != self->scheduleGeneration_ || !self->automaticallyChecksForUpdates()) return;
        if (!self->sessionRunning_) self->runCycle(false);
        self->scheduleNextCheck();
    });
}

void FeedUpdateFramework::checkForUpdatesByUser() {
    if (canCheckForUpdates()) runCycle(true);
}

void FeedUpdateFramework::checkForUpdatesInBackground() {
    if (canCheckForUpdates()) runCycle(false);
}

UpdateFeed FeedUpdateFramework::fetchFeed(const std::function<bool(std::int64_t, std::int64_t)>& progress) const {
    const auto fetched = fetchHttps(source_.feedURL, UpdateVerification::maximumFeedBytes, source_.caFile, progress);
    return UpdateVerification::parseFeed(fetched.body);
}

UpdateFeed FeedUpdateFramework::check(const std::function<bool(std::int64_t, std::int64_t)>& progress) const {
    removeStaleStagingUnlessInstalling(source_.installationRoot);
    return fetchFeed(progress);
}

void FeedUpdateFramework::cancelRunningStep() {
    if (cancelStep_) cancelStep_();
}

void FeedUpdateFramework::runCycle(bool userInitiated) {
    if (!runner_) return;
    setSessionRunning(true);
    std::weak_ptr<FeedUpdateFramework> weak = weak_from_this();
    cancelStep_ = runner_->check(shared_from_this(), [weak, userInitiated](const std::optional<UpdateFeed>& feed,
                                                                           const std::optional<UpdateError>& error) {
        auto self = weak.lock();
        if (!self) return;
        self->cancelStep_ = nullptr;
        self->defaults_.setDate(lastCheckKey, std::chrono::system_clock::now());
        if (error || !feed) {
            const UpdateError failure = error.value_or(updateError(
                updateErrorFeed, localized("The update server sent an update description that is not valid.")));
            if (userInitiated && self->driver_ && failure.code != updateErrorInstallationCanceled)
                self->driver_->showError(failure);
            self->finishCycle(userInitiated, failure);
            return;
        }
        if (feed->build <= self->source_.runningBuild) {
            const auto none = updateError(updateErrorNoUpdate, localized("You have the newest version."));
            if (self->delegate_) self->delegate_->didNotFindUpdate(none);
            if (userInitiated && self->driver_) self->driver_->showUpToDate();
            self->finishCycle(userInitiated, none);
            return;
        }
        self->offerUpdate(*feed, userInitiated);
    });
}

void FeedUpdateFramework::offerUpdate(const UpdateFeed& feed, bool userInitiated) {
    const UpdateItem item{feed.version, std::to_string(feed.build), feed.date};
    if (delegate_) delegate_->didFindValidUpdate(item);
    const bool show = userInitiated || !delegate_ || delegate_->shouldHandleShowingScheduledUpdate(item, false);
    if (show && driver_) {
        if (delegate_) delegate_->willHandleShowingUpdate(true, item, userInitiated);
        const bool notes = !delegate_ || delegate_->shouldDownloadReleaseNotes();
        std::weak_ptr<FeedUpdateFramework> weak = weak_from_this();
        driver_->showUpdateFound(item, notes ? feed.releaseNotes : std::string(),
                                 [weak, feed, userInitiated](UpdateUserDriver::Choice choice) {
                                     auto self = weak.lock();
                                     if (!self) return;
                                     if (choice == UpdateUserDriver::Choice::install)
                                         self->startInstall(feed, userInitiated);
                                     else
                                         self->finishCycle(userInitiated, std::nullopt);
                                 });
        return;
    }
    if (!userInitiated && automaticallyDownloadsUpdates()) {
        // Put in place now: the running build keeps its own folder, and the next start uses the
        // new one, so it is installed when the program quits.
        startInstall(feed, false);
        return;
    }
    finishCycle(userInitiated, std::nullopt);
}

void FeedUpdateFramework::startInstall(const UpdateFeed& feed, bool userInitiated) {
    std::weak_ptr<FeedUpdateFramework> weak = weak_from_this();
    const bool interactive = static_cast<bool>(driver_) && userInitiated;
    // Only the user's own install shows its progress, with the window's Cancel.
    UpdateStepRunner::InstallProgress progress;
    if (interactive)
        progress = [weak](double fraction) {
            if (auto self = weak.lock(); self && self->driver_)
                self->driver_->showProgress(fraction, [weak] {
                    if (auto self = weak.lock()) self->cancelRunningStep();
                });
        };
    cancelStep_ =
        runner_->install(shared_from_this(), feed, std::move(progress),
                         [weak, feed, userInitiated, interactive](const std::optional<UpdateError>& error) {
                             auto self = weak.lock();
                             if (!self) return;
                             self->cancelStep_ = nullptr;
                             if (interactive) {
                                 if (error && error->code != updateErrorInstallationCanceled)
                                     self->driver_->showError(*error);
                                 else
                                     self->driver_->dismiss();
                             }
                             self->finishCycle(userInitiated, error);
                             if (!error && interactive)
                                 self->relaunchInto(UpdateItem{feed.version, std::to_string(feed.build), feed.date});
                         });
}

void FeedUpdateFramework::finishCycle(bool userInitiated, std::optional<UpdateError> error) {
    setSessionRunning(false);
    if (delegate_) delegate_->didFinishUpdateCycle(userInitiated, error);
}

void FeedUpdateFramework::relaunchInto(const UpdateItem& item) {
    auto relaunch = relaunch_ ? relaunch_ : [] {};
    if (!delegate_ || !delegate_->shouldPostponeRelaunch(item, relaunch)) relaunch();
}

bool FeedUpdateFramework::startInstalledBuild() const {
    std::shared_ptr<const int> folder;
    fs::path path;
    {
        std::lock_guard lock(installedLock_);
        folder = installedBuild_;
        path = installedBuildPath_;
    }
    if (!folder) return false;
    // Started by the build folder's own path, checked right before to name the folder held since the
    // install: "current" is never followed, and no other user can swap the names on that path, as
    // the installation's root and "builds" folder are ours and closed to others (installUpdate
    // refuses them otherwise). Starting through the held descriptor itself (execveat) would leave
    // that descriptor open in the new build, as a script build needs it to read itself.
    const fs::path program = path / "bin" / "skerro-duvane";
    struct stat held {};
    struct stat named {};
    struct stat heldProgram {};
    struct stat namedProgram {};
    if (::fstat(*folder, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
        return false;
    if (::fstatat(*folder, "bin/skerro-duvane", &heldProgram, 0) != 0 || ::stat(program.c_str(), &namedProgram) != 0 ||
        heldProgram.st_dev != namedProgram.st_dev || heldProgram.st_ino != namedProgram.st_ino)
        return false;
    return startDetached(program);
}

bool startDetached(const fs::path& program) {
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attributes);
        return false;
    }
    // The new build starts as from the desktop: every signal at its default (this program ignores
    // SIGPIPE, and an ignored signal survives exec), none blocked, and only the standard streams open
    // (a descriptor left inheritable here, a lock among them, must not live on in it).
    sigset_t everySignal;
    sigset_t noSignal;
    sigfillset(&everySignal);
    sigemptyset(&noSignal);
    const bool prepared = posix_spawnattr_setsigdefault(&attributes, &everySignal) == 0 &&
                          posix_spawnattr_setsigmask(&attributes, &noSignal) == 0 &&
                          posix_spawnattr_setflags(
                              &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
                          posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
    std::string path = program.string();
    char* arguments[] = {path.data(), nullptr};
    pid_t child = 0;
    const bool started = prepared && posix_spawn(&child, path.c_str(), &actions, &attributes, arguments, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return started;
}

fs::path FeedUpdateFramework::installUpdate(const UpdateFeed& feed, const std::function<bool(double)>& progress) {
    const auto downgrade = [] {
        return updateError(updateErrorDowngrade, localized("The offered update is not newer than this version."));
    };
    if (feed.build <= source_.runningBuild) throw downgrade();
    if (source_.installationRoot.empty()) throw updateError(updateErrorNotOwnedInstallation, source_.notOwnedReason);
    if (feed.length <= 0 || feed.length > UpdateVerification::maximumArchiveBytes)
        throw updateError(updateErrorDownload, localized("The update server sent more than expected."));

    const auto fetched = fetchHttps(feed.archiveURL, static_cast<std::size_t>(feed.length), source_.caFile,
                                    [&](std::int64_t received, std::int64_t) {
                                        return !progress || progress(0.9 * received / static_cast<double>(feed.length));
                                    });
    if (static_cast<std::int64_t>(fetched.body.size()) != feed.length)
        throw updateError(updateErrorDownload, localized("The update was not downloaded completely."));
    if (!UpdateVerification::verifySignature(fetched.body, feed.signature, source_.publicKey))
        throw updateError(updateErrorSignature, localized("The downloaded update is not signed by Skerro Duvane."),
                          {EKEYREJECTED, std::system_category()});

    std::error_code openFailure;
    const auto installation = openInstallation(source_.installationRoot, true, openFailure);
    if (!installation) throw notPrepared(openFailure);
    const int root = installation->root.get();
    const int builds = installation->builds.get();
    refuseUnsafeFolder(root, source_.installationRoot);
    refuseUnsafeFolder(builds, source_.installationRoot / "builds");
    // One install at a time in an installation; what an earlier one left when it was cut goes first.
    if (::flock(builds, LOCK_EX) != 0) throw notPrepared(lastSystemError());
    removeStaleStaging(builds);
    // Inside the staging folder everything acts through held descriptors: a link put in place of a
    // name there redirects neither the archive's bytes, nor what is unpacked, nor what is read back.
    const StagingFolder staging(builds);
    const HeldDescriptor archive = writeArchiveAt(staging.get(), fetched.body);
    if (::mkdirat(staging.get(), "unpacked", 0700) != 0) throw notPrepared(lastSystemError());
    const HeldDescriptor unpackedFolder = openFolderAt(staging.get(), "unpacked");
    if (!unpackedFolder) throw notPrepared(lastSystemError());
    try {
        unpacker_(archive.get(), unpackedFolder.get());
    } catch (const UpdateError&) {
        throw;
    } catch (const std::exception& failure) {
        throw updateError(updateErrorArchive, localized("The downloaded update could not be unpacked."),
                          errorFacts(failure).code);
    }
    const std::int64_t build = UpdateVerification::recordedBuild(unpackedFolder.get());
    if (build != feed.build)
        throw updateError(updateErrorArchive, localized("The downloaded update holds another build than announced."));
    // Never below the running build, nor below one put in place in the background before.
    if (build <= source_.runningBuild || build < linkedBuild(root).value_or(0)) throw downgrade();
    if (progress && !progress(0.95))
        throw updateError(updateErrorInstallationCanceled, localized("The update was canceled."));

    const std::string name = std::to_string(build);
    const fs::path target = source_.installationRoot / "builds" / name;
    const std::string relative = "builds/" + name;
    const auto inTheWay = [] {
        return updateError(updateErrorInstallation,
                           localized("A folder that Skerro Duvane did not make is in the way of this build."));
    };
    // Called right after the failed call: what the system said is read from errno.
    const auto notPlaced = [](std::error_code systemCode = lastSystemError()) {
        return updateError(updateErrorInstallation, localized("The update could not be put in place."), systemCode);
    };
    // The renames below act on the name "unpacked": it must still be the folder the update was
    // unpacked into. Only this user can change the private staging folder, and nothing of ours does.
    if (!namesHeldItem(staging.get(), "unpacked", unpackedFolder)) throw notPlaced(std::error_code());
    struct stat existing {};
    if (::fstatat(builds, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        // Compared by identity, not by the link's text.
        struct stat currentFolder {};
        if (::fstatat(root, "current", &currentFolder, 0) == 0 && currentFolder.st_dev == existing.st_dev &&
            currentFolder.st_ino == existing.st_ino) {
            // Put in place before (a download in the background): only the relaunch is left to do.
            HeldDescriptor placed = openFolderAt(builds, name.c_str());
            struct stat placedFacts {};
            if (!placed || ::fstat(placed.get(), &placedFacts) != 0) throw notPlaced();
            if (placedFacts.st_dev != existing.st_dev || placedFacts.st_ino != existing.st_ino)
                throw notPlaced(std::error_code());
            holdInstalledBuild(placed.get(), target);
            if (progress) progress(1.0);
            return target;
        }
        // A folder of this build that "current" does not point at: an install was cut between
        // putting the build in place and swapping the link. It is replaced in one exchange and
        // goes with the staging folder. The build is above the running one, so this is never the
        // running build's folder.
        if (!S_ISDIR(existing.st_mode) || existing.st_uid != ::geteuid()) throw inTheWay();
        if (::fchmod(unpackedFolder.get(), 0755) != 0) throw notPlaced();
        if (::renameat2(staging.get(), "unpacked", builds, name.c_str(), RENAME_EXCHANGE) != 0) {
            // A file system without the exchange: the leftover goes first. Nothing points at it, so
            // the moment without a folder for this build harms nobody.
            if (errno != EINVAL ||
                ::renameat2(builds, name.c_str(), staging.get(), "leftover", RENAME_NOREPLACE) != 0 ||
                ::renameat2(staging.get(), "unpacked", builds, name.c_str(), RENAME_NOREPLACE) != 0)
                throw notPlaced();
        }
    } else if (errno != ENOENT || ::fchmod(unpackedFolder.get(), 0755) != 0 ||
               ::renameat2(staging.get(), "unpacked", builds, name.c_str(), RENAME_NOREPLACE) != 0) {
        throw notPlaced();
    }
    ::fsync(builds);

    // The new link under a private name, then one rename puts it in place of "current".
    if (::symlinkat(relative.c_str(), staging.get(), "current") != 0 ||
        ::renameat(staging.get(), "current", root, "current") != 0) {
        const UpdateError failure = notPlaced();
        // The new build goes back into the staging folder and is removed with it.
        ::renameat2(builds, name.c_str(), staging.get(), "withdrawn", RENAME_NOREPLACE);
        throw failure;
    }
    ::fsync(root);
    // The descriptor the update was unpacked through is the folder now in place: the relaunch starts
    // from it.
    holdInstalledBuild(unpackedFolder.get(), target);
    if (progress) progress(1.0);
    return target;
}

void FeedUpdateFramework::holdInstalledBuild(int folder, const fs::path& path) {
    const int held = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (held < 0) throw notPrepared(lastSystemError());
    std::shared_ptr<const int> kept(new int(held), [](const int* descriptor) {
        ::close(*descriptor);
        delete descriptor;
    });
    std::lock_guard lock(installedLock_);
    installedBuild_ = std::move(kept);
    installedBuildPath_ = path;
}

}  // namespace skerro
