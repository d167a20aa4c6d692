// The FTP provider's curl runs, listing, and the operations that change the server.
#include "connections/FTPFileProvider.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "connections/FTPSession.h"
#include "connections/RemoteListing.h"
#include "connections/SSHConnection.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/UntrustedText.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

// Bounds the recursion of a delete: an item at depth 64 is still accepted, one at depth 65 throws.
constexpr int ftpDepthLimit = 64;

// Keeps the seconds from 5 to 600: 2 becomes 5, 20 stays, 3600 becomes 600.
int clampedTimeout(int timeout) { return std::clamp(timeout, 5, 600); }

std::string invalidDestinationMessage() { return localized("Invalid SSH server or user name."); }

std::string limitMessage() { return localized("Remote directory limit exceeded."); }

// Backslashes first, so the backslashes added before quotes are not doubled again.
std::string escapedForCurl(const std::string& text) {
    std::string escaped;
    // Each input character is looked at once, so an added backslash is not escaped again: a"b
    // becomes a\"b, and a\b becomes a\\b.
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
        // std::isalnum depends on the locale and may accept bytes above 127; the second test makes
        // sure the bytes of a UTF-8 sequence are encoded. "/" is among the kept characters, so
        // folders stay separate: "/a b%" becomes "/a%20b%25".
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

// The parent of "/a" is "/"; a bare name has an empty parent, which counts as the root too.
std::string ftpParentPath(const std::filesystem::path& url) {
    std::string parent = url.parent_path().string();
    return parent.empty() ? "/" : parent;
}

// Avoids a doubled slash: "/" and "a" give "/a", while "/x" and "a" give "/x/a".
std::string ftpChildPath(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A profile without a port passes, since the kind's default is used then; 0 and 70000 are refused.
// The user name is not part of this check.
void checkDestination(const ConnectionProfile& profile) {
    if (!isValidSSHDestination(profile.host, "") || (profile.port && (*profile.port < 1 || *profile.port > 65535)))
        throw DuvaneError::general(invalidDestinationMessage());
}

// Clears the whole buffer, so no copy of a secret stays behind in it.
void wipe(std::string& secret) {
    // Growing to the full capacity first lets the fill reach bytes left over from longer earlier
    // contents. Staying within the capacity does not reallocate, which would leave the old buffer
    // uncleared.
    secret.resize(secret.capacity());
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// The exit codes of the curl tool are libcurl's CURLcode values.
class CurlExitCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "curl"; }
    std::string message(int value) const override { return curl_easy_strerror(static_cast<CURLcode>(value)); }
};

// Our own words for curl's failures: its text has hard line breaks and the URL in it.
std::string curlFailureMessage(int status) {
    switch (status) {
        case CURLE_COULDNT_RESOLVE_HOST: return localized("The server's name could not be found.");
        case CURLE_COULDNT_CONNECT: return localized("The server could not be reached.");
        case CURLE_OPERATION_TIMEDOUT: return localized("The server did not answer in time.");
        case CURLE_LOGIN_DENIED: return localized("The server refused the user name or password.");
        case CURLE_REMOTE_ACCESS_DENIED: return localized("The server denied access.");
        case CURLE_REMOTE_FILE_NOT_FOUND: return localized("The server could not find or open the item.");
        case CURLE_FTP_COULDNT_RETR_FILE: return localized("The server could not send the file.");
        case CURLE_UPLOAD_FAILED: return localized("The server refused the upload.");
        case CURLE_QUOTE_ERROR: return localized("The server refused the command.");
        case CURLE_WRITE_ERROR:
        case CURLE_READ_ERROR: return localized("A local file could not be read or written.");
        case CURLE_USE_SSL_FAILED: return localized("The server does not offer a secure (TLS) connection.");
        case CURLE_SSL_CONNECT_ERROR: return localized("The secure (TLS) connection could not be established.");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE: return localized("The server's certificate is not trusted.");
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return localized("The connection to the server was lost.");
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_FTP_WEIRD_PASS_REPLY:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
        case CURLE_FTP_CANT_GET_HOST:
        case CURLE_FTP_COULDNT_SET_TYPE:
        case CURLE_FTP_PORT_FAILED:
        case CURLE_FTP_COULDNT_USE_REST:
        case CURLE_FTP_ACCEPT_FAILED: return localized("The server sent an answer that could not be understood.");
        default: break;
    }
    // Codes without a sentence of their own keep their number in the message.
    return localizedFormat("The FTP server transfer failed (curl error %ld).", {static_cast<std::int64_t>(status)});
}

}  // namespace

