#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/RawValue.h"

namespace skerro {

// Why an SSH connection failed, as far as the program can tell from ssh's own words.
class SSHConnectionFailure : public std::exception {
public:
    enum class Kind {
        keyPermissions,
        keyMissing,
        keyRejected,
        authentication,
        unknownHost,
        changedHost,
        timeout,
        unreachable,
        hostVerification,
    };

    explicit SSHConnectionFailure(Kind kind);
    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }  // the title, localized
    const char* what() const noexcept override { return description_.c_str(); }
    // The advice shown under the title in the failure alert.
    std::string advice() const;
    friend bool operator==(const SSHConnectionFailure& a, const SSHConnectionFailure& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
    std::string description_;
};

std::string rawValue(SSHConnectionFailure::Kind kind);
template <>
std::optional<SSHConnectionFailure::Kind> fromRawValue<SSHConnectionFailure::Kind>(std::string_view text);

// The check of a private key file before ssh gets it, and its repair to mode 0600. Only the
// permission bits are ever changed; the contents are never read.
namespace SSHKeyCheck {

struct Snapshot {
    std::string path;  // "~" expanded
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;  // mode & 07777
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

class Failure : public std::exception {
public:
    enum class Kind { missing, access, unsafeFile, changed, repairFailed };
    explicit Failure(Kind kind);
    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string description_;
};

// The key passed every check but group or others have a permission bit.
class Insecure : public std::exception {
public:
    explicit Insecure(Snapshot snapshot);
    const Snapshot& snapshot() const { return snapshot_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Snapshot snapshot_;
    std::string description_;
};

std::string expandTilde(const std::string& path);
// Regular file, owned by the effective user, one link, owner may read. Throws Failure.
Snapshot snapshot(const struct stat& status, const std::string& expandedPath);
// lstat of the expanded path (never following a link). Throws Failure (missing, access, unsafeFile).
Snapshot inspect(const std::string& path);
// Nothing for an empty path or a safe key; throws Failure or Insecure.
void verify(const std::string& path);
// Sets exactly the checked file to 0600, re-checking it by path, by descriptor and by path again.
// Throws Failure (changed, access, repairFailed, ...).
void repair(const Snapshot& snapshot);

}  // namespace SSHKeyCheck

// "rwx" with an en dash for every clear bit of the three bits at `shift`.
std::string permissionTriplet(std::uint32_t shift, std::uint32_t mode);

// The one rule for host and user names handed to ssh, sftp and curl: nothing that could be read as
// an option, another user, a path or a second word.
bool isValidSSHDestination(const std::string& host, const std::string& user);

// The failure kind ssh's error text names, or none.
std::optional<SSHConnectionFailure::Kind> classifySSHFailure(const std::string& text);

// The arguments of an interactive ssh session (after the program path).
std::vector<std::string> sshTerminalArguments(const std::string& host, const std::string& user, int port, int timeout,
                                              const std::string& keyFile,
                                              const std::optional<std::string>& authenticationMode);

}  // namespace skerro
