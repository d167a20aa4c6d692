#include <gtest/gtest.h>

#include "connections/SFTPFileProvider.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelAdminBadge.h"

namespace skerro {
namespace {

TEST(PanelAdminAccessTest, BadgeFollowsTheAccessState) {
    double uptime = 50;
    SFTPFileProvider::testSeams().uptime = [&] { return uptime; };
    ConnectionProfile profile;
    profile.host = "h";
    using Mode = SFTPFileProvider::AccessMode;
    auto standard = SFTPFileProvider::make(profile, std::nullopt);
    auto readOnly = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadOnly);
    auto readWrite = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadWrite);
    auto closed = SFTPFileProvider::make(profile, std::nullopt, Mode::administratorReadWrite);
    closed->close();
    struct Case {
        const char* name;
        const FileProvider& provider;
        bool loading;
        PanelAdminBadge badge;
    };
    for (const Case& c : std::vector<Case>{
             {"local", *LocalFileProvider::shared(), false, {}},
             {"standard", *standard, false, {true, "Admin", false, "Administrative access"}},
             {"read-only", *readOnly, false, {true, "Admin R/O", true, "End administrative access"}},
             {"read-write", *readWrite, false, {true, "Admin R/W", true, "End administrative access"}},
             {"loading", *readWrite, true, {true, "Admin connecting", true, "End administrative access"}},
             {"ended", *closed, false, {true, "Admin expired", true, "End administrative access"}},
         })
        EXPECT_EQ(PanelAdminBadge::of(c.provider, c.loading), c.badge) << c.name;
    uptime += SFTPFileProvider::administratorSessionSeconds;
    EXPECT_EQ(PanelAdminBadge::of(*readOnly, false).title, "Admin expired");
    readOnly->close();
    readWrite->close();
    SFTPFileProvider::testSeams().uptime = nullptr;
}

}  // namespace
}  // namespace skerro