const std::error_category& curlExitCategory() {
    // Error categories compare by address, so a single instance has to serve all codes; listItems
    // depends on this when it compares an error's code.
    static const CurlExitCategory category;
    return category;
}

// Keeps curl's number beside the localized sentence, so callers can tell failures apart without
// comparing translated text.
DuvaneError curlFailure(int status) {
    return DuvaneError::network(curlFailureMessage(status)).withCode(std::error_code(status, curlExitCategory()));
}

FTPFileProvider::TestSeams& FTPFileProvider::testSeams() {
    static TestSeams seams;
    return seams;
}

// ---- Kept logins ----------------------------------------------------------------------------------------------

// The logins kept between calls while the connections are held; at most a few, for calls that overlap.
struct FTPFileProvider::KeptSessions {
    static constexpr std::size_t idleLimit = 4;
    std::mutex lock;
    // Tokens from holdConnections that are still alive. It and the idle list are accessed under
    // the lock while calls may overlap.
    int holds = 0;
    std::vector<std::unique_ptr<FTPSession>> idle;

    // Covers logins still idle when the last owner goes, which may be the provider or an
    // outstanding token.
    ~KeptSessions() { endInBackground(std::move(idle)); }

    void release() {
        std::vector<std::unique_ptr<FTPSession>> ending;
        {
            std::lock_guard guard(lock);
            if (--holds > 0) return;
            // The list is emptied under the lock but ended after it is released, so other calls
            // need not wait for that work.
            ending.swap(idle);
        }
        endInBackground(std::move(ending));
    }

    // The QUIT waits for the server (bounded, see FTPSession), so never on the caller's thread, which
    // may be the user interface's.
    static void endInBackground(std::vector<std::unique_ptr<FTPSession>> sessions) {
        if (sessions.empty()) return;
        // The shared pointer makes the lambda copyable, which a captured vector of unique_ptr
        // would not be. Clearing the vector inside the block destroys the sessions on the queue,
        // whichever thread later drops the last copy of the lambda.
        auto ending = std::make_shared<std::vector<std::unique_ptr<FTPSession>>>(std::move(sessions));
        Dispatch::global(QualityOfService::utility).async([ending] { ending->clear(); });
    }
};

FTPFileProvider::FTPFileProvider(ConnectionProfile profile, std::optional<std::string> password)
    : profile_(std::move(profile)), password_(std::move(password)), kept_(std::make_shared<KeptSessions>()) {}

FTPFileProvider::~FTPFileProvider() = default;

std::shared_ptr<void> FTPFileProvider::holdConnections() {
    {
        std::lock_guard guard(kept_->lock);
        ++kept_->holds;
    }
    // The token's value is just the address of the shared state; its work is in the deleter, which
    // gives up the hold when the last copy goes. The captured kept_ keeps that state alive even if
    // the provider is destroyed first.
    return std::shared_ptr<void>(static_cast<void*>(kept_.get()), [kept = kept_](void*) { kept->release(); });
}

// Ends the idle logins but leaves the hold count alone. A session in use at this moment is
// unaffected and may become idle again when it is returned during a hold.
void FTPFileProvider::close() {
    std::vector<std::unique_ptr<FTPSession>> ending;
    {
        std::lock_guard guard(kept_->lock);
        ending.swap(kept_->idle);
    }
    KeptSessions::endInBackground(std::move(ending));
}

