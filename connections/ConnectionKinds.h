#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "connections/ConnectionProfile.h"
#include "platform/Translatable.h"

namespace skerro {

class FileProvider;

// What a connection kind asks for a password. The keyring is read first; these say when the user is
// asked for one that is not there.
enum class PasswordPrompt {
    never,             // the desktop mounts the share and asks for the login itself
    whenUserGiven,     // without a user name the server is entered anonymously
    unlessKeyOrAgent,  // a named key or the SSH agent logs in without one
};

// The parts of the Connection Center's form a kind fills in; the rest are disabled.
struct ConnectionFormFields {
    bool authenticationModes = false;  // the authentication popup, and the modes' own rules
    bool keyFile = false;              // a private key file, in the modes that use one
    bool password = false;             // a password kept in the keyring
    bool sshTerminal = false;          // a login in a terminal
};

// One connection kind, written once: the profile store, the Connection Center, its form and the
// connect step read this row and never ask for the kind themselves. A kind is either opened by a
// provider of ours (`makeProvider`) or mounted by the desktop (`mountScheme`), never both.
struct ConnectionKindDescriptor {
    using Kind = ConnectionProfile::Kind;
    using ProviderMaker = std::shared_ptr<FileProvider> (*)(const ConnectionProfile& profile,
                                                            const std::optional<std::string>& password);

    Kind kind = Kind::sftp;
    std::string_view rawValue;     // stored in the profiles; never changes
    const char* title = "";        // English, the key of the string table
    const char* description = "";  // the security note the form shows, English
    int defaultPort = 0;
    ProviderMaker makeProvider = nullptr;  // null for a share the desktop mounts
    const char* mountScheme = nullptr;     // the scheme of the share's address; null for a provider of ours
    PasswordPrompt passwordPrompt = PasswordPrompt::never;
    ConnectionFormFields fields;
    bool confirmsPlainText = false;  // the password travels unencrypted: the user agrees before each connect and test
    bool checksSSHDestination = false;  // host and user must read as an ssh destination, never as an option
    bool checksKeyPermissions = false;  // a key others can read is shown with its repair before it is used
    const char* testSucceeded = translatable("Connection test successful.");  // English

    bool isMountedBySystem() const { return mountScheme != nullptr; }
    // Whether the keyring is read for the profile's password (not when the SSH agent logs in).
    bool readsKeyring(const ConnectionProfile& profile) const;
    // Whether the user is asked for a password that neither the form nor the keyring holds.
    bool asksPassword(const ConnectionProfile& profile) const;
    // The localized reasons a profile cannot connect as its kind's rules have it; none when it can. The
    // form checks the key as it saves; the connect step checks all three before it starts.
    std::optional<std::string> keyProblem(const ConnectionProfile& profile) const;  // a key mode without a key
    // A password mode without the password about to be used.
    std::optional<std::string> passwordProblem(const ConnectionProfile& profile,
                                               const std::optional<std::string>& password) const;
    // Server and user that do not form a destination of the kind.
    std::optional<std::string> destinationProblem(const ConnectionProfile& profile) const;
};

// Every kind's row, in the order of ConnectionProfile::Kind (the order the form offers them).
std::span<const ConnectionKindDescriptor> connectionKindDescriptors();
// The row of a kind; a kind without one throws DuvaneError::unsupported, it never falls back to another.
const ConnectionKindDescriptor& connectionKind(ConnectionProfile::Kind kind);

// What the form shows for a kind and an authentication mode.
struct ConnectionFormState {
    bool authenticationModes = false;
    bool keyFile = false;   // the key field and its Choose button
    bool password = false;  // the password field and its keyring box
    bool sshTerminal = false;
    int portPlaceholder = 0;
    friend bool operator==(const ConnectionFormState&, const ConnectionFormState&) = default;
};
ConnectionFormState connectionFormState(ConnectionProfile::Kind kind, ConnectionProfile::AuthenticationMode mode);

}  // namespace skerro
