#include "connections/SSHConnection.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"

namespace skerro {

namespace {

struct FailureRow {
    SSHConnectionFailure::Kind kind;
    const char* raw;
    const char* title;
};

constexpr FailureRow failureRows[] = {
    {SSHConnectionFailure::Kind::keyPermissions, "keyPermissions", "Unsafe SSH key permissions."},
    {SSHConnectionFailure::Kind::keyMissing, "keyMissing", translatable("SSH key file not found.")},
    {SSHConnectionFailure::Kind::keyRejected, "keyRejected", translatable("SSH key authentication was rejected.")},
    {SSHConnectionFailure::Kind::authentication, "authentication", translatable("Authentication failed.")},
    {SSHConnectionFailure::Kind::unknownHost, "unknownHost", translatable("Unknown server identity.")},
    {SSHConnectionFailure::Kind::changedHost, "changedHost", translatable("Server identity has changed.")},
    {SSHConnectionFailure::Kind::timeout, "timeout", translatable("Connection timed out.")},
    {SSHConnectionFailure::Kind::unreachable, "unreachable", translatable("Server connection unavailable.")},
    {SSHConnectionFailure::Kind::hostVerification, "hostVerification",
     translatable("Server identity could not be verified.")},
};

const FailureRow& failureRow(SSHConnectionFailure::Kind kind) { return failureRows[static_cast<int>(kind)]; }

const char* keyFailureMessage(SSHKeyCheck::Failure::Kind kind) {
    switch (kind) {
        case SSHKeyCheck::Failure::Kind::missing: return translatable("SSH key file not found.");
        case SSHKeyCheck::Failure::Kind::access:
            return translatable("The SSH key cannot be accessed by the current user.");
        case SSHKeyCheck::Failure::Kind::unsafeFile:
            return translatable("Choose a regular SSH key owned by you, not a symbolic or hard link.");
        case SSHKeyCheck::Failure::Kind::changed:
            return translatable("The SSH key changed since the permission check. Select it again.");
        case SSHKeyCheck::Failure::Kind::repairFailed:
            return translatable("The SSH key permissions could not be repaired or verified.");
    }
    return "";
}

bool hasWhitespaceOrControl(const std::string& text) {
    for (char32_t c : decodeUTF8(text)) {
        if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0xA0 ||
            c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
            c == 0x3000 || isControlOrFormatCharacter(c))
            return true;
    }
    return false;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

SSHConnectionFailure::SSHConnectionFailure(Kind kind) : kind_(kind), description_(localized(failureRow(kind).title)) {}

std::string SSHConnectionFailure::advice() const {
    switch (kind_) {
        case Kind::keyPermissions:
        case Kind::keyMissing:
        case Kind::keyRejected:
            return localized(
                "Check the selected key, its permissions, and the server's authorized keys. Then try again.");
        case Kind::authentication:
            return localized("Check your authentication method and credentials, then try again.");
        case Kind::unknownHost:
        case Kind::changedHost:
        case Kind::hostVerification:
            return localized(
                "Verify the server fingerprint independently. For a new server, use Terminal to establish trust. Never "
                "accept a changed host key without investigation.");
        case Kind::timeout:
        case Kind::unreachable: return localized("Check the server address, port and network, then try again.");
    }
    return {};
}

std::string rawValue(SSHConnectionFailure::Kind kind) { return failureRow(kind).raw; }

template <>
std::optional<SSHConnectionFailure::Kind> fromRawValue<SSHConnectionFailure::Kind>(std::string_view text) {
    for (const FailureRow& row : failureRows)
        if (text == row.raw) return row.kind;
    return std::nullopt;
}

namespace SSHKeyCheck {

Failure::Failure(Kind kind) : kind_(kind), description_(localized(keyFailureMessage(kind))) {}

Insecure::Insecure(Snapshot snapshot)
    : snapshot_(std::move(snapshot)), description_(localized("Unsafe SSH key permissions.")) {}

std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    const std::size_t slash = path.find('/');
    const std::string name = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home;
    if (name.empty()) {
        if (const char* variable = std::getenv("HOME")) home = variable;
    } else if (const passwd* entry = getpwnam(name.c_str())) {
        home = entry->pw_dir;
    }
    if (home.empty()) return path;
    return slash == std::string::npos ? home : home + path.substr(slash);
}

Snapshot snapshot(const struct stat& status, const std::string& expandedPath) {
    if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || status.st_nlink != 1)
        throw Failure(Failure::Kind::unsafeFile);
    if ((status.st_mode & 0400) == 0) throw Failure(Failure::Kind::access);
    return {expandedPath, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint32_t>(status.st_mode & 07777)};
}

Snapshot inspect(const std::string& path) {
    const std::string expanded = expandTilde(path);
    struct stat status {};
    if (lstat(expanded.c_str(), &status) != 0)
        throw Failure(errno == ENOENT ? Failure::Kind::missing : Failure::Kind::access);
    return snapshot(status, expanded);
}

void verify(const std::string& path) {
    if (path.empty()) return;
    Snapshot checked = inspect(path);
    if ((checked.mode & 077) != 0) throw Insecure(std::move(checked));
}

void repair(const Snapshot& checked) {
    if ((checked.mode & 077) == 0) throw Failure(Failure::Kind::changed);
    if (inspect(checked.path) != checked) throw Failure(Failure::Kind::changed);
    const int fd = open(checked.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw Failure(Failure::Kind::access);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat status {};
    if (fstat(fd, &status) != 0) throw Failure(Failure::Kind::changed);
    const Snapshot opened = snapshot(status, checked.path);
    if (opened.device != checked.device || opened.inode != checked.inode || opened.mode != checked.mode)
        throw Failure(Failure::Kind::changed);
    if (fchmod(fd, 0600) != 0 || fstat(fd, &status) != 0) throw Failure(Failure::Kind::repairFailed);
    const Snapshot after = snapshot(status, checked.path);
    if (after.mode != 0600 || after.device != checked.device || after.inode != checked.inode)
        throw Failure(Failure::Kind::repairFailed);
    const Snapshot final = inspect(checked.path);
    if (final.device != checked.device || final.inode != checked.inode || final.mode != 0600)
        throw Failure(Failure::Kind::repairFailed);
}

}  // namespace SSHKeyCheck

std::string permissionTriplet(std::uint32_t shift, std::uint32_t mode) {
    const std::uint32_t value = shift > 31 ? 0 : mode >> shift;
    const char* dash = "\u2013";
    std::string text;
    text += (value & 4) ? "r" : dash;
    text += (value & 2) ? "w" : dash;
    text += (value & 1) ? "x" : dash;
    return text;
}

bool isValidSSHDestination(const std::string& host, const std::string& user) {
    if (host.empty() || host.front() == '-') return false;
    for (unsigned char c : host) {
        if (c > 127) return false;
        if (!(std::isalnum(c) || std::string_view("._-:[]%").find(static_cast<char>(c)) != std::string_view::npos))
            return false;
    }
    if (hasWhitespaceOrControl(host)) return false;
    if (!user.empty() && user.front() == '-') return false;
    if (user.find_first_of("@/:") != std::string::npos) return false;
    return !hasWhitespaceOrControl(user);
}

std::optional<SSHConnectionFailure::Kind> classifySSHFailure(const std::string& text) {
    using K = SSHConnectionFailure::Kind;
    const std::string t = lowercased(text);
    if (contains(t, "unprotected private key") || contains(t, "bad permissions")) return K::keyPermissions;
    if (contains(t, "remote host identification has changed") || contains(t, "host key has changed"))
        return K::changedHost;
    if (contains(t, "no ed25519 host key is known") || (contains(t, "host key is known for") && contains(t, "no ")) ||
        contains(t, "no host key is known") || contains(t, "authenticity of host"))
        return K::unknownHost;
    if (contains(t, "host key verification failed")) return K::hostVerification;
    if (contains(t, "identity file") && contains(t, "no such file")) return K::keyMissing;
    if (contains(t, "permission denied (publickey")) return K::keyRejected;
    if (contains(t, "permission denied") && (contains(t, "password") || contains(t, "keyboard-interactive")))
        return K::authentication;
    if (contains(t, "timed out") || contains(t, "timeout")) return K::timeout;
    for (const char* phrase : {"connection refused", "no route to host", "could not resolve hostname",
                               "network is unreachable", "connection closed", "connection reset"})
        if (contains(t, phrase)) return K::unreachable;
    return std::nullopt;
}

std::vector<std::string> sshTerminalArguments(const std::string& host, const std::string& user, int port, int timeout,
                                              const std::string& keyFile,
                                              const std::optional<std::string>& authenticationMode) {
    std::vector<std::string> arguments{"-p", std::to_string(port),
                                       "-o", "ConnectTimeout=" + std::to_string(timeout),
                                       "-o", "StrictHostKeyChecking=ask"};
    if (!keyFile.empty()) {
        arguments.insert(arguments.end(), {"-i", SSHKeyCheck::expandTilde(keyFile), "-o", "IdentitiesOnly=yes"});
    }
    if (authenticationMode == "secret") {
        arguments.insert(arguments.end(), {"-o", "PreferredAuthentications=password,keyboard-interactive", "-o",
                                           "PubkeyAuthentication=no"});
    } else if (authenticationMode == "agent" || authenticationMode == "key") {
        arguments.insert(arguments.end(), {"-o", "PreferredAuthentications=publickey"});
    }
    if (!user.empty()) arguments.insert(arguments.end(), {"-l", user});
    arguments.insert(arguments.end(), {"--", host});
    return arguments;
}

}  // namespace skerro