// Hands out the most recently returned login if there is one, otherwise opens a new one. The lock
// covers just the look at the idle list, so a slow connection does not block other calls. The
// caller owns the session and gives it back through returnSession.
std::unique_ptr<FTPSession> FTPFileProvider::takeSession() const {
    {
        std::lock_guard guard(kept_->lock);
        if (!kept_->idle.empty()) {
            std::unique_ptr<FTPSession> session = std::move(kept_->idle.back());
            kept_->idle.pop_back();
            return session;
        }
    }
    checkDestination(profile_);
    FTPSession::Settings settings;
    settings.user = profile_.user;
    settings.password = password_.value_or(std::string());
    // An empty user means an anonymous login, but a password that was given is still used.
    // curlConfiguration makes the same choice, so sessions and curl runs log in alike.
    if (settings.user.empty()) {
        settings.user = "anonymous";
        if (!password_) settings.password = anonymousPassword;
    }
    // The line is built just for the exception it may throw and is not used further; wiping it
    // clears the copy of the password inside.
    std::string checked = curlUserConfigLine(settings.user, settings.password);  // refuses what curl could misread
    wipe(checked);
    settings.caCertificate = testSeams().caCertificate;
    settings.requireTLS = profile_.kind == ConnectionProfile::Kind::ftps;
    settings.timeout = profile_.timeout;
    // Moving from a string can leave its characters behind, notably for short text stored inside
    // the object, so the local password is wiped on success and on failure alike.
    try {
        auto session = std::make_unique<FTPSession>(std::move(settings));
        wipe(settings.password);
        return session;
    } catch (...) {
        wipe(settings.password);
        throw;
    }
}

void FTPFileProvider::returnSession(std::unique_ptr<FTPSession> session) const {
    if (!session) return;
    {
        std::lock_guard guard(kept_->lock);
        // Without a hold the login is ended at once. During a hold up to four stay idle, so a
        // fifth one returned while four are waiting is ended.
        if (kept_->holds > 0 && kept_->idle.size() < KeptSessions::idleLimit) {
            kept_->idle.push_back(std::move(session));
            return;
        }
    }
    std::vector<std::unique_ptr<FTPSession>> ending;
    ending.push_back(std::move(session));
    KeptSessions::endInBackground(std::move(ending));
}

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
    // curl splits this option at the first colon, so one in the user name would move the rest into
    // the password; a password may contain colons. A line break would end the option and let the
    // remaining text be read as another one.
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
    // The path goes into the same quoted configuration syntax as the login, so it needs the same
    // escaping and the same refusal of line breaks.
    if (const auto& ca = testSeams().caCertificate) {
        if (hasNewlineOrControl(ca->string())) throw DuvaneError::invalidName(ca->string());
        configuration += "cacert = \"" + escapedForCurl(ca->string()) + "\"\n";
    }
    return configuration;
}

std::string FTPFileProvider::ftpURL(const std::string& path, bool isDirectory) const {
    if (path.empty() || path.front() != '/' || hasNewlineOrControl(path)) throw DuvaneError::invalidName(path);
    std::string host = profile_.host;
    // Any of these characters would change which part of the URL is the host: with "a@b", curl
    // would take "a" as the user and connect to "b".
    if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos)
        throw DuvaneError::general(invalidDestinationMessage());
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    std::string url = "ftp://" + host + ":" + std::to_string(profile_.effectivePort()) + percentEncodedPath(path);
    // The final slash makes curl list the folder; without it curl would try to retrieve a file of
    // that name.
    if (isDirectory && url.back() != '/') url += "/";
    return url;
}

