// The panel's administrative access follows the provider's capability, whatever the provider's class:
// the header's badge and the switch to administrator rights and back.
#include <gtest/gtest.h>

#include "core/ProviderCapabilities.h"
#include "panels/PanelAdminBadge.h"
#include "panels/PanelTestSupport.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using BadgeAccessMode = AdministrativeAccess::AccessMode;

// A server that offers administrative access without being an SFTP provider.
class AdministeredTestProvider : public test::TestProvider, public AdministrativeAccess {
public:
    // The base class flag is derived from the mode, so the two agree from the start: both
    // administrator modes set it and standard leaves it off.
    explicit AdministeredTestProvider(BadgeAccessMode mode = BadgeAccessMode::standard) : mode_(mode) {
        administrative = mode != BadgeAccessMode::standard;
    }
    // The capability is the provider object itself, so the returned pointer is valid only as long
    // as the provider lives.
    const AdministrativeAccess* administrativeAccess() const override { return this; }
    BadgeAccessMode accessMode() const override { return mode_; }
    bool adminSessionIsValid() const override { return sessionValid; }
    // Switching makes a new provider instead of changing this one. It takes over the root, so the
    // same tree is listed, and only the read-only mode makes it unwritable.
    std::shared_ptr<FileProvider> makeProvider(BadgeAccessMode mode) const override {
        auto made = std::make_shared<AdministeredTestProvider>(mode);
        made->root = root;
        made->writable = mode != BadgeAccessMode::administratorReadOnly;
        return made;
    }
    // Public so that a test can end the session of a provider the panel is already using.
    std::atomic<bool> sessionValid{true};

private:
    BadgeAccessMode mode_;
};

std::shared_ptr<AdministeredTestProvider> administered(BadgeAccessMode mode, bool writable, bool valid) {
    auto provider = std::make_shared<AdministeredTestProvider>(mode);
    provider->writable = writable;
    provider->sessionValid = valid;
    return provider;
}

// The expected badge holds whether it is shown, its text, whether access is switched on, and the
// tool tip. Without the capability the badge equals a default one.
TEST(PanelAdminBadgeTest, TheBadgeReadsTheAdministrativeAccessCapability) {
    struct Case {
        const char* name;
        std::shared_ptr<FileProvider> provider;
        bool loading;
        PanelAdminBadge badge;
    };
    // The state of the access can replace the mode in the text: a read-write provider that is
    // loading reads "Admin connecting" and not "Admin R/W", and an invalid session reads "Admin
    // expired". Both keep the tool tip for ending the access.
    for (const Case& c : std::vector<Case>{
             {"server without the capability", std::make_shared<test::TestProvider>(), false, {}},
             {"standard",
              administered(BadgeAccessMode::standard, true, true),
              false,
              {true, "Admin", false, "Administrative access"}},
             {"read-only",
              administered(BadgeAccessMode::administratorReadOnly, false, true),
              false,
              {true, "Admin R/O", true, "End administrative access"}},
             {"read-write",
              administered(BadgeAccessMode::administratorReadWrite, true, true),
              false,
              {true, "Admin R/W", true, "End administrative access"}},
             {"loading",
              administered(BadgeAccessMode::administratorReadWrite, true, true),
              true,
              {true, "Admin connecting", true, "End administrative access"}},
             {"ended",
              administered(BadgeAccessMode::administratorReadOnly, false, false),
              false,
              {true, "Admin expired", true, "End administrative access"}},
         })
        EXPECT_EQ(PanelAdminBadge::of(*c.provider, c.loading), c.badge) << c.name;
}

TEST(PanelAdminBadgeTest, ThePanelSwitchesThroughTheCapability) {
    test::TempTree tree{{"srv/"}, {"srv/site/"}, {"srv/site/index.html", "x"}};
    test::FakeHost host;
    auto server = std::make_shared<AdministeredTestProvider>();
    server->root = tree.path("srv");
    PanelController panel(0, {std::make_shared<PanelTab>(server, tree.path("srv"))});
    panel.setHost(&host);
    panel.reloadListing();
    test::waitForListing(panel);
    EXPECT_TRUE(panel.showsSFTPServer());
    EXPECT_FALSE(panel.hasAdministrativeAccess());

    // The flag asks for read-write access, and the path is the folder to open with it. The switch
    // loads a listing, so the test waits before it looks at the tab.
    panel.startAdministrativeAccess(true, tree.path("srv/site"));
    test::waitForListing(panel);
    // This raw pointer does not own the provider. It is used again after the access ends, which
    // works because a shared pointer taken before that point keeps the object alive.
    auto* admin = dynamic_cast<AdministeredTestProvider*>(panel.tabs().current().provider.get());
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->accessMode(), BadgeAccessMode::administratorReadWrite);
    EXPECT_EQ(panel.tabs().current().directory, tree.path("srv/site"));
    EXPECT_TRUE(panel.hasAdministrativeAccess());
    EXPECT_EQ(panel.listing().allItems().size(), 1u);

    // Once the access has ended, nothing it listed stays.
    admin->sessionValid = false;
    EXPECT_TRUE(panel.dropExpiredAdministrativeListing());
    EXPECT_TRUE(panel.listing().allItems().empty());

    // Holding the old provider lets the test read its close count after the panel has let go of
    // it. It also keeps the address in use, so the later comparison of the two pointers really
    // shows a different object.
    const std::shared_ptr<FileProvider> ending = panel.tabs().current().provider;
    panel.endAdministrativeAccess();
    test::waitForListing(panel);
    EXPECT_EQ(static_cast<test::TestProvider&>(*ending).closes, 1);
    const auto* standard = dynamic_cast<AdministeredTestProvider*>(panel.tabs().current().provider.get());
    ASSERT_NE(standard, nullptr);
    EXPECT_NE(standard, admin);
    EXPECT_EQ(standard->accessMode(), BadgeAccessMode::standard);
    // Ending the access leads back to the folder that was open before it started, not to the one
    // visited as administrator.
    EXPECT_EQ(panel.tabs().current().directory, tree.path("srv"));
    EXPECT_FALSE(panel.hasAdministrativeAccess());
}

}  // namespace
}  // namespace skerro
