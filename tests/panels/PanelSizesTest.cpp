// What a panel keeps of its bundle and folder sizes, without a panel: which entry stands for a bundle,
// what a reload keeps, which sizes listed items take, which bundles are queued, and what a folder
// measurement records. Over a real folder tree, so bundle stamps are real.
#include "panels/PanelSizes.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Sizes = std::vector<PanelSizes::Size>;

// The tests hand in sizes and times themselves instead of measuring, while the stamps and
// modification dates come from the folders on disk.
class PanelSizesTest : public ::testing::Test {
protected:
    // The path has to exist in the tree, since the result is used without a check.
    FileItem item(const std::string& relative) const { return *FileItem::fromLocalPath(tree.path(relative)); }
    // An entry for the bundle as it is now, measured at `at`.
    ApplicationSizeEntry entryFor(const FileItem& bundle, std::optional<std::int64_t> bytes, Date at) const {
        // An entry carries the bundle's modification date and the stamp of its folder besides the
        // size, so a later change of the bundle can be told from them. No bytes stands for a
        // measurement that failed.
        return {bytes, bundle.modified, at, ApplicationSizes::folderStamp(bundle.url)};
    }

    test::TempTree tree{{"Apps/Tool.app/bin", "1234"},
                        {"Apps/Other.app/bin", "12"},
                        {"Apps/Plain/a", "a"},
                        {"Apps/z.txt", "z"},
                        {"Elsewhere/Far.app/bin", "f"}};
    // A fixed time passed to each call makes ages exact: an entry's age is the difference between
    // two given times and does not depend on how long the test runs.
    Date now = Date(std::chrono::seconds(1'800'000'000));
};

TEST_F(PanelSizesTest, ThePanelsOwnEntryStandsBeforeTheStartUpScansWhileItIsReusable) {
    const FileItem tool = item("Apps/Tool.app");
    PanelSizes sizes;
    EXPECT_EQ(sizes.cachedApplicationSize(tool, now), std::nullopt);

    // Start-up entries are keyed by the path as text, the panel's own by the bundle's path object.
    sizes.installStartupEntries({{tool.url.string(), entryFor(tool, 10, now)}});
    ASSERT_TRUE(sizes.cachedApplicationSize(tool, now));
    EXPECT_EQ(sizes.cachedApplicationSize(tool, now)->bytes, 10) << "the start-up scan's, by the bundle's path";

    // Recorded at the same time as the start-up entry, so after 120 seconds both are too old and
    // neither can stand in for the other.
    sizes.recordApplication(tool, 20, ApplicationSizes::folderStamp(tool.url), now);
    EXPECT_EQ(sizes.cachedApplicationSize(tool, now)->bytes, 20) << "the panel's own first";
    EXPECT_EQ(sizes.cachedApplicationSize(tool, now + 120s), std::nullopt) << "too old";

    // The item was read before this file was added and still holds the old date, so the change can
    // be found only by taking the folder's stamp anew. Both entries hold the old stamp and fall
    // together.
    tree.file("Apps/Tool.app/new", "n");
    EXPECT_EQ(sizes.cachedApplicationSize(tool, now), std::nullopt) << "the bundle changed since";
}

TEST_F(PanelSizesTest, AReloadKeepsOnlyWhatMayStillBeReused) {
    const FileItem tool = item("Apps/Tool.app");
    const FileItem other = item("Apps/Other.app");
    const FileItem far = item("Elsewhere/Far.app");
    struct Case {
        const char* what;
        bool keepSizeCache;
        bool scanRunning;
        std::vector<fs::path> ownKept;
        std::vector<std::string> startupKept;
    };
    // The scan's entry for Tool.app lies in the reloaded folder Apps and goes with a fresh reload;
    // the one for Far.app lies in Elsewhere and stays. While the scan still runs, a reload leaves
    // all its entries alone.
    const std::vector<Case> cases = {
        {"keeping the cache: sized and young entries stay",
         true,
         false,
         {tool.url},
         {tool.url.string(), far.url.string()}},
        {"a fresh reload: the panel's entries go, and the scan's in this folder", false, false, {}, {far.url.string()}},
        {"a fresh reload while the scan runs: the scan's stay", false, true, {}, {tool.url.string(), far.url.string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelSizes sizes;
        sizes.installStartupEntries(
            {{tool.url.string(), entryFor(tool, 1, now)}, {far.url.string(), entryFor(far, 1, now)}});
        // Sixty seconds is still young enough to be kept when the cache is kept, whereas the 120
        // seconds of Far.app below are too many.
        sizes.recordApplication(tool, 5, std::nullopt, now - 60s);
        sizes.recordApplication(other, std::nullopt, std::nullopt, now);  // a failed measurement
        sizes.recordApplication(far, 5, std::nullopt, now - 120s);        // too old
        sizes.queueApplications({other}, now);
        sizes.recordFolder(tree.path("Apps/Plain"), 1, nullptr, now);
        // This flag is shared by the whole program, not held by sizes. It is set just around the
        // reload and put back, so that it does not reach the next case or another test.
        ApplicationSizes::startupApplicationScanRunning = c.scanRunning;
        sizes.resetForReload(c.keepSizeCache, tree.path("Apps/"), now);
        ApplicationSizes::startupApplicationScanRunning = false;

        std::vector<fs::path> own;
        for (const auto& [url, entry] : sizes.applicationSizes()) own.push_back(url);
        std::vector<std::string> startup;
        for (const auto& [path, entry] : sizes.startupApplicationSizes()) startup.push_back(path);
        EXPECT_EQ(own, c.ownKept);
        EXPECT_EQ(startup, c.startupKept);
        // Folder sizes and pending bundles go with each kind of reload, whether or not the cache
        // is kept.
        EXPECT_TRUE(sizes.folderSizes().empty());
        EXPECT_FALSE(sizes.isApplicationPending(other.url));
    }
}

TEST_F(PanelSizesTest, ListedItemsTakeTheSizesKnownForThem) {
    const FileItem tool = item("Apps/Tool.app");
    const FileItem other = item("Apps/Other.app");
    const FileItem plain = item("Apps/Plain");
    const std::vector<FileItem> items = {tool, other, plain, item("Apps/z.txt")};
    PanelSizes sizes;
    sizes.recordApplication(tool, 4, ApplicationSizes::folderStamp(tool.url), now);
    // With the listed item passed along, the size can also be filed as a bundle entry if the item
    // is a bundle. Plain is none, so it has a folder size alone.
    sizes.recordFolder(plain.url, 1, &plain, now);
    sizes.recordFolder(other.url, 2, &other, now);  // a bundle measured as a folder gets an entry too

    // The result follows the order of the items, and z.txt, for which nothing is known, is left
    // out. Without the local disk Tool.app drops out too, because it has just a bundle entry.
    EXPECT_EQ(sizes.knownSizes(items, true, now), (Sizes{{tool.url, 4}, {other.url, 2}, {plain.url, 1}}));
    EXPECT_EQ(sizes.knownSizes(items, false, now), (Sizes{{other.url, 2}, {plain.url, 1}}))
        << "off the local disk bundles take only folder sizes";
    EXPECT_EQ(sizes.knownApplicationSizes(items, now), (Sizes{{tool.url, 4}, {other.url, 2}}));
    // Other.app still has its folder size of 2 at this point, yet it is missing: on the local disk
    // a bundle goes by its bundle entry alone, and that one is too old.
    EXPECT_EQ(sizes.knownSizes(items, true, now + 120s), (Sizes{{plain.url, 1}}))
        << "bundle entries age; folder sizes last until the reload";
}

// Of the four items Plain and z.txt are no bundles and Other.app has a fresh entry, which leaves
// Tool.app, whose last measurement failed.
TEST_F(PanelSizesTest, BundlesWithoutAReusableEntryAreQueuedOnce) {
    const FileItem tool = item("Apps/Tool.app");
    const FileItem other = item("Apps/Other.app");
    const std::vector<FileItem> items = {tool, other, item("Apps/Plain"), item("Apps/z.txt")};
    PanelSizes sizes;
    sizes.recordApplication(other, 2, ApplicationSizes::folderStamp(other.url), now);
    // An entry without bytes counts as unusable even though it is brand new, so the bundle is
    // measured again.
    sizes.recordApplication(tool, std::nullopt, std::nullopt, now);

    const std::vector<FileItem> queued = sizes.queueApplications(items, now);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].url, tool.url);
    EXPECT_TRUE(sizes.isApplicationPending(tool.url));
    EXPECT_FALSE(sizes.hasApplicationEntry(tool.url)) << "its unusable entry went";
    EXPECT_TRUE(sizes.queueApplications(items, now).empty()) << "already pending";

    // Recording a result ends the pending state. Otherwise the bundle could not be queued again
    // later.
    sizes.recordApplication(tool, 4, ApplicationSizes::folderStamp(tool.url), now);
    EXPECT_FALSE(sizes.isApplicationPending(tool.url));
    EXPECT_TRUE(sizes.hasApplicationEntry(tool.url));
}

TEST_F(PanelSizesTest, WhichItemsAFolderMeasurementCovers) {
    // The flags are set by hand on copies of real folders, so these cases differ from the plain
    // folder in that flag alone.
    FileItem parent = item("Apps");
    parent.isParentLink = true;
    FileItem link = item("Apps/Plain");
    link.isSymlink = true;
    FileItem package = item("Apps/Plain");
    package.isPackage = true;
    struct Case {
        const char* what;
        FileItem item;
        bool marked;
        bool measured;       // by a folder measurement of the items
        bool beforeMarking;  // by the toggle-mark command first
    };
    // The two questions have different answers on purpose: a link to a folder is left out of a
    // folder measurement but measured by the toggle-mark command, and a package is the other way
    // round. A folder already marked is about to be unmarked, so that command does not measure it.
    const std::vector<Case> cases = {
        {"a folder", item("Apps/Plain"), false, true, true},
        {"a marked folder", item("Apps/Plain"), true, true, false},
        {"a bundle", item("Apps/Tool.app"), false, true, true},
        {"a file", item("Apps/z.txt"), false, false, false},
        {"the parent entry", parent, false, false, false},
        {"a link to a folder", link, false, false, true},
        {"a package", package, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One item goes in at a time, so the count is 1 or 0.
        EXPECT_EQ(PanelSizes::measurableFolders({c.item}).size(), c.measured ? 1u : 0u);
        EXPECT_EQ(PanelSizes::measuresBeforeMarking(c.item, c.marked), c.beforeMarking);
    }

    PanelSizes sizes;
    // The return value tells whether the state changed, so a second start while measuring gives
    // false.
    EXPECT_TRUE(sizes.setMeasuringFolders(true));
    EXPECT_FALSE(sizes.setMeasuringFolders(true));
    EXPECT_TRUE(sizes.isMeasuringFolders());
    // The size is kept as -1, which tells a failed folder from one never measured. Without an item
    // nothing shows that the path is a bundle, so no bundle entry is made.
    sizes.recordFolder(tree.path("Apps/Tool.app"), -1, nullptr, now);
    EXPECT_EQ(sizes.folderSizes().at(tree.path("Apps/Tool.app")), -1) << "a failed measurement";
    EXPECT_FALSE(sizes.hasApplicationEntry(tree.path("Apps/Tool.app"))) << "not listed: no entry";
    const FileItem tool = item("Apps/Tool.app");
    // The same failure with the item at hand: the folder size is -1, but the bundle entry has no
    // bytes, so -1 never appears there as a size.
    sizes.recordFolder(tool.url, -1, &tool, now);
    EXPECT_EQ(sizes.applicationSizes().at(tool.url).bytes, std::nullopt);
    EXPECT_TRUE(sizes.setMeasuringFolders(false));
}

}  // namespace
}  // namespace skerro