std::vector<std::string> FTPFileProvider::curlArguments(const std::vector<std::string>& operation,
                                                        bool isTransfer) const {
    const std::string timeout = std::to_string(clampedTimeout(profile_.timeout));
    // "-q" has to come first for curl to skip the user's own configuration file. "-K -" reads the
    // login from standard input, which keeps the password out of the process arguments.
    // "--globoff" stops brackets and braces in the URL from being expanded as patterns.
    std::vector<std::string> arguments{
        "-q", "-sS", "--globoff",         "--noproxy", "*",          "--proto",           "=ftp,ftps",
        "-K", "-",   "--connect-timeout", timeout,     "--ftp-pasv", "--ftp-skip-pasv-ip"};
    // The URL keeps the "ftp" scheme for this kind as well; this option asks for TLS on that
    // connection and makes curl fail when the server does not provide it.
    if (profile_.kind == ConnectionProfile::Kind::ftps) arguments.push_back("--ssl-reqd");
    // A transfer may take as long as data keeps moving: it is given up when the speed stays below
    // 1 byte per second for 60 seconds. Other runs get a total limit instead, 50 seconds for a
    // timeout of 20.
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

// Checks the destination, then starts one curl process, feeding it the login as standard input. A
// nonzero exit status becomes a DuvaneError carrying that status; success returns the output.
ProcessRunner::Output FTPFileProvider::runCurl(const std::vector<std::string>& operation, OperationControl* control,
                                               bool isTransfer) const {
    checkDestination(profile_);
    const std::vector<std::string> arguments = curlArguments(operation, isTransfer);
    std::string configuration = curlConfiguration();
    // The hook sees the arguments alone; the configuration with the password is not passed to it.
    if (testSeams().onRun) testSeams().onRun(arguments);
    ProcessRunner::Output output;
    // The configuration holds the password, so it is overwritten whether the run returns or
    // throws.
    try {
        output = ProcessRunner::run(curlProgram, arguments, std::nullopt, {}, configuration, std::nullopt, control);
    } catch (...) {
        std::fill(configuration.begin(), configuration.end(), '\0');
        throw;
    }
    std::fill(configuration.begin(), configuration.end(), '\0');
    if (output.status == 0) return output;
    throw curlFailure(output.status);
}

// Sends the commands in order over one connection, before a listing of the root that is thrown
// away; that listing is there because curl needs a URL to work on. When the server refuses a
// command, curl stops there: later ones are not sent, and earlier ones stay done.
void FTPFileProvider::runQuoteCommands(const std::vector<std::string>& commands, OperationControl* control) const {
    std::vector<std::string> operation;
    for (const std::string& command : commands) {
        // A line break would end the FTP command and send what follows it as a second one.
        if (hasNewlineOrControl(command)) throw DuvaneError::general(localized("Invalid remote command."));
        operation.insert(operation.end(), {"-Q", command});
    }
    operation.insert(operation.end(), {"-o", "/dev/null", ftpURL("/", true)});
    runCurl(operation, control, false);
}

// ---- Listing and changes ---------------------------------------------------------------------------------------

std::vector<FileItem> FTPFileProvider::listItems(const std::filesystem::path& folder, bool showHidden,
                                                 OperationControl* control) {
    const std::string url = ftpURL(folder.string(), true);
    // MLSD's facts cannot be mistaken for a name; a server without it refuses the command, and
    // LIST serves from then on.
    std::optional<std::string> machine;
    if (machineListing_->load() != MachineListing::refused) {
        try {
            // "--request" replaces the LIST command curl would otherwise send for a folder URL.
            machine = runCurl({"--request", "MLSD", url}, control, false).stdout;
            machineListing_->store(MachineListing::offered);
        } catch (const DuvaneError& error) {
            // This code is what curl reports when the listing command is refused. Other failures,
            // such as a lost connection, are rethrown so they are not remembered as a missing
            // MLSD. Once MLSD has worked, the same code concerns this folder and is rethrown as
            // well.
            if (error.code() != std::error_code(CURLE_FTP_COULDNT_RETR_FILE, curlExitCategory()) ||
                machineListing_->load() == MachineListing::offered)
                throw;
            machineListing_->store(MachineListing::refused);
        }
    }
    std::optional<std::string> listing;
    if (!machine) listing = runCurl({url}, control, false).stdout;
    // Fetches the bare names in a separate run, for checkedListing to compare with the parsed
    // listing.
    const ProcessRunner::Output names = runCurl({"--list-only", url}, control, false);
    std::vector<FileItem> items;
    if (machine) {
        // Some servers give MLSD in another order than NLST; their long listing decides then.
        try {
            items = checkedListing(*machine, names.stdout, folder, true);
        } catch (const DuvaneError& error) {
            // A general error leads to the long listing; any other kind goes to the caller.
            // Filling listing here makes the step below parse it and replace the items.
            if (error.kind() != DuvaneError::Kind::general) throw;
            listing = runCurl({url}, control, false).stdout;
        }
    }
    if (listing) items = checkedListing(*listing, names.stdout, folder, false);
    // Hidden items are dropped after the check, because the list of names may contain them too.
    if (!showHidden)
        items.erase(std::remove_if(items.begin(), items.end(), [](const FileItem& item) { return item.isHidden; }),
                    items.end());
    return items;
}

std::vector<FileItem> FTPFileProvider::checkedListing(const std::string& listing, const std::string& names,
                                                      const std::filesystem::path& folder, bool machine) {
    // LIST lines often give a recent date without its year, so that parser is given the current
    // time; MLSD carries full timestamps and needs none.
    return checkedFTPListing(machine ? parseFTPMachineListing(listing, folder)
                                     : parseFTPListing(listing, folder, std::chrono::system_clock::now()),
                             names);
}

void FTPFileProvider::createFolder(const std::string& name, const std::filesystem::path& parent) {
    if (!isValidFileName(name)) throw DuvaneError::invalidName(name);
    runQuoteCommands({"MKD " + ftpChildPath(parent.string(), name)}, nullptr);
}

void FTPFileProvider::rename(const FileItem& item, const std::string& newName) {
    if (!isValidFileName(newName)) throw DuvaneError::invalidName(newName);
    // Has to come before the search below, which would otherwise find the item itself and report
    // that the destination exists.
    if (newName == item.name) return;
    const std::string folder = ftpParentPath(item.url);
    const std::string target = ftpChildPath(folder, newName);
    // Hidden items are included so that a hidden file with the new name is found too. The search
    // is made first because a server may replace an existing target on RNTO.
    for (const FileItem& existing : listItems(folder, true, nullptr))
        if (existing.name == newName) throw DuvaneError::destinationExists(target);
    // RNTO refers to the RNFR just before it on the same connection, so both go in one run.
    runQuoteCommands({"RNFR " + item.url.string(), "RNTO " + target}, nullptr);
}

// Adds the commands for an item and everything below it, children before their folder, because a
// server normally refuses RMD on a folder that is not empty. For "/a" holding "b.txt" the result
// is "DELE /a/b.txt", then "RMD /a". Nothing is deleted here; the walk just lists folders.
void FTPFileProvider::collectDeleteCommands(const FileItem& item, int depth, OperationControl* control,
                                            std::vector<std::string>& commands) {
    if (control != nullptr) control->checkpoint();
    if (depth > ftpDepthLimit || commands.size() >= deleteCommandLimit) throw DuvaneError::unsupported(limitMessage());
    const std::string path = item.url.string();
    if (path.empty() || path.front() != '/' || hasNewlineOrControl(path)) throw DuvaneError::invalidName(path);
    // A link to a folder is removed as a link; following it would delete the contents of its
    // target.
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
    // All commands are collected before the first one is sent, so a limit, a bad path or a failed
    // listing throws while the server is still unchanged.
    for (const FileItem& item : items) collectDeleteCommands(item, 0, control, commands);
    // Splits the commands into runs without changing their order, so a folder's RMD still follows
    // its contents when they fall into different runs. With a limit of 100, 250 commands would go
    // as 100, 100 and 50. A failure or cancellation between runs leaves the earlier deletions
    // done.
    for (std::size_t start = 0; start < commands.size(); start += deleteRunLimit) {
        if (control != nullptr) control->checkpoint();
        const std::size_t end = std::min(commands.size(), start + deleteRunLimit);
        runQuoteCommands(std::vector<std::string>(commands.begin() + static_cast<std::ptrdiff_t>(start),
                                                  commands.begin() + static_cast<std::ptrdiff_t>(end)),
                         control);
    }
}

}  // namespace skerro
