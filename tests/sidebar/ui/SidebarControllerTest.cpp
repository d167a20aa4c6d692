// The sidebar's outline offscreen: its sections, rebuilds on settings, connections and mounts, the
// tree's background listing, the context menu and opening rows through the host.
#include "sidebar/ui/SidebarController.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <QTreeView>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "connections/ConnectionStore.h"
#include "platform/Dispatch.h"
#include "platform/MountWatcher.h"
#include "platform/NotificationCenter.h"
#include "platform/StandardPaths.h"
#include "settings/AppSettings.h"
#include "sidebar/SidebarHost.h"
#include "sidebar/ui/SidebarControllerTestAccess.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Kind = SidebarNode::Kind;

// Writes every request of the sidebar into one list, with a prefix for favorites and connections
// and a bare path for folders. A test can thus check both the target and which of the three calls
// was used.
class RecordingHost : public SidebarHost {
public:
    void openFolderInActivePanel(const fs::path& folder) override { opened.push_back(folder.native()); }
    void openFavorite(const Favorite& favorite) override { opened.push_back("favorite " + favorite.name); }
    void openConnection(const ConnectionProfile& profile) override { opened.push_back("connection " + profile.host); }
    std::vector<std::string> opened;
};

// Qt's events and the Dispatch main queue both have to advance for a listing's result to reach its
// row. qWaitFor processes the first and each poll drains the second. The limit is given in seconds
// and passed on in milliseconds.
bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    return QTest::qWaitFor(
        [&] {
            Dispatch::main().drain();
            return done();
        },
        static_cast<int>(seconds * 1000));
}

// Fills a menu without showing it, so no popup blocks the test.
std::vector<std::string> menuTitles(SidebarController& sidebar, const std::shared_ptr<SidebarNode>& node) {
    QMenu menu;
    sidebar.fillMenu(menu, node);
    std::vector<std::string> titles;
    for (QAction* action : menu.actions()) titles.push_back(action->text().toStdString());
    return titles;
}

// Works on the shared settings and connection store, so SetUp empties what an earlier test may
// have left and TearDown restores the defaults.
class SidebarControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        settings.setShowHidden(false);
        settings.setFavorites({});
        ConnectionStore::shared().save({});
        home = StandardPaths::home();
        // One plain and one hidden folder: with hidden entries off, the home row should list just
        // "visible".
        fs::create_directories(home / "visible");
        fs::create_directories(home / ".secret");
        sidebar.host = &host;
        sidebar.view()->resize(260, 600);
        sidebar.view()->show();
        test::pumpEvents();
    }
    // The hook goes first, so that listings started from here on are not held up by a test's gate.
    void TearDown() override {
        SidebarTreeLoader::setListingHookForTesting({});
        settings.setShowHidden(false);
        settings.setFavorites(Favorite::defaultFavorites());
        settings.saveAll();
        test::resetUi();
    }
    std::shared_ptr<SidebarNode> section(int index) const { return sidebar.roots()[static_cast<std::size_t>(index)]; }
    // The first row of the tree section is the file system, the second is the home folder.
    std::shared_ptr<SidebarNode> homeTree() const { return section(0)->children[1]; }
    // Asking the model whether the row has children is what starts its listing, so the answer is
    // ignored here. The node is held by a shared pointer, which keeps it alive while events run
    // during the wait.
    std::vector<std::string> homeChildren() {
        std::shared_ptr<SidebarNode> node = homeTree();
        sidebar.hasChildren(sidebar.indexOf(node.get()));
        EXPECT_TRUE(waitFor([&] { return node->treeChildrenLoaded; }));
        std::vector<std::string> names;
        for (const auto& child : node->children) names.push_back(child->title);
        return names;
    }

    AppSettings& settings = AppSettings::shared();
    fs::path home;
    // Declared before the sidebar, which keeps a pointer to it. Members are destroyed in reverse
    // order, so the host outlives the sidebar.
    RecordingHost host;
    SidebarController sidebar{AppSettings::shared()};
};

