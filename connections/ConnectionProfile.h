#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/RawValue.h"
#include "platform/Uuid.h"

namespace skerro {

// A saved server connection. The password is never part of it: it lives in the Secret Service
// under the profile's id (ConnectionKeychain.h).
struct ConnectionProfile {
    // Everything about a kind (stored name, title, port, provider or mount, password, checks, form) is its
    // row in connections/ConnectionKinds.cpp; a kind added here does not build until it has one.
    enum class Kind { sftp, ftp, ftps, smb, afp, webdav };
    enum class AuthenticationMode { automatic, key, secret, agent };

    std::optional<AuthenticationMode> authenticationMode;
    Uuid id = Uuid::random();
    std::string name;
    Kind kind = Kind::sftp;
    std::string host;
    std::optional<int> port;
    std::string user;
    std::string remotePath;  // empty: "/"
    std::string keyFile;
    int timeout = 20;  // seconds, as entered; the providers clamp it

    // Read from the kind's row; both throw DuvaneError::unsupported for a kind without one.
    static int defaultPort(Kind kind);
    // Shares the desktop mounts (SMB, AFP, WebDAV); no provider of ours opens them.
    static bool isMountedBySystem(Kind kind);

    int effectivePort() const { return port.value_or(defaultPort(kind)); }
    // The share address of a mounted kind ("smb://user@host:port/path"); none for the others or
    // when the parts do not form an address. Never holds a password.
    std::optional<std::string> mountURL() const;

    friend bool operator==(const ConnectionProfile&, const ConnectionProfile&) = default;
};

std::string rawValue(ConnectionProfile::Kind kind);
std::string rawValue(ConnectionProfile::AuthenticationMode mode);
template <>
std::optional<ConnectionProfile::Kind> fromRawValue<ConnectionProfile::Kind>(std::string_view text);
template <>
std::optional<ConnectionProfile::AuthenticationMode> fromRawValue<ConnectionProfile::AuthenticationMode>(
    std::string_view text);
const std::vector<ConnectionProfile::Kind>& allConnectionKinds();
const std::vector<ConnectionProfile::AuthenticationMode>& allAuthenticationModes();

// The root of a remote provider: the profile's remote path, "/" when it is empty.
std::string remoteRootURL(const ConnectionProfile& profile);

// JSON: the field names as keys; "authenticationMode" and "port" left out when absent (and read as
// absent when missing or null); the rest required; unknown raw values and missing keys throw
// nlohmann::json::exception; unknown keys are ignored.
void to_json(nlohmann::json& json, const ConnectionProfile& profile);
void from_json(const nlohmann::json& json, ConnectionProfile& profile);

}  // namespace skerro
