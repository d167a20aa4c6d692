#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace skerro {

// What the web preview lets a page load and where it lets it go, decided without a web engine: the
// engine's request interceptor and navigation hook only ask these functions.

// True when `path` (links resolved) is `folder` (links resolved) or lies beneath it; every path is
// inside "/". A link inside the folder that points out counts as outside. No case folding.
bool isPathInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The blocking rule list as compact JSON: every http, https, ws and wss load is blocked, except
// (while a server port is known) loads from http://127.0.0.1:PORT/.
std::string contentRuleListJSON(std::optional<int> serverPort);

// One URL as the engine reports it, already split (the UI side splits it with QUrl).
struct WebURL {
    std::string scheme;                              // as written; compared lower-cased
    std::string host;                                // compared exactly
    std::optional<int> port;                         // only when the URL names it
    std::optional<std::filesystem::path> localFile;  // for file URLs and our own scheme
    std::string text;                                // the absolute text
};

struct WebPolicyState {
    std::filesystem::path file;      // the viewed file
    std::filesystem::path root;      // the project folder
    std::optional<int> serverPort;   // the PHP server's port while it has reported one
    bool externalResources = false;  // webExternalResources
};

enum class WebNavigation { allow, cancelSilently, block };

// The navigation decision for one navigation action (main frame or not).
WebNavigation decideNavigation(const WebURL& url, const WebPolicyState& state);

// Whether a sub-resource load (script, image, fetch, WebSocket, frame) may go out; the engine's
// request interceptor blocks it otherwise. Local pages come through our scheme and are checked
// separately (localPageFile).
bool allowsResourceLoad(const WebURL& url, const WebPolicyState& state);

// The origin of the running PHP server: http, host exactly 127.0.0.1, an explicit port equal to it.
bool isServerOrigin(const WebURL& url, std::optional<int> serverPort);

// The PHP interpreter: the configured path (trimmed, "~" expanded, absolute, executable) or, when
// none is configured, the first executable `php` on PATH (absolute entries only), then /usr/bin/php
// and /usr/local/bin/php. None when nothing fits.
std::optional<std::filesystem::path> findPHPExecutable(std::string_view configuredPath,
                                                       const std::map<std::string, std::string>& environment);

// The port from the server's start-up line "Development Server (http://127.0.0.1:N) started".
std::optional<int> parsePHPServerPort(std::string_view output);

// http://127.0.0.1:PORT/relative/path, percent-encoded; none when the port is out of range or the
// file does not lie inside root.
std::optional<std::string> localServerURL(int port, const std::filesystem::path& file,
                                          const std::filesystem::path& root);

// The file's identity and version as text (inode:mtime:size); none when it cannot be read. Only
// compared for equality.
std::optional<std::string> sourceStamp(const std::filesystem::path& file);

// Whether `folder` may serve as the PHP server's project folder without the user choosing it. The
// server offers every file beneath its folder, so the home folder (or a folder above it) and a folder
// holding ".ssh" or ".gnupg" are refused; the user can still choose one of them.
bool isSafeDefaultPHPRoot(const std::filesystem::path& folder, const std::filesystem::path& home);

// The extensions of the Web mode.
bool isPHPFile(const std::filesystem::path& file);

// The server output kept for finding the port: the last 8192 characters.
inline constexpr std::size_t phpOutputLimit = 8192;

}  // namespace skerro

namespace skerro {

// The bytes of a regular file at `file`, which must lie beneath `root`, opened from root's
// descriptor with openat2(RESOLVE_BENEATH): "..", absolute links and links pointing out of root all
// fail, as do pipes, devices and files above `limit` bytes. Throws DuvaneError with the system's
// code (EXDEV for a way out, EINVAL for what is no regular file, EFBIG above the limit).
std::string readPageBeneath(const std::filesystem::path& root, const std::filesystem::path& file, std::int64_t limit);

}  // namespace skerro
