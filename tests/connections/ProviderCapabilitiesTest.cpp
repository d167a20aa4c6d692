// Which providers offer the server capabilities that panels, tools and commands ask of them: the SFTP
// provider offers all three, a subclass of it only administrative access, every other provider none.
#include <gtest/gtest.h>

#include "connections/FTPFileProvider.h"
#include "connections/SFTPFileProvider.h"
#include "core/ProviderCapabilities.h"
#include "engine/LocalFileProvider.h"
#include "panels/SearchResultsProvider.h"

namespace skerro {
namespace {

// A subclass that changes what the provider does, as a test double does.
class SubclassedSFTPProvider : public SFTPFileProvider {
public:
    // Goes through the constructor, where the other SFTP providers of these tests come from
    // make().
    explicit SubclassedSFTPProvider(const ConnectionProfile& profile)
        : SFTPFileProvider(profile, std::nullopt, AccessMode::standard, {}) {}
};

// The host is fixed because the connection label falls back to it when the name is empty, which
// the second test checks.
ConnectionProfile capabilityProfile(ConnectionProfile::Kind kind, const std::string& name) {
    ConnectionProfile profile;
    profile.kind = kind;
    profile.name = name;
    profile.host = "files.example.org";
    profile.user = "deploy";
    return profile;
}

TEST(ProviderCapabilitiesTest, OnlyTheSFTPProviderItselfOffersPermissionsAndProtectedUpload) {
    const ConnectionProfile sftpProfile = capabilityProfile(ConnectionProfile::Kind::sftp, "");
    auto standard = SFTPFileProvider::make(sftpProfile, std::nullopt);
    // Shows that the access mode does not change which capabilities are offered: its row below
    // expects the same as the standard one.
    auto readOnly =
        SFTPFileProvider::make(sftpProfile, std::nullopt, SFTPFileProvider::AccessMode::administratorReadOnly);
    struct Case {
        const char* name;
        std::shared_ptr<FileProvider> provider;
        bool administrativeAccess;
        bool remotePermissions;
        bool protectedUpload;
    };
    for (const Case& c : std::vector<Case>{
             {"local", LocalFileProvider::shared(), false, false, false},
             {"FTP",
              std::make_shared<FTPFileProvider>(capabilityProfile(ConnectionProfile::Kind::ftp, ""), std::nullopt),
              false, false, false},
             {"FTPS",
              std::make_shared<FTPFileProvider>(capabilityProfile(ConnectionProfile::Kind::ftps, ""), std::nullopt),
              false, false, false},
             {"search results", SearchResultsProvider::fromResults({}), false, false, false},
             {"SFTP", standard, true, true, true},
             {"SFTP, administrator read-only", readOnly, true, true, true},
             {"subclass of SFTP", std::make_shared<SubclassedSFTPProvider>(sftpProfile), true, false, false},
         }) {
        // Each accessor returns null for a capability the provider lacks. Comparing with the row's
        // flag checks both directions, so a capability offered by mistake fails as well as a
        // missing one.
        EXPECT_EQ(c.provider->administrativeAccess() != nullptr, c.administrativeAccess) << c.name;
        EXPECT_EQ(c.provider->remotePermissions() != nullptr, c.remotePermissions) << c.name;
        EXPECT_EQ(c.provider->protectedUpload() != nullptr, c.protectedUpload) << c.name;
    }
    readOnly->close();
}

TEST(ProviderCapabilitiesTest, SFTPNamesItsConnectionAndSwitchesAccessOnTheSameConnection) {
    for (const auto& [name, label] : std::vector<std::pair<std::string, std::string>>{
             {"", "files.example.org \u00B7 SFTP"}, {"Web server", "Web server \u00B7 SFTP"}}) {
        auto provider = SFTPFileProvider::make(capabilityProfile(ConnectionProfile::Kind::sftp, name), std::nullopt);
        EXPECT_EQ(provider->remotePermissions()->connectionLabel(), label) << name;
    }

    // The password is given here so that the loop can check that it is carried over to each
    // provider made. `standard` stays in scope to the end, as the loop uses its access object and
    // its profile.
    auto standard = SFTPFileProvider::make(capabilityProfile(ConnectionProfile::Kind::sftp, "Web server"), "secret");
    const AdministrativeAccess& access = *standard->administrativeAccess();
    EXPECT_EQ(access.accessMode(), AdministrativeAccess::AccessMode::standard);
    using Mode = AdministrativeAccess::AccessMode;
    // Standard comes last although `standard` already has that mode: asking for the current mode
    // must make a provider too.
    for (Mode mode : {Mode::administratorReadOnly, Mode::administratorReadWrite, Mode::standard}) {
        const std::shared_ptr<FileProvider> made = access.makeProvider(mode);
        auto* sftp = dynamic_cast<SFTPFileProvider*>(made.get());
        // Reported without leaving the loop, so one failing mode does not hide the results of the
        // others, and the checks below never see a null pointer.
        if (sftp == nullptr) {
            ADD_FAILURE() << "mode " << static_cast<int>(mode) << " made no SFTP provider";
            continue;
        }
        EXPECT_EQ(sftp->accessMode(), mode);
        // The new provider's own access object has to report the new mode, not that of the
        // provider it was made from.
        EXPECT_EQ(sftp->administrativeAccess()->accessMode(), mode);
        EXPECT_EQ(sftp->profile(), standard->profile());
        EXPECT_EQ(sftp->password(), std::optional<std::string>("secret"));
        // This tells whether the mode in use is an administrator's, and is false for standard,
        // although administrativeAccess() is not null there.
        EXPECT_EQ(made->hasAdministrativeAccess(), mode != Mode::standard);
        made->close();
    }
}

}  // namespace
}  // namespace skerro