TEST_F(SidebarControllerTest, ShowsFiveExpandedSectionsEvenWhenEmpty) {
    ASSERT_EQ(sidebar.roots().size(), 5u);
    for (int row = 0; row < 5; ++row) {
        EXPECT_TRUE(SidebarControllerTestAccess::outline(sidebar)->isExpanded(sidebar.index(row, 0))) << row;
        // A header cannot be selected, so it never becomes the current choice among rows that can
        // be opened.
        EXPECT_FALSE(sidebar.flags(sidebar.index(row, 0)) & Qt::ItemIsSelectable) << row;
    }
    EXPECT_EQ(sidebar.rowCount(sidebar.index(1, 0)), 0) << "no favourites, header kept";
    EXPECT_EQ(sidebar.rowCount(sidebar.index(4, 0)), 0) << "no connections, header kept";
    EXPECT_EQ(sidebar.data(sidebar.index(2, 0), Qt::DisplayRole).toString(), "Locations");

    // A click on a header opens nothing; one on a location opens it.
    QTest::mouseClick(SidebarControllerTestAccess::outline(sidebar)->viewport(), Qt::LeftButton, {},
                      SidebarControllerTestAccess::outline(sidebar)->visualRect(sidebar.index(2, 0)).center());
    EXPECT_TRUE(host.opened.empty());
    // Computer is the sixth location, after Home, Desktop, Documents, Downloads and Applications.
    // It stands for the root folder, hence the "/" expected below.
    const QModelIndex computer = sidebar.index(5, 0, sidebar.index(2, 0));
    QTest::mouseClick(SidebarControllerTestAccess::outline(sidebar)->viewport(), Qt::LeftButton, {},
                      SidebarControllerTestAccess::outline(sidebar)->visualRect(computer).center());
    EXPECT_EQ(host.opened, std::vector<std::string>{"/"});
}

TEST_F(SidebarControllerTest, RebuildsOnSettingsConnectionsMountsAndRenamesAndFollowsShowHidden) {
    EXPECT_EQ(homeChildren(), std::vector<std::string>{"visible"});
    // Expanded on purpose: a rebuild makes new nodes that start collapsed, so finding the row
    // collapsed later proves that one took place.
    SidebarControllerTestAccess::outline(sidebar)->expand(sidebar.indexOf(homeTree().get()));
    ASSERT_TRUE(SidebarControllerTestAccess::outline(sidebar)->isExpanded(sidebar.indexOf(homeTree().get())));

    settings.setShowHidden(true);
    settings.saveAll();
    // homeTree() is looked up again each time, because the rebuild replaced the node that was
    // expanded.
    EXPECT_FALSE(SidebarControllerTestAccess::outline(sidebar)->isExpanded(sidebar.indexOf(homeTree().get())))
        << "rebuilt, tree collapsed";
    const std::vector<std::string> shown = homeChildren();
    // Searched for and not compared as a full list, since the home folder may hold other hidden
    // entries. They sort before "visible", which therefore stays last.
    EXPECT_NE(std::find(shown.begin(), shown.end(), ".secret"), shown.end());
    EXPECT_EQ(shown.back(), "visible");

    ConnectionProfile profile;
    profile.host = "files.example";
    ConnectionStore::shared().save({profile});
    // The sidebar reads the saved connections again when this is posted. By the next line the
    // section already has its new row, so no events need to be pumped.
    NotificationCenter::shared().post(connectionsDidChangeNotification);
    ASSERT_EQ(section(4)->children.size(), 1u);
    EXPECT_EQ(section(4)->children[0]->title, "files.example");

    // Keeping the old node alive matters for the comparison: its address cannot be reused, so a
    // different pointer really means a new node.
    const std::shared_ptr<SidebarNode> before = section(3);
    NotificationCenter::shared().post(VolumeNotifications::didUnmount, nullptr,
                                      MountedVolume{"/media/x", "vfat", "/dev/sdb1"});
    EXPECT_NE(section(3), before) << "an unmount rebuilds the volumes";
    const std::shared_ptr<SidebarNode> unmounted = section(3);
    NotificationCenter::shared().post(VolumeNotifications::didRename);
    EXPECT_NE(section(3), unmounted) << "a volume renamed rebuilds the volumes";
}

