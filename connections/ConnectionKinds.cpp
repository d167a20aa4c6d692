/*
 * Holds one table row per connection kind and answers questions about a profile from that row.
 * Lookups go straight from the enum value to the row at the same position, which a compile-time
 * check over the whole table makes valid. The problem checks combine the row's flags with the
 * profile's mode, key, user and host, and return a localized reason or none. The form state is
 * derived from the same row, so the form and the connect rules share one source.
 */
#include "connections/ConnectionKinds.h"

#include <iterator>

#include "connections/FTPFileProvider.h"
#include "connections/SFTPFileProvider.h"
#include "connections/SSHConnection.h"
#include "core/DuvaneError.h"
#include "platform/Localizer.h"
#include "platform/Translatable.h"

namespace skerro {

namespace {

// A plain function with the ProviderMaker signature, so that a table row can hold its address.
std::shared_ptr<FileProvider> makeSFTPProvider(const ConnectionProfile& profile,
                                               const std::optional<std::string>& password) {
    return SFTPFileProvider::make(profile, password);
}

// Serves both the FTP and the FTPS rows; the profile handed on is what tells the two apart.
std::shared_ptr<FileProvider> makeFTPProvider(const ConnectionProfile& profile,
                                              const std::optional<std::string>& password) {
    return std::make_shared<FTPFileProvider>(profile, password);
}

constexpr const char* desktopMountNote = translatable(
    "Mounted by the desktop (GVfs; the login is asked here, and the keyring keeps the password when you ask). "
    "The share then appears among the mounted volumes.");

constexpr ConnectionFormFields sshFormFields{
    .authenticationModes = true, .keyFile = true, .password = true, .sshTerminal = true};
// With no authentication modes here, the mode stored in a profile does not affect the form state
// or the keyring rule of the kinds that use this set.
constexpr ConnectionFormFields passwordFormFields{.password = true};

// In the order of the enum, which is the order the form offers them in.
constexpr ConnectionKindDescriptor connectionKindRows[] = {
    {.kind = ConnectionProfile::Kind::sftp,
     .rawValue = "sftp",
     .title = translatable("SFTP"),
     .description =
         translatable("Encrypted SSH transport. Known host keys are required; new servers must be verified first."),
     .defaultPort = 22,
     .makeProvider = makeSFTPProvider,
     .passwordPrompt = PasswordPrompt::unlessKeyOrAgent,
     .fields = sshFormFields,
     .checksSSHDestination = true,
     .checksKeyPermissions = true,
     .testSucceeded = translatable("Connection test successful. The starting directory was read successfully.")},
    {.kind = ConnectionProfile::Kind::ftp,
     .rawValue = "ftp",
     .title = translatable("FTP"),
     .description = translatable("Plain FTP transmits passwords unencrypted. Prefer FTPS or SFTP."),
     .defaultPort = 21,
     .makeProvider = makeFTPProvider,
     .passwordPrompt = PasswordPrompt::whenUserGiven,
     .fields = passwordFormFields,
     .confirmsPlainText = true},
    {.kind = ConnectionProfile::Kind::ftps,
     .rawValue = "ftps",
     .title = translatable("FTPS (TLS)"),
     .description = translatable("FTP with explicit TLS (AUTH TLS). The server certificate is verified."),
     .defaultPort = 21,
     .makeProvider = makeFTPProvider,
     .passwordPrompt = PasswordPrompt::unlessKeyOrAgent,
     .fields = passwordFormFields},
    {.kind = ConnectionProfile::Kind::smb,
     .rawValue = "smb",
     .title = translatable("SMB"),
     .description = desktopMountNote,
     .defaultPort = 445,
     .mountScheme = "smb"},
    {.kind = ConnectionProfile::Kind::afp,
     .rawValue = "afp",
     .title = translatable("AFP"),
     .description = desktopMountNote,
     .defaultPort = 548,
     .mountScheme = "afp"},
    {.kind = ConnectionProfile::Kind::webdav,
     .rawValue = "webdav",
     .title = translatable("WebDAV (HTTPS)"),
     .description = desktopMountNote,
     .defaultPort = 443,
     .mountScheme = "https"},
};

// Names every kind: a kind added to the enum does not build (-Wswitch) until it is named here, and then not
// until its row stands at its place in the table above.
constexpr bool isNamedConnectionKind(ConnectionProfile::Kind kind) {
    switch (kind) {
        case ConnectionProfile::Kind::sftp:
        case ConnectionProfile::Kind::ftp:
        case ConnectionProfile::Kind::ftps:
        case ConnectionProfile::Kind::smb:
        case ConnectionProfile::Kind::afp:
        case ConnectionProfile::Kind::webdav: return true;
    }
    // Reached by values outside the enum, such as the one just past the last row, which the table
    // check below relies on.
    return false;
}

// Evaluated by the compiler: each row must sit at the index equal to its enum value, be a named
// kind, and have either a provider maker or a mount scheme. A row with both or neither, or two
// rows swapped, stops the build.
constexpr bool connectionKindRowsFollowTheEnum() {
    for (std::size_t index = 0; index < std::size(connectionKindRows); ++index) {
        const ConnectionKindDescriptor& row = connectionKindRows[index];
        if (row.kind != static_cast<ConnectionProfile::Kind>(index) || !isNamedConnectionKind(row.kind)) return false;
        // Exactly one way of being opened.
        if ((row.makeProvider == nullptr) == (row.mountScheme == nullptr)) return false;
    }
    // Catches a kind added without a row. The six rows have indexes 0 to 5, so value 6 must be
    // unnamed; a seventh named kind would make this false.
    return !isNamedConnectionKind(static_cast<ConnectionProfile::Kind>(std::size(connectionKindRows)));
}
static_assert(connectionKindRowsFollowTheEnum(), "every connection kind has one row, in the order of the enum");

}  // namespace

// Agent mode counts only for kinds that have modes. An SFTP profile set to agent skips the
// keyring, while an FTP profile that still carries that mode reads it.
bool ConnectionKindDescriptor::readsKeyring(const ConnectionProfile& profile) const {
    return !(fields.authenticationModes && profile.authenticationMode == ConnectionProfile::AuthenticationMode::agent);
}

// Applies the row's prompt rule to the profile. FTP with an empty user name does not ask, since
// that login is anonymous. SFTP in automatic mode asks when no key file is named and does not ask
// once one is.
bool ConnectionKindDescriptor::asksPassword(const ConnectionProfile& profile) const {
    switch (passwordPrompt) {
        case PasswordPrompt::never: return false;
        case PasswordPrompt::whenUserGiven: return !profile.user.empty();
        case PasswordPrompt::unlessKeyOrAgent:
            return profile.keyFile.empty() &&
                   profile.authenticationMode != ConnectionProfile::AuthenticationMode::agent;
    }
    // Only a value outside the enumerators gets here; it asks for nothing.
    return false;
}

// Only the explicit key mode demands a file; automatic mode without one passes, as do kinds
// without modes.
std::optional<std::string> ConnectionKindDescriptor::keyProblem(const ConnectionProfile& profile) const {
    if (fields.authenticationModes && profile.authenticationMode == ConnectionProfile::AuthenticationMode::key &&
        profile.keyFile.empty())
        return localized("Choose a private SSH key.");
    return std::nullopt;
}

// The password must be the one about to be used, after the keyring and the user have been
// consulted. An empty string counts as missing, and modes other than secret pass without one.
std::optional<std::string> ConnectionKindDescriptor::passwordProblem(const ConnectionProfile& profile,
                                                                     const std::optional<std::string>& password) const {
    if (fields.authenticationModes && profile.authenticationMode == ConnectionProfile::AuthenticationMode::secret &&
        (!password || password->empty()))
        return localized("Enter a password for this connection.");
    return std::nullopt;
}

// The SSH test runs only for rows that ask for it, so hosts of the other kinds are not judged
// here.
std::optional<std::string> ConnectionKindDescriptor::destinationProblem(const ConnectionProfile& profile) const {
    if (checksSSHDestination && !isValidSSHDestination(profile.host, profile.user))
        return localized("Invalid SSH server or user name.");
    return std::nullopt;
}

// The span points into a constant table with static storage, so it and its rows stay valid for the
// whole run.
std::span<const ConnectionKindDescriptor> connectionKindDescriptors() { return connectionKindRows; }

const ConnectionKindDescriptor& connectionKind(ConnectionProfile::Kind kind) {
    // The position is the lookup, which holds because the static_assert ties row order to the
    // enum. A negative value wraps to a huge index and fails the bound check, so it throws as
    // well.
    const auto index = static_cast<std::size_t>(kind);
    if (index < std::size(connectionKindRows)) return connectionKindRows[index];
    throw DuvaneError::unsupported("connection kind " + std::to_string(static_cast<int>(kind)));
}

// Combines what the kind can use with what the mode needs. SFTP with agent turns off the key and
// password fields but keeps the terminal login, with 22 as the port hint. FTP with the same mode
// keeps its password field, because its row has no modes, and hints 21.
ConnectionFormState connectionFormState(ConnectionProfile::Kind kind, ConnectionProfile::AuthenticationMode mode) {
    const ConnectionKindDescriptor& row = connectionKind(kind);
    const bool modes = row.fields.authenticationModes;
    ConnectionFormState state;
    state.authenticationModes = modes;
    // For a kind with modes, the key field is open in automatic and key mode only; secret and
    // agent close it.
    state.keyFile = row.fields.keyFile && (!modes || mode == ConnectionProfile::AuthenticationMode::automatic ||
                                           mode == ConnectionProfile::AuthenticationMode::key);
    // Agent is the one mode that closes the password field; it stays open in key mode.
    state.password = row.fields.password && !(modes && mode == ConnectionProfile::AuthenticationMode::agent);
    state.sshTerminal = row.fields.sshTerminal;
    state.portPlaceholder = row.defaultPort;
    return state;
}

}  // namespace skerro
