// The FTP provider's curl runs, listing, and the operations that change the server.
#include "connections/FTPFileProvider.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "connections/RemoteListing.h"
#include "connections/SSHConnection.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

constexpr int depthLimit = 64;

bool hasNewlineOrControl(std::string_view text) {
    if (containsControlCharacters(text)) return true;
    for (char32_t c : decodeUTF8(text))
        if (c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029)
            return true;
    return false;
}

int clampedTimeout(int timeout) { return std::clamp(timeout, 5, 600); }

std::string invalidDestinationMessage() { return localized("Invalid SSH server or user name."); }

std::string limitMessage() { return localized("Remote directory limit exceeded."); }

// Backslashes first, so the backslashes added before quotes are not doubled again.
std::string escapedForCurl(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else
            escaped += c;
    }
    return escaped;
}

// RFC 3986 path characters stay; everything else, "%" included, is percent-encoded.
std::string percentEncodedPath(const std::string& path) {
    static constexpr std::string_view kept = "-._~!$&'()*+,;=:@/";
    std::string encoded;
    for (unsigned char c : path) {
        if (std::isalnum(c) && c < 0x80) {
            encoded += static_cast<char>(c);
        } else if (kept.find(static_cast<char>(c)) != std::string_view::npos) {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

std::string parentPath(const std::filesystem::path& url) {
    std::string parent = url.parent_path().string();
    return parent.empty() ? "/" : parent;
}

std::string childPath(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

FTPFileProvider::TestSeams& FTPFileProvider::testSeams() {
    static TestSeams seams;
    return seams;
}

FTPFileProvider::FTPFileProvider(ConnectionProfile profile, std::optional<std::string> password)
    : profile_(std::move(profile)), password_(std::move(password)) {}

std::string FTPFileProvider::title() const {
    return std::string(profile_.kind == ConnectionProfile::Kind::ftps ? "ftps" : "ftp") + "://" +
           (profile_.user.empty() ? std::string() : profile_.user + "@") + profile_.host;
}

std::filesystem::path FTPFileProvider::rootURL() const { return remoteRootURL(profile_); }

std::string FTPFileProvider::displayPath(const std::filesystem::path& url) const { return title() + url.string(); }

std::optional<ServerConnectionProfile> FTPFileProvider::connectionProfile() const {
    return ServerConnectionProfile{profile_.id, rawValue(profile_.kind), profile_.host, profile_.user, profile_.port};
}

// ---- curl ------------------------------------------------------------------------------------------------------

std::string curlUserConfigLine(const std::string& user, const std::string& password) {
    if (user.find(':') != std::string::npos || hasNewlineOrControl(user) || hasNewlineOrControl(password))
        throw DuvaneError::general(localized("Invalid remote credentials."));
    return "user = \"" + escapedForCurl(user) + ":" + escapedForCurl(password) + "\"\n";
}

std::string FTPFileProvider::curlConfiguration() const {
    std::string user = profile_.user;
    std::string password = password_.value_or(std::string());
    if (user.empty()) {
        user = "anonymous";
        if (!password_) password = anonymousPassword;
    }
    std::string configuration = curlUserConfigLine(user, password);
    if (const auto& ca = testSeams().caCertificate) {
        if (hasNewlineOrControl(ca->string())) throw DuvaneError::invalidName(ca->string());
        configuration += "cacert = \"" + escapedForCurl(ca->string()) + "\"\n";
    }
    return configuration;
}

std::string FTPFileProvider::ftpURL(const std::string& path, bool isDirectory) const {
    if (path.empty() || path.front() != '/' || hasNewlineOrControl(path)) throw DuvaneError::invalidName(path);
    std::string host = profile_.host;
    if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos)
        throw DuvaneError::general(invalidDestinationMessage());
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    std::string url = "ftp://" + host + ":" + std::to_string(profile_.effectivePort()) + percentEncodedPath(path);
    if (isDirectory && url.back() != '/') url += "/";
    return url;
}

std::vector<std::string> FTPFileProvider::curlArguments(const std::vector<std::string>& operation,
                                                        bool isTransfer) const {
    const std::string timeout = std::to_string(clampedTimeout(profile_.timeout));
    std::vector<std::string> arguments{
        "-q", "-sS", "--globoff",         "--noproxy", "*",          "--proto",           "=ftp,ftps",
        "-K", "-",   "--connect-timeout", timeout,     "--ftp-pasv", "--ftp-skip-pasv-ip"};
    if (profile_.kind == ConnectionProfile::Kind::ftps) arguments.push_back("--ssl-reqd");
    if (isTransfer)
        arguments.insert(arguments.end(), {"--speed-limit", "1", "--speed-time", "60"});
    else
        arguments.insert(arguments.end(), {"--max-time", std::to_string(clampedTimeout(profile_.timeout) + 30)});
    // "--quote NOOP" puts a command before each transfer's EPSV. curl 7.88 (Debian 12's) waits a whole
    // second before connecting to the passive port when the EPSV or PASV answer is already in as it
    // finishes sending; after a command before it, that answer is read in the step that connects at once.
    arguments.insert(arguments.end(), {"--quote", "NOOP"});
    arguments.insert(arguments.end(), operation.begin(), operation.end());
    return arguments;
}

ProcessRunner::Output FTPFileProvider::runCurl(const std::vector<std::string>& operation, OperationControl* control,
                                               bool isTransfer) const {
    if (!isValidSSHDestination(profile_.host, "") || (profile_.port && (*profile_.port < 1 || *profile_.port > 65535)))
        throw DuvaneError::general(invalidDestinationMessage());
    const std::vector<std::string> arguments = curlArguments(operation, isTransfer);
    std::string configuration = curlConfiguration();
    if (testSeams().onRun) testSeams().onRun(arguments);
    ProcessRunner::Output output;
    try {
        output = ProcessRunner::run(curlProgram, arguments, std::nullopt, {}, configuration, std::nullopt, control);
    } catch (...) {
        std::fill(configuration.begin(), configuration.end(), '\0');
        throw;
    }
    std::fill(configuration.begin(), configuration.end(), '\0');
    if (output.status == 0) return output;
    const std::string message = output.stderrText();
    throw DuvaneError::network(
        message.empty() ? localizedFormat("Exit code %ld", {static_cast<std::int64_t>(output.status)}) : message);
}

void FTPFileProvider::runQuoteCommands(const std::vector<std::string>& commands, OperationControl* control) const {
    std::vector<std::string> operation;
    for (const std::string& command : commands) {
        if (hasNewlineOrControl(command)) throw DuvaneError::general(localized("Invalid remote command."));
        operation.insert(operation.end(), {"-Q", command});
    }
    operation.insert(operation.end(), {"-o", "/dev/null", ftpURL("/", true)});
    runCurl(operation, control, false);
}

// ---- Listing and changes ---------------------------------------------------------------------------------------

std::vector<FileItem> FTPFileProvider::listItems(const std::filesystem::path& folder, bool showHidden,
                                                 OperationControl* control) {
    const ProcessRunner::Output output = runCurl({ftpURL(folder.string(), true)}, control, false);
    std::vector<FileItem> items = parseFTPListing(output.stdout, folder, std::chrono::system_clock::now());
    if (!showHidden)
        items.erase(std::remove_if(items.begin(), items.end(), [](const FileItem& item) { return item.isHidden; }),
                    items.end());
    return items;
}

void FTPFileProvider::createFolder(const std::string& name, const std::filesystem::path& parent) {
    if (!isValidFileName(name)) throw DuvaneError::invalidName(name);
    runQuoteCommands({"MKD " + childPath(parent.string(), name)}, nullptr);
}

void FTPFileProvider::rename(const FileItem& item, const std::string& newName) {
    if (!isValidFileName(newName)) throw DuvaneError::invalidName(newName);
    if (newName == item.name) return;
    const std::string folder = parentPath(item.url);
    const std::string target = childPath(folder, newName);
    for (const FileItem& existing : listItems(folder, true, nullptr))
        if (existing.name == newName) throw DuvaneError::destinationExists(target);
    runQuoteCommands({"RNFR " + item.url.string(), "RNTO " + target}, nullptr);
}

void FTPFileProvider::collectDeleteCommands(const FileItem& item, int depth, OperationControl* control,
                                            std::vector<std::string>& commands) {
    if (control != nullptr) control->checkpoint();
    if (depth > depthLimit || commands.size() >= deleteCommandLimit) throw DuvaneError::unsupported(limitMessage());
    const std::string path = item.url.string();
    if (path.empty() || path.front() != '/' || hasNewlineOrControl(path)) throw DuvaneError::invalidName(path);
    if (!item.isDirectory || item.isSymlink) {
        commands.push_back("DELE " + path);
        return;
    }
    for (const FileItem& child : listItems(item.url, true, control))
        collectDeleteCommands(child, depth + 1, control, commands);
    commands.push_back("RMD " + path);
}

void FTPFileProvider::deleteItems(const std::vector<FileItem>& items, OperationControl* control) {
    std::vector<std::string> commands;
    for (const FileItem& item : items) collectDeleteCommands(item, 0, control, commands);
    for (std::size_t start = 0; start < commands.size(); start += deleteRunLimit) {
        if (control != nullptr) control->checkpoint();
        const std::size_t end = std::min(commands.size(), start + deleteRunLimit);
        runQuoteCommands(std::vector<std::string>(commands.begin() + static_cast<std::ptrdiff_t>(start),
                                                  commands.begin() + static_cast<std::ptrdiff_t>(end)),
                         control);
    }
}

}  // namespace skerro
