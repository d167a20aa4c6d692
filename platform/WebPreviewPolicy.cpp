/*
 * Decides which loads and navigations a previewed page may make, and does the file and address
 * work around a local PHP server. Both decisions rest on a WebPolicyState passed in by the caller
 * and on two shared tests, isPathInside() for files and isServerOrigin() for addresses. The
 * server's side runs from findPHPExecutable() through parsePHPServerPort(), whose port then feeds
 * localServerURL(), the rule list and the origin test. readPageBeneath() does not rely on a path
 * check alone but has the kernel enforce the root while opening. The only state kept between calls
 * is the cache of compiled rules and one compiled pattern.
 */
#include "platform/WebPreviewPolicy.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/DuvaneError.h"
#include "platform/Regex.h"
#include "platform/TextBytes.h"

namespace fs = std::filesystem;

namespace skerro {

namespace {

// Links resolved as far as the path exists, then "." and ".." folded.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    if (error) result = path.lexically_normal();
    // Trailing slashes go so that "/srv/site/" and "/srv/site" compare equal; "/" itself stays.
    std::string text = result.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The regular-file test is needed because folders carry the execute permission too. stat() follows
// links, so a link to an interpreter passes.
bool isExecutableFile(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// An empty HOME counts as unset; the user database is asked next, and "/" is the last resort.
std::string homeFolder(const std::map<std::string, std::string>& environment) {
    if (auto home = environment.find("HOME"); home != environment.end() && !home->second.empty()) return home->second;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The characters a URL path keeps as they are; everything else, "%", "?" and "#" among them, is
// percent-encoded byte by byte.
bool keptInPath(unsigned char c) {
    // isalnum() is defined only for values of unsigned char, hence the parameter's type; a plain
    // char of a UTF-8 byte could be negative.
    if (std::isalnum(c)) return true;
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isNetworkScheme(const std::string& scheme) {
    // The scheme must already be lower-cased.
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

// The rule list of one server port, its filters compiled: in order, whether each blocks.
struct CompiledRule {
    Regex filter;
    bool blocks = false;
};
using CompiledRules = std::vector<CompiledRule>;

// The rule list is built and compiled once per server port, not at every load the engine asks about.
// A few ports are kept (one per preview whose server runs); past that the cache starts again.
std::shared_ptr<const CompiledRules> compiledRules(std::optional<int> serverPort) {
    constexpr std::size_t mostKept = 16;
    static std::mutex mutex;
    static std::map<std::optional<int>, std::shared_ptr<const CompiledRules>> kept;
    // The lock is held while a list is built, so two threads asking for the same new port do not
    // both compile it.
    std::lock_guard lock(mutex);
    if (auto found = kept.find(serverPort); found != kept.end()) return found->second;
    auto rules = std::make_shared<CompiledRules>();
    // The order of the JSON array is kept because a later match overrides an earlier one. Every
    // action other than "block" is stored as not blocking, which is how "ignore-previous-rules"
    // lifts the block before it.
    for (const auto& rule : nlohmann::json::parse(contentRuleListJSON(serverPort)))
        rules->push_back({Regex(rule["trigger"]["url-filter"].get<std::string>()), rule["action"]["type"] == "block"});
    if (kept.size() >= mostKept) kept.clear();
    kept.emplace(serverPort, rules);
    return rules;
}

}  // namespace

bool isPathInside(const fs::path& path, const fs::path& folder) {
    const std::string inner = resolved(path).string();
    const std::string outer = resolved(folder).string();
    if (inner == outer) return true;
    // The added slash keeps "/srv/site2" from counting as inside "/srv/site". The root already
    // ends in one, and "//" would match nothing.
    const std::string prefix = outer == "/" ? outer : outer + "/";
    return inner.compare(0, prefix.size(), prefix) == 0;
}

bool isSafeDefaultPHPRoot(const fs::path& folder, const fs::path& home) {
    // Asks whether home lies inside the folder, not the reverse: for home "/home/ann" this refuses
    // "/home/ann", "/home" and "/", but not "/home/ann/site". An empty home skips the test.
    if (!home.empty() && isPathInside(home, folder)) return false;
    for (const char* name : {".ssh", ".gnupg"}) {
        struct stat status {};
        // lstat() looks at the name itself, so even a link that leads nowhere counts as present.
        if (::lstat((folder / name).c_str(), &status) == 0) return false;
    }
    return true;
}

std::string contentRuleListJSON(std::optional<int> serverPort) {
    nlohmann::json rules = nlohmann::json::array();
    rules.push_back({{"trigger", {{"url-filter", "^(https?|wss?)://"}}}, {"action", {{"type", "block"}}}});
    if (serverPort)
        rules.push_back({{"trigger", {{"url-filter", "^http://127\\.0\\.0\\.1:" + std::to_string(*serverPort) + "/"}}},
                         {"action", {{"type", "ignore-previous-rules"}}}});
    return rules.dump();
}

// Both ports must be present, so nothing matches before the server has reported its port, nor does
// a URL that leaves its port out.
bool isServerOrigin(const WebURL& url, std::optional<int> serverPort) {
    return asciiLowercased(url.scheme) == "http" && url.host == "127.0.0.1" && url.port && serverPort &&
           *url.port == *serverPort;
}

WebNavigation decideNavigation(const WebURL& url, const WebPolicyState& state) {
    if (url.scheme.empty()) return WebNavigation::cancelSilently;
    // Local files are allowed only while the viewed file is not PHP; a PHP page has to be reached
    // through its server's origin. The root test resolves links, so a link pointing out of the
    // project does not pass.
    const std::string scheme = asciiLowercased(url.scheme);
    if (url.localFile && !isPHPFile(state.file) && isPathInside(*url.localFile, state.root))
        return WebNavigation::allow;
    if (isServerOrigin(url, state.serverPort)) return WebNavigation::allow;
    if (state.externalResources && (scheme == "http" || scheme == "https")) return WebNavigation::allow;
    if (url.text == "about:blank") return WebNavigation::allow;
    return WebNavigation::block;
}

bool allowsResourceLoad(const WebURL& url, const WebPolicyState& state) {
    // Three cases: network schemes follow the setting and the rules, "file" is refused even when
    // external resources are on, and other schemes, such as "data", pass.
    const std::string scheme = asciiLowercased(url.scheme);
    if (isNetworkScheme(scheme)) {
        if (state.externalResources) return true;
        // The rule list, applied as the content blocker would: the last matching rule wins.
        bool blocked = false;
        for (const CompiledRule& rule : *compiledRules(state.serverPort)) {
            if (rule.filter.matches(url.text)) blocked = rule.blocks;
        }
        // The rules match text; the port must also be the one named, so "127.0.0.1" without a port
        // or another host spelling never passes.
        return !blocked && isServerOrigin(url, state.serverPort);
    }
    // A file: load could read any local file; local pages come only through our own scheme.
    if (scheme == "file") return false;
    return true;
}

std::optional<fs::path> findPHPExecutable(std::string_view configuredPath,
                                          const std::map<std::string, std::string>& environment) {
    std::string configured(trimmed(configuredPath));
    if (!configured.empty()) {
        if (configured == "~" || configured.starts_with("~/"))
            configured = homeFolder(environment) + configured.substr(1);
        // A configured path that does not fit ends the search with none; PATH is not tried in its
        // place.
        if (!configured.starts_with("/") || !isExecutableFile(configured)) return std::nullopt;
        return fs::path(configured);
    }
    std::vector<fs::path> candidates;
    if (auto path = environment.find("PATH"); path != environment.end()) {
        std::string_view rest = path->second;
        // Runs once more after the last colon, so the final entry counts too.
        // "/opt/bin::bin:/usr/bin" yields /opt/bin/php and /usr/bin/php; the empty and the
        // relative entry would depend on the current folder and are skipped.
        while (true) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && entry.front() == '/') candidates.push_back(fs::path(std::string(entry)) / "php");
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Where distributions and a build from source put it, for a PATH that names neither.
    for (const char* fixed : {"/usr/bin/php", "/usr/local/bin/php"}) candidates.emplace_back(fixed);
    for (const fs::path& candidate : candidates)
        if (isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

std::optional<int> parsePHPServerPort(std::string_view output) {
    static const Regex startLine(R"(Development Server \(http://127\.0\.0\.1:([0-9]{1,5})\) started)");
    const auto groups = startLine.firstMatchGroups(output);
    if (!groups || groups->size() < 2) return std::nullopt;
    // The pattern admits at most five digits, so stoi cannot overflow; values such as 0 or 70000
    // are left to the range test.
    const int port = std::stoi((*groups)[1]);
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

std::optional<std::string> localServerURL(int port, const fs::path& file, const fs::path& root) {
    if (port < 1 || port > 65535 || !isPathInside(file, root)) return std::nullopt;
    const fs::path fileResolved = resolved(file);
    const fs::path rootResolved = resolved(root);
    std::vector<std::string> fileParts, rootParts;
    for (const auto& part : fileResolved) fileParts.push_back(part.string());
    for (const auto& part : rootResolved) rootParts.push_back(part.string());
    // The root itself counts as inside but leaves no part to name, so it gets no URL.
    if (rootParts.size() >= fileParts.size()) return std::nullopt;
    std::string path;
    // The parts past the root's form the URL path: root "/srv/site" has three ("/", "srv",
    // "site"), so "/srv/site/a b/c.php" gives "/a%20b/c.php".
    for (std::size_t index = rootParts.size(); index < fileParts.size(); ++index) {
        path += '/';
        for (unsigned char c : fileParts[index]) {
            if (keptInPath(c) && c != '/') {
                path += static_cast<char>(c);
            } else {
                static constexpr char hex[] = "0123456789ABCDEF";
                path += '%';
                // The high four bits give the first digit and the low four the second: byte 0xC3
                // becomes "%C3".
                path += hex[c >> 4];
                path += hex[c & 15];
            }
        }
    }
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::optional<std::string> sourceStamp(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    // The inode changes when a file is replaced by renaming another over it, even if time and size
    // stay equal.
    return std::to_string(status.st_ino) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec) + ":" + std::to_string(status.st_size);
}

bool isPHPFile(const fs::path& file) {
    // The same reading of a name as the viewer's modes: the text after the last ".", not a leading one.
    const std::string name = file.filename().native();
    // "index.PHP" counts, while ".php", "php" and "page.php.txt" do not.
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && asciiLowercased(std::string_view(name).substr(dot + 1)) == "php";
}

std::string readPageBeneath(const fs::path& root, const fs::path& file, std::int64_t limit) {
    const fs::path normalRoot = root.lexically_normal();
    const fs::path relative = file.lexically_normal().lexically_relative(normalRoot);
    // This test works on the text alone and yields the relative path that openat2 needs; links are
    // checked by the kernel below.
    if (relative.empty() || *relative.begin() == "..") throw DuvaneError::fromErrno(file, EXDEV);
    // O_PATH gives a descriptor that serves only as the starting point for the lookup, without
    // reading the folder.
    const int rootFD = ::open(normalRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFD < 0) throw DuvaneError::fromErrno(root);
    open_how how{};
    // Without O_NONBLOCK, opening a pipe that has no writer would wait; this way it opens and the
    // type test below turns it away.
    how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const int fd = static_cast<int>(::syscall(SYS_openat2, rootFD, relative.c_str(), &how, sizeof how));
    // Saved at once, because close() may overwrite errno.
    const int openError = errno;
    ::close(rootFD);
    if (fd < 0) throw DuvaneError::fromErrno(file, openError);
    struct stat status {};
    std::string bytes;
    int error = 0;
    // Type and size are taken from the open descriptor, so they belong to the very file that is
    // read, even if the name is given to another meanwhile.
    if (::fstat(fd, &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        error = EINVAL;
    } else if (status.st_size > limit) {
        error = EFBIG;
    } else {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error = errno;
            // A read of 0 means the file has shrunk since fstat(); the bytes so far are returned
            // without an error. Bytes added beyond the first size are not read.
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
    }
    ::close(fd);
    if (error != 0) throw DuvaneError::fromErrno(file, error);
    return bytes;
}

}  // namespace skerro