TEST_F(SidebarControllerTest, MenusOfferWhatEachRowAllows) {
    Favorite local{Uuid::random(), "Projects", home.native(), std::nullopt};
    Favorite remote{Uuid::random(), "On server", "/srv", Uuid::random()};
    settings.setFavorites({local, remote});
    settings.saveAll();
    // Refers into a node that the sidebar owns. Removing a favorite below rebuilds the section, so
    // from then on the code asks for section(1) again instead of using this reference.
    const auto& favorites = section(1)->children;
    ASSERT_EQ(favorites.size(), 2u);
    EXPECT_EQ(menuTitles(sidebar, favorites[0]), (std::vector<std::string>{"Show in File Manager", "Remove Favorite"}));
    // A favorite on a server has no local folder to show, so it can only be removed.
    EXPECT_EQ(menuTitles(sidebar, favorites[1]), std::vector<std::string>{"Remove Favorite"});
    EXPECT_EQ(menuTitles(sidebar, section(2)->children[0]), std::vector<std::string>{"Show in File Manager"});
    // Headers and the empty area, passed as a null node, get no entries at all.
    EXPECT_TRUE(menuTitles(sidebar, section(0)).empty());
    EXPECT_TRUE(menuTitles(sidebar, nullptr).empty());

    QMenu menu;
    sidebar.fillMenu(menu, favorites[1]);
    // Removal is the only entry for the remote favorite, so the first action is the right one. The
    // local favorite must be the one that remains.
    menu.actions().front()->trigger();
    ASSERT_EQ(settings.favorites().size(), 1u);
    EXPECT_EQ(settings.favorites()[0].id, local.id);
    EXPECT_EQ(section(1)->children.size(), 1u) << "the save rebuilt the sidebar";

    sidebar.open(*section(1)->children[0]);
    // A favorite is handed to the host as a favorite and not as a bare folder, even when it is
    // local.
    EXPECT_EQ(host.opened, std::vector<std::string>{"favorite Projects"});
}

TEST_F(SidebarControllerTest, ASlowTreeListingDoesNotBlockTheWindow) {
    // Shared with the hook: a listing worker that took the hook may still be in it when the test ends.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    const auto gate = std::make_shared<Gate>();
    // Captures the gate by value, so each copy of the hook shares ownership of the mutex it waits
    // on.
    SidebarTreeLoader::setListingHookForTesting([gate](const fs::path&) {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->released; });
    });
    // Rebuilds after the hook is set. The home row made in SetUp may already have been listed, and
    // a fresh one is sure to go through the gate.
    sidebar.reload();
    test::pumpEvents();
    const std::shared_ptr<SidebarNode> node = homeTree();
    sidebar.hasChildren(sidebar.indexOf(node.get()));
    bool ran = false;
    // A zero timer fires only from the event loop, so it shows that the loop is still turning.
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_TRUE(waitFor([&] { return ran; }, 5)) << "events flow while the listing hangs";
    EXPECT_TRUE(sidebar.hasChildren(sidebar.indexOf(node.get()))) << "a triangle while it is listed";
    {
        std::lock_guard lock(gate->mutex);
        gate->released = true;
        gate->changed.notify_all();
    }
    EXPECT_TRUE(waitFor([&] { return node->treeChildrenLoaded; }));
    // Just "visible", as hidden folders are switched off.
    EXPECT_EQ(sidebar.rowCount(sidebar.indexOf(node.get())), 1);
}

TEST_F(SidebarControllerTest, AFolderThatCannotBeListedSaysSoInsteadOfLookingEmpty) {
    fs::create_directories(home / "vanishing");
    sidebar.reload();
    test::pumpEvents();
    // Called only to have the home row listed, the names are not needed.
    homeChildren();
    std::map<std::string, std::shared_ptr<SidebarNode>> rows;
    for (const auto& child : homeTree()->children) rows[child->title] = child;
    ASSERT_TRUE(rows.count("vanishing") && rows.count("visible"));
    // Removed after its row exists but before that row is listed, so the failure hits a folder the
    // sidebar already shows.
    fs::remove(home / "vanishing");
    for (const char* title : {"vanishing", "visible"}) {
        const std::shared_ptr<SidebarNode> node = rows[title];
        sidebar.hasChildren(sidebar.indexOf(node.get()));
        ASSERT_TRUE(waitFor([&] { return node->treeChildrenLoaded; })) << title;
        // Neither row keeps its triangle, so an unreadable folder and an empty one look alike in
        // this respect. The tooltip and the text colour checked below are what tell them apart.
        EXPECT_FALSE(sidebar.hasChildren(sidebar.indexOf(node.get()))) << title;
    }
    const QString unreadable = sidebar.data(sidebar.indexOf(rows["vanishing"].get()), Qt::ToolTipRole).toString();
    EXPECT_TRUE(unreadable.startsWith("This folder cannot be read")) << unreadable.toStdString();
    EXPECT_TRUE(sidebar.data(sidebar.indexOf(rows["visible"].get()), Qt::ToolTipRole).isNull())
        << "an empty folder is just empty";
    EXPECT_NE(sidebar.data(sidebar.indexOf(rows["vanishing"].get()), Qt::ForegroundRole),
              sidebar.data(sidebar.indexOf(rows["visible"].get()), Qt::ForegroundRole));
}

}  // namespace
}  // namespace skerro
