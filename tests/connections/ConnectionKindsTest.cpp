/*
 * Holds the table of connection kinds against a list written out by hand, and against the
 * functions that answer from that table. The first test walks the list and compares stored name,
 * port, translated texts and way of opening; the second asks about values outside the enum. The
 * last two run profiles through a row's password and destination checks and through
 * connectionFormState(). Providers are only made and their type looked at.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "connections/ConnectionKinds.h"
#include "connections/FTPFileProvider.h"
#include "connections/SFTPFileProvider.h"
#include "core/DuvaneError.h"
#include "platform/BoundedRead.h"
#include "platform/MessageCatalogue.h"

namespace skerro {
namespace {

using Kind = ConnectionProfile::Kind;
using AuthenticationMode = ConnectionProfile::AuthenticationMode;

// How a kind is expected to be opened: by one of the two provider classes, or by the desktop,
// which mounts it as a share.
enum class MadeBy { sftpProvider, ftpProvider, desktop };

// Every kind with what a stored profile and a user depend on: the stored name byte for byte, the port a
// profile without one uses, and how the connection comes about.
struct ExpectedKind {
    Kind kind;
    // Written into saved profiles, and a profile with an unknown kind does not decode, so a
    // changed name would make existing profiles unreadable.
    const char* rawValue;
    int defaultPort;
    MadeBy madeBy;
    // Null for a kind that has a provider. It is separate from the stored name because the two can
    // differ: "webdav" is mounted as "https".
    const char* mountScheme;
};

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. A new kind needs an entry here, or the size check in the first test fails.
const std::vector<ExpectedKind>& expectedKinds() {
    static const std::vector<ExpectedKind> kinds{
        {Kind::sftp, "sftp", 22, MadeBy::sftpProvider, nullptr},
        {Kind::ftp, "ftp", 21, MadeBy::ftpProvider, nullptr},
        {Kind::ftps, "ftps", 21, MadeBy::ftpProvider, nullptr},
        {Kind::smb, "smb", 445, MadeBy::desktop, "smb"},
        {Kind::afp, "afp", 548, MadeBy::desktop, "afp"},
        {Kind::webdav, "webdav", 443, MadeBy::desktop, "https"},
    };
    return kinds;
}

// The port and the authentication mode are left unset, so the defaults of the kind apply. The user
// is filled in because FTP without one counts as an anonymous login and asks for no password.
ConnectionProfile kindProfile(Kind kind) {
    ConnectionProfile profile;
    profile.kind = kind;
    profile.host = "127.0.0.1";
    profile.user = "ann";
    return profile;
}

// Every kind has its row at its place, a title and a note with German entries, its port and stored name,
// and exactly one way of being opened: a provider of the right type, or a share the desktop mounts.
TEST(ConnectionKindsTest, EveryKindHasOneRowWithItsNamePortAndOneWayOfBeingOpened) {
    const auto german = parseMessageCatalogue(readOwnFile(SKERRO_GERMAN_CATALOGUE, largestMessageCatalogue));
    // Stops the test here, since the loop dereferences the catalogue for every text.
    ASSERT_TRUE(german.has_value()) << SKERRO_GERMAN_CATALOGUE;
    const auto rows = connectionKindDescriptors();
    // The loop below visits only the expected kinds, so a row added without an expectation shows
    // up in this count alone.
    EXPECT_EQ(rows.size(), expectedKinds().size());
    EXPECT_EQ(allConnectionKinds().size(), rows.size());

    for (const ExpectedKind& expected : expectedKinds()) {
        SCOPED_TRACE(expected.rawValue);
        const ConnectionKindDescriptor& row = connectionKind(expected.kind);
        EXPECT_EQ(row.kind, expected.kind);
        // Compares addresses, not contents: the lookup must return the table's own row, standing
        // at the index that equals the enum value. Reordering either the enum or the table alone
        // breaks this.
        EXPECT_EQ(&row, &rows[static_cast<std::size_t>(expected.kind)]) << "out of the enum's order";
        EXPECT_EQ(row.rawValue, expected.rawValue);
        EXPECT_EQ(rawValue(expected.kind), expected.rawValue);
        EXPECT_EQ(fromRawValue<Kind>(expected.rawValue), expected.kind);
        EXPECT_EQ(ConnectionProfile::defaultPort(expected.kind), expected.defaultPort);
        EXPECT_EQ(kindProfile(expected.kind).effectivePort(), expected.defaultPort);
        // The texts themselves are the catalogue's keys, so rewording one here without its German
        // entry fails.
        for (const char* text : {row.title, row.description, row.testSucceeded}) {
            EXPECT_FALSE(std::string(text).empty());
            EXPECT_EQ(german->count(text), 1u) << "no German entry for \"" << text << "\"";
        }

        // The two null tests must disagree. For SFTP they are false and true, which passes; a row
        // with both members set gives false twice and one with neither gives true twice, and both
        // fail.
        EXPECT_NE(row.makeProvider == nullptr, row.mountScheme == nullptr) << "opened in two ways or none";
        EXPECT_EQ(ConnectionProfile::isMountedBySystem(expected.kind), expected.madeBy == MadeBy::desktop);
        if (expected.madeBy == MadeBy::desktop) {
            EXPECT_STREQ(row.mountScheme, expected.mountScheme);
            EXPECT_EQ(row.passwordPrompt, PasswordPrompt::never) << "the desktop asks for the login";
            // A mounted kind has no makeProvider, so the provider checks below must not be
            // reached.
            continue;
        }
        ASSERT_NE(row.makeProvider, nullptr);
        // The second argument is the password; making a provider must work without one.
        const std::shared_ptr<FileProvider> provider = row.makeProvider(kindProfile(expected.kind), std::nullopt);
        if (expected.madeBy == MadeBy::sftpProvider)
            EXPECT_NE(std::dynamic_pointer_cast<SFTPFileProvider>(provider), nullptr);
        else
            EXPECT_NE(std::dynamic_pointer_cast<FTPFileProvider>(provider), nullptr);
    }
}

// A kind without a row is refused as unsupported wherever it is asked about; it never reads as SFTP.
TEST(ConnectionKindsTest, AKindWithoutARowIsUnsupportedNeverSFTP) {
    // Passes only when the call throws a DuvaneError of kind unsupported. Returning normally and
    // throwing another kind are both failures, and `what` names the question that was asked.
    const auto expectUnsupported = [](const std::function<void()>& call, const std::string& what) {
        try {
            call();
            ADD_FAILURE() << what << " answered for a kind without a row";
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.kind(), DuvaneError::Kind::unsupported) << what;
        }
    };
    // The row count is the first index past the table, -1 lies before it and 1000 far behind, so a
    // lookup has to check both ends.
    for (const int value : {static_cast<int>(connectionKindDescriptors().size()), -1, 1000}) {
        SCOPED_TRACE(value);
        const auto unknown = static_cast<Kind>(value);
        ConnectionProfile profile = kindProfile(unknown);
        expectUnsupported([&] { connectionKind(unknown); }, "the row");
        expectUnsupported([&] { ConnectionProfile::defaultPort(unknown); }, "the default port");
        expectUnsupported([&] { ConnectionProfile::isMountedBySystem(unknown); }, "mounted or not");
        expectUnsupported([&] { rawValue(unknown); }, "the stored name");
        // For SFTP mountURL() answers nullopt, so an unknown kind must throw here or it would pass
        // for one that simply has no share.
        expectUnsupported([&] { profile.mountURL(); }, "the share address");
        expectUnsupported([&] { connectionFormState(unknown, AuthenticationMode::automatic); }, "the form");
    }
}

// When the user is asked for a password, and which of a profile's faults stop a connect before it starts.
TEST(ConnectionKindsTest, PasswordsAndChecksFollowTheKindAndItsMode) {
    struct Case {
        Kind kind;
        // Empty stands for a profile saved without a mode. For SFTP it behaves like automatic, as
        // the first case shows.
        std::optional<AuthenticationMode> mode;
        const char* user;
        const char* keyFile;
        const char* host;
        // Two separate questions: whether a saved password is looked up, and whether the user is
        // asked for one. Automatic SFTP with a key file does the first and not the second; the
        // agent mode does neither.
        bool readsKeyring, asksPassword;
        // The message that stops the connect, or nullopt where nothing is wrong.
        std::optional<std::string> keyProblem, passwordProblem, destinationProblem;  // with an empty password
    };
    const std::string chooseKey = "Choose a private SSH key.";
    const std::string enterPassword = "Enter a password for this connection.";
    const std::string invalidDestination = "Invalid SSH server or user name.";
    // A host or user that begins with a dash would be read by ssh as an option, so SFTP refuses
    // "-oProxyCommand=x" and "-l". FTP hands nothing to ssh and accepts the same host. A missing
    // user spares the password question for FTP, but not for FTPS.
    const std::vector<Case> cases{
        {Kind::sftp, std::nullopt, "ann", "", "host", true, true, {}, {}, {}},
        {Kind::sftp, AuthenticationMode::automatic, "ann", "/k", "host", true, false, {}, {}, {}},
        {Kind::sftp, AuthenticationMode::agent, "ann", "", "host", false, false, {}, {}, {}},
        {Kind::sftp, AuthenticationMode::key, "ann", "", "host", true, true, chooseKey, {}, {}},
        {Kind::sftp, AuthenticationMode::secret, "ann", "", "host", true, true, {}, enterPassword, {}},
        {Kind::sftp,
         AuthenticationMode::automatic,
         "ann",
         "",
         "-oProxyCommand=x",
         true,
         true,
         {},
         {},
         invalidDestination},
        {Kind::sftp, AuthenticationMode::automatic, "-l", "", "host", true, true, {}, {}, invalidDestination},
        // FTP logs in anonymously without a user, and knows neither SSH modes nor SSH destinations.
        {Kind::ftp, std::nullopt, "", "", "host", true, false, {}, {}, {}},
        {Kind::ftp, std::nullopt, "ann", "", "-oProxyCommand=x", true, true, {}, {}, {}},
        {Kind::ftp, AuthenticationMode::key, "ann", "", "host", true, true, {}, {}, {}},
        {Kind::ftps, std::nullopt, "", "", "host", true, true, {}, {}, {}},
        {Kind::ftps, AuthenticationMode::secret, "ann", "", "host", true, true, {}, {}, {}},
        {Kind::smb, std::nullopt, "ann", "", "host", true, false, {}, {}, {}},
        {Kind::webdav, std::nullopt, "", "", "host", true, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        ConnectionProfile profile = kindProfile(c.kind);
        profile.authenticationMode = c.mode;
        profile.user = c.user;
        profile.keyFile = c.keyFile;
        profile.host = c.host;
        SCOPED_TRACE(rawValue(c.kind) + " " + (c.mode ? rawValue(*c.mode) : "none") + " user \"" + c.user +
                     "\" key \"" + c.keyFile + "\" host \"" + c.host + "\"");
        const ConnectionKindDescriptor& row = connectionKind(c.kind);
        EXPECT_EQ(row.readsKeyring(profile), c.readsKeyring);
        EXPECT_EQ(row.asksPassword(profile), c.asksPassword);
        EXPECT_EQ(row.keyProblem(profile), c.keyProblem);
        // An empty password and an absent one must give the same answer, while any text clears the
        // problem, even in the mode that demands a password.
        EXPECT_EQ(row.passwordProblem(profile, std::string()), c.passwordProblem);
        EXPECT_EQ(row.passwordProblem(profile, std::nullopt), c.passwordProblem);
        EXPECT_EQ(row.passwordProblem(profile, std::string("secret")), std::nullopt);
        EXPECT_EQ(row.destinationProblem(profile), c.destinationProblem);
    }
}

// The form enables what the kind and its mode use; the rest stays disabled.
TEST(ConnectionKindsTest, TheFormShowsTheFieldsOfTheKindAndItsMode) {
    struct Case {
        Kind kind;
        AuthenticationMode mode;
        ConnectionFormState state;
    };
    // The values stand for the mode popup, key file, password, SSH terminal and port placeholder.
    // From key to secret the key file goes off; from secret to agent the password goes off as
    // well. The mounted kinds keep nothing but their port number.
    const std::vector<Case> cases{
        {Kind::sftp, AuthenticationMode::automatic, {true, true, true, true, 22}},
        {Kind::sftp, AuthenticationMode::key, {true, true, true, true, 22}},
        {Kind::sftp, AuthenticationMode::secret, {true, false, true, true, 22}},
        {Kind::sftp, AuthenticationMode::agent, {true, false, false, true, 22}},
        // Modes are the SSH form's: another kind ignores the popup's leftover choice.
        {Kind::ftp, AuthenticationMode::agent, {false, false, true, false, 21}},
        {Kind::ftps, AuthenticationMode::key, {false, false, true, false, 21}},
        {Kind::smb, AuthenticationMode::automatic, {false, false, false, false, 445}},
        {Kind::afp, AuthenticationMode::automatic, {false, false, false, false, 548}},
        {Kind::webdav, AuthenticationMode::secret, {false, false, false, false, 443}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.kind) + " " + rawValue(c.mode));
        const ConnectionFormState state = connectionFormState(c.kind, c.mode);
        // Compared member by member, so a failure names the field that differs.
        EXPECT_EQ(state.authenticationModes, c.state.authenticationModes);
        EXPECT_EQ(state.keyFile, c.state.keyFile);
        EXPECT_EQ(state.password, c.state.password);
        EXPECT_EQ(state.sshTerminal, c.state.sshTerminal);
        EXPECT_EQ(state.portPlaceholder, c.state.portPlaceholder);
    }
}

}  // namespace
}  // namespace skerro
