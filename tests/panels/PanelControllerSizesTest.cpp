// Application and folder sizes of a panel over real folders, with a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/OperationControl.h"
#include "panels/ApplicationSizes.h"
#include "panels/PanelController.h"
#include "panels/PanelTestSupport.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::cursorOn;
using test::FakeHost;
using test::rowNames;
using test::waitForListing;

// A clock that stands still until the test moves it.
class FakeClock {
public:
    // The lambda reads the member on each call, so changing "now" takes effect at once. It holds a
    // pointer to this object, and the destructor therefore takes the clock out again.
    FakeClock() {
        ApplicationSizes::setClockForTesting([this] { return now; });
    }
    ~FakeClock() { ApplicationSizes::setClockForTesting(nullptr); }
    // A fixed start makes ages exact: time passes only where a test adds to it, so 119 s and 120 s
    // can be told apart.
    Date now = Date(std::chrono::seconds(1'800'000'000));
};

// Returns a copy of the row's item as it is now, or nothing if no row has the name. Call it again
// after a measurement, as an earlier copy keeps its old size.
std::optional<FileItem> listed(const PanelController& panel, const std::string& name) {
    if (const std::optional<std::size_t> row = panel.listing().rowNamed(name)) return panel.listing().item(*row);
    return std::nullopt;
}

bool waitForMeasurements(const PanelController& panel) {
    return Dispatch::main().runUntil(
        [&] {
            // The indicator covers folder sizes asked for with calculateFolderSizes(), while
            // bundles are followed through their own pending state below. Waiting for one of them
            // would miss the other.
            if (panel.isBusyIndicatorShown()) return false;
            for (const FileItem& item : panel.listing().allItems())
                if (panel.sizes().isApplicationPending(item.url)) return false;
            return true;
        },
        10);
}

// The fixture combines a folder of known sizes with a clock under the test's control. Panels are
// made inside the tests, so they are gone before the clock and the tree are destroyed.
class PanelControllerSizesTest : public test::PanelControllerFixture {
protected:
    void SetUp() override {
        // The sizes are chosen to add up to known sums: Tool.app holds 1000 + 24 = 1024 bytes, and
        // Plain holds 300 + 200 = 500, of which 200 are in a subfolder.
        tree.build({{"Tool.app/Contents/bin", std::string(1000, 'x')},
                    {"Tool.app/Contents/Info", std::string(24, 'i')},
                    {"Plain/a", std::string(300, 'a')},
                    {"Plain/Sub/b", std::string(200, 'b')},
                    {"Empty/"},
                    {"z.txt", "zz"}});
        // The link has a bundle's name and leads to a real bundle, so code that looks at the name
        // alone would measure it.
        tree.symlink("Link.app", tree.path("Tool.app"));
    }

    std::unique_ptr<PanelController> listedPanel() {
        auto panel = test::makeListedPanel(tree.root(), &host);
        // Listing the folder already starts measuring its bundles. Waiting here gives tests a
        // panel with Tool.app measured and nothing under way.
        EXPECT_TRUE(waitForMeasurements(*panel));
        return panel;
    }

    FakeClock clock;
    test::TempTree tree;
};

TEST_F(PanelControllerSizesTest, StampsChangeWithTheFolderAndLinksHaveNone) {
    const auto before = ApplicationSizes::folderStamp(tree.path("Tool.app"));
    ASSERT_TRUE(before.has_value());
    // Three colons separate four fields, the form that the made-up stamps such as "1:2:3:4" in the
    // next test follow.
    EXPECT_EQ(std::count(before->begin(), before->end(), ':'), 3) << *before;
    EXPECT_EQ(ApplicationSizes::folderStamp(tree.path("Tool.app")), before)
        << "a stamp is stable while nothing changes";
    // The new entry is placed directly inside the bundle, since the stamp is taken from that
    // folder itself.
    tree.file("Tool.app/New", "n");
    EXPECT_NE(ApplicationSizes::folderStamp(tree.path("Tool.app")), before) << "an entry added inside";
    EXPECT_FALSE(ApplicationSizes::folderStamp(tree.path("Link.app"))) << "a link to a folder";
    EXPECT_FALSE(ApplicationSizes::folderStamp(tree.path("z.txt"))) << "a file";
    EXPECT_FALSE(ApplicationSizes::folderStamp(tree.path("missing"))) << "nothing there";
}

// An entry may be reused only if it passes every condition, so each refused case starts from a
// good entry and spoils a single thing.
TEST_F(PanelControllerSizesTest, ReuseNeedsSizeDateAgeAndStamp) {
    FileItem item;
    item.url = tree.path("Tool.app");
    item.modified = Date(100s);
    const std::string stamp = "1:2:3:4";
    const ApplicationSizeEntry good{42, Date(100s), clock.now, stamp};
    struct Case {
        const char* what;
        ApplicationSizeEntry entry;
        Date now;
        std::optional<std::string> currentStamp;
        bool reusable;
    };
    // The age must be at least 0 and below 120 s: 119 s passes, while 120 s and -1 s do not. A
    // time before the measurement is refused because the clock must have been set back.
    const Case cases[] = {
        {"fresh", good, clock.now + 119s, stamp, true},
        {"120 s old", good, clock.now + 120s, stamp, false},
        {"from the future", good, clock.now - 1s, stamp, false},
        {"no size", {std::nullopt, Date(100s), clock.now, stamp}, clock.now, stamp, false},
        {"negative size", {-1, Date(100s), clock.now, stamp}, clock.now, stamp, false},
        {"other date", {42, Date(101s), clock.now, stamp}, clock.now, stamp, false},
        {"one date absent", {42, std::nullopt, clock.now, stamp}, clock.now, stamp, false},
        {"stamp changed", good, clock.now, std::string("1:2:3:5"), false},
        {"folder gone", good, clock.now, std::nullopt, false},
        {"entry without stamp", {42, Date(100s), clock.now, std::nullopt}, clock.now, stamp, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationSizes::isReusable(c.entry, item, c.now, c.currentStamp), c.reusable) << c.what;
    // An absent date matches only another absent date. In the table above, an entry without a date
    // was refused for an item that has one.
    FileItem undated = item;
    undated.modified.reset();
    EXPECT_TRUE(ApplicationSizes::isReusable({42, std::nullopt, clock.now, stamp}, undated, clock.now, stamp))
        << "both dates absent count as equal";
}

// Follows one bundle through three reloads: reused after 60 s, measured again when its stamp
// changes, and measured again when its age reaches the limit. The check time, read from the fake
// clock, tells reuse from a new measurement.
TEST_F(PanelControllerSizesTest, BundlesAreMeasuredOnceAndAgainAfterAChangeOrTwoMinutes) {
    auto panel = listedPanel();
    ASSERT_TRUE(listed(*panel, "Tool.app"));
    EXPECT_EQ(listed(*panel, "Tool.app")->size, 1024);
    ASSERT_EQ(panel->sizes().applicationSizes().count(tree.path("Tool.app")), 1u);
    EXPECT_EQ(panel->sizes().applicationSizes().at(tree.path("Tool.app")).checkedAt, clock.now);

    // A link named like a bundle is never measured.
    EXPECT_LT(listed(*panel, "Link.app")->size, 0);
    EXPECT_FALSE(panel->sizes().isApplicationPending(tree.path("Link.app")));
    EXPECT_EQ(panel->sizes().applicationSizes().count(tree.path("Link.app")), 0u);

    const Date measuredAt = clock.now;
    // 60 s is within the 120 s limit and the bundle is unchanged, so the entry still counts. The
    // size is checked without waiting for measurements, because it must be there with the listing.
    clock.now += 60s;
    panel->reloadListing(std::nullopt, true, true);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(listed(*panel, "Tool.app")->size, 1024) << "shown at once from the cache";
    EXPECT_FALSE(panel->sizes().isApplicationPending(tree.path("Tool.app")));
    EXPECT_EQ(panel->sizes().applicationSizes().at(tree.path("Tool.app")).checkedAt, measuredAt)
        << "reused, not measured";

    // An entry added directly inside changes the bundle's stamp: measured again within the 120 s.
    tree.file("Tool.app/Extra", std::string(76, 'e'));
    panel->reloadListing(std::nullopt, true, true);
    ASSERT_TRUE(waitForListing(*panel));
    ASSERT_TRUE(waitForMeasurements(*panel));
    EXPECT_EQ(listed(*panel, "Tool.app")->size, 1100);
    EXPECT_EQ(panel->sizes().applicationSizes().at(tree.path("Tool.app")).checkedAt, clock.now);

    const Date second = clock.now;
    // The entry is now exactly 120 s old and the bundle has not changed, so the age limit alone
    // causes the measurement.
    clock.now += 120s;
    panel->reloadListing(std::nullopt, true, true);
    ASSERT_TRUE(waitForListing(*panel));
    ASSERT_TRUE(waitForMeasurements(*panel));
    EXPECT_GT(panel->sizes().applicationSizes().at(tree.path("Tool.app")).checkedAt, second)
        << "120 s later it is measured again";
}

// Plain folders, unlike bundles, have no size until one is requested, and a reload throws the
// result away.
TEST_F(PanelControllerSizesTest, FolderSizesAreMeasuredOnRequestAndLastUntilTheNextReload) {
    auto panel = listedPanel();
    EXPECT_LT(listed(*panel, "Plain")->size, 0);
    // All rows are passed, including the parent entry and the link, to show that the panel leaves
    // those out by itself.
    panel->calculateFolderSizes(panel->listing().rowItems());
    // The indicator must be on as soon as the call returns, before the main queue has run;
    // otherwise the wait below could end before the work began.
    EXPECT_TRUE(panel->isBusyIndicatorShown());
    ASSERT_TRUE(waitForMeasurements(*panel));
    // 300 bytes in the folder and 200 in its subfolder: the whole tree below is counted.
    EXPECT_EQ(listed(*panel, "Plain")->size, 500);
    EXPECT_EQ(listed(*panel, "Empty")->size, 0) << "an empty folder measures 0";
    EXPECT_LT(listed(*panel, "Link.app")->size, 0) << "links are not measured";
    EXPECT_EQ(panel->sizes().folderSizes().count(tree.path("Link.app")), 0u);
    EXPECT_EQ(panel->sizes().folderSizes().count(tree.root().parent_path()), 0u) << "never the parent entry";

    // A marked measured folder counts in the marked sum; an empty one adds nothing.
    cursorOn(*panel, "Empty");
    panel->toggleMark(panel->selection().cursor());
    const std::string emptyMarked = panel->statusText();
    panel->toggleMark(panel->selection().cursor());
    cursorOn(*panel, "Plain");
    panel->toggleMark(panel->selection().cursor());
    EXPECT_NE(panel->statusText(), emptyMarked);

    panel->reloadListing(std::nullopt, true, false);
    ASSERT_TRUE(waitForListing(*panel));
    // The stored sizes must go together with the ones in the rows, or the next listing could show
    // an old sum.
    EXPECT_TRUE(panel->sizes().folderSizes().empty());
    EXPECT_LT(listed(*panel, "Plain")->size, 0);
}

TEST_F(PanelControllerSizesTest, AReloadDropsAFolderSizeInFlightAndStopsTheIndicator) {
    auto panel = listedPanel();
    // There is no wait after the request, so the reload is started with the measurement still to
    // be delivered.
    panel->calculateFolderSizes({*listed(*panel, "Plain")});
    panel->reloadListing(std::nullopt, true, false);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_FALSE(panel->isBusyIndicatorShown());
    // Whatever the old request posts arrives after the new listing and is dropped.
    Dispatch::main().runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(panel->sizes().folderSizes().empty());
    EXPECT_LT(listed(*panel, "Plain")->size, 0);
}

// Each size that arrives can move rows in a list sorted by size, so the cursor and the marks have
// to follow their items and not their row numbers.
TEST_F(PanelControllerSizesTest, SortingBySizeWhileResultsArriveKeepsCursorAndMarks) {
    auto panel = listedPanel();
    panel->setSort({SortColumn::size, false});
    cursorOn(*panel, "z.txt");
    panel->toggleMark(panel->selection().cursor());
    cursorOn(*panel, "Empty");
    panel->calculateFolderSizes(panel->listing().rowItems());
    ASSERT_TRUE(waitForMeasurements(*panel));
    EXPECT_EQ(panel->cursorItem()->name, "Empty");
    EXPECT_EQ(test::markedNames(*panel), std::vector<std::string>{"z.txt"});
    // Plain folders sort among themselves by their measured size.
    const auto names = rowNames(*panel);
    // The iterators point into the same list of row names, so comparing them compares the
    // positions of the two rows.
    const auto plain = std::find(names.begin(), names.end(), "Plain");
    const auto empty = std::find(names.begin(), names.end(), "Empty");
    EXPECT_LT(plain, empty) << "500 bytes before 0 in descending order";
}

TEST_F(PanelControllerSizesTest, MarkingAFolderMeasuresItButUnmarkingDoesNot) {
    auto panel = listedPanel();
    cursorOn(*panel, "Plain");
    // The command is used instead of toggleMark(), since it is the user's marking that asks for
    // the size.
    panel->performPanelCommand(CommandID::toggleMark);
    ASSERT_TRUE(waitForMeasurements(*panel));
    EXPECT_EQ(panel->sizes().folderSizes().count(tree.path("Plain")), 1u);
    EXPECT_EQ(test::markedNames(*panel), std::vector<std::string>{"Plain"});

    // The reload drops the measured size but keeps the mark. The command then unmarks, and a size
    // found afterwards could only come from a new measurement.
    panel->reloadListing(std::nullopt, true, false);
    ASSERT_TRUE(waitForListing(*panel));
    cursorOn(*panel, "Plain");
    panel->performPanelCommand(CommandID::toggleMark);  // unmarks
    EXPECT_FALSE(panel->isBusyIndicatorShown());
    EXPECT_TRUE(panel->sizes().folderSizes().empty());
}

TEST_F(PanelControllerSizesTest, RemoteFoldersAreNeverMeasured) {
    auto provider = std::make_shared<test::TestProvider>(test::TestProvider::Kind::server);
    // The panel shows the same folder as the other tests, with Tool.app and Plain in it, so the
    // provider being a server is the only reason not to measure.
    PanelController panel(0, {std::make_shared<PanelTab>(provider, tree.root())});
    panel.setHost(&host);
    panel.reloadListing();
    ASSERT_TRUE(waitForListing(panel));
    // Neither way of measuring may start: not the one that comes with a listing, nor the one on
    // request below.
    EXPECT_FALSE(panel.sizes().isApplicationPending(tree.path("Tool.app")));
    panel.calculateFolderSizes(panel.listing().rowItems());
    EXPECT_FALSE(panel.isBusyIndicatorShown());
    EXPECT_TRUE(panel.sizes().folderSizes().empty());
}

TEST_F(PanelControllerSizesTest, StartupScanFindsEachBundleOnceAndCountsIssues) {
    tree.build({{"Apps/One.app/x", "1234"}, {"Apps/Group/Two.app/y", "12"}, {"Apps/Group/Plain/z", "1"}});
    tree.symlink("Apps/Linked.app", tree.path("Tool.app"));
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> reports;
    OperationControl control;
    // Apps/Group is passed both by itself and as part of Apps, so Two.app can be reached twice but
    // must count once. Missing does not exist and adds one issue without ending the scan.
    const StartupApplicationScan scan = ApplicationSizes::scanApplications(
        {tree.path("Apps"), tree.path("Apps/Group"), tree.path("Missing")}, &control,
        [&](std::int64_t done, std::int64_t total, std::int64_t issues) { reports.emplace_back(done, total, issues); });
    EXPECT_EQ(scan.total, 2) << "overlapping folders find each bundle once; links are skipped";
    EXPECT_EQ(scan.completed, 2);
    EXPECT_EQ(scan.issues, 1) << "the missing folder";
    ASSERT_EQ(scan.entries.count(tree.path("Apps/One.app").string()), 1u);
    EXPECT_EQ(scan.entries.at(tree.path("Apps/One.app").string()).bytes, 4);
    EXPECT_EQ(scan.entries.at(tree.path("Apps/Group/Two.app").string()).bytes, 2);
    // One report comes before any bundle is measured, then one after each of the two. The first
    // already has the total of 2 and the issue of the missing folder, so progress can be shown
    // from the start.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.front(), std::make_tuple(std::int64_t{0}, std::int64_t{2}, std::int64_t{1}));
    EXPECT_EQ(reports.back(), std::make_tuple(std::int64_t{2}, std::int64_t{2}, std::int64_t{1}));

    control.cancel();
    // With the control already cancelled, the scan gives up before it counts the bundles that are
    // there.
    EXPECT_EQ(ApplicationSizes::scanApplications({tree.path("Apps")}, &control).total, 0) << "cancelled first";
}

TEST_F(PanelControllerSizesTest, StartupScanRecordsNoBundleChangedWhileItWasMeasured) {
    tree.build({{"Apps/Calm.app/x", "12"}, {"Apps/Busy.app/x", "1234"}});
    // The hook adds an entry to Busy.app once it has been measured and before the scan ends, which
    // changes the folder's stamp. Calm.app is left alone for comparison.
    ApplicationSizes::setScanMeasuredHookForTesting([&](const fs::path& bundle) {
        if (bundle.filename() == "Busy.app") test::writeFile(bundle / "added", "new");
    });
    const StartupApplicationScan scan = ApplicationSizes::scanApplications({tree.path("Apps")}, nullptr);
    // The hook is taken out before the checks, so that it cannot act on the scans of later tests.
    ApplicationSizes::setScanMeasuredHookForTesting(nullptr);
    EXPECT_EQ(scan.total, 2);
    // A bundle counts as completed once it has been dealt with, even if no size is recorded for
    // it. Total and completed therefore agree, and the issue shows the difference.
    EXPECT_EQ(scan.completed, 2);
    EXPECT_EQ(scan.issues, 1) << "the changed bundle";
    EXPECT_EQ(scan.entries.count(tree.path("Apps/Busy.app").string()), 0u) << "its size may be wrong";
    EXPECT_EQ(scan.entries.count(tree.path("Apps/Calm.app").string()), 1u);
}

TEST_F(PanelControllerSizesTest, StartupScanCountsWhatItCannotReadAndRecordsTheRest) {
    // Root can read folders whatever their mode, so the scan has to run as another user, and only
    // root can switch to one.
    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to drop to another user");
    tree.build({{"Apps/Open.app/x", "12"},
                {"Apps/Locked/Hidden.app/x", "1"},
                {"Apps/Partly.app/x", "1"},
                {"Apps/Partly.app/private/y", "1"}});
    // The empty name is the temporary folder itself. It and the folders below must be open to the
    // other user, or the scan would fail on the way and not at the two folders locked on purpose.
    for (const char* folder : {"", "Apps", "Apps/Open.app", "Apps/Partly.app"})
        ::chmod(tree.path(folder).c_str(), 0755);
    ::chmod(tree.path("Apps/Locked").c_str(), 0700);
    ::chmod(tree.path("Apps/Partly.app/private").c_str(), 0700);
    const fs::path apps = tree.path("Apps");
    // The result comes back as a number, 0 for success and 1 to 4 for the check that failed, so
    // the expectation below shows where it went wrong.
    const int status = test::runUnprivileged([&] {
        const StartupApplicationScan scan = ApplicationSizes::scanApplications({apps}, nullptr);
        if (scan.total != 2) return 1;  // Open.app and Partly.app; Locked cannot be listed
        if (scan.completed != 2) return 2;
        if (scan.issues != 2) return 3;  // the locked folder and the partly unreadable bundle
        // Partly.app holds one readable byte and one in its locked subfolder. Its sum would be too
        // small, so it gets no entry although it was counted.
        if (scan.entries.size() != 1 || scan.entries.count((apps / "Open.app").string()) != 1) return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(PanelControllerSizesTest, StartupEntriesAreInstalledAndReusedWithoutMeasuring) {
    // Tool.app is the only entry, as the link to it is skipped and the other folders are not
    // bundles.
    const StartupApplicationScan scan = ApplicationSizes::scanApplications({tree.root()}, nullptr);
    ASSERT_EQ(scan.entries.size(), 1u);
    // The flag is set before the panel lists the folder, because the listing is what would
    // schedule the bundle for measuring.
    ApplicationSizes::startupApplicationScanRunning = true;
    auto panel = test::makeListedPanel(tree.root(), &host);
    EXPECT_FALSE(panel->sizes().isApplicationPending(tree.path("Tool.app")))
        << "nothing is scheduled while the scan runs";
    EXPECT_LT(listed(*panel, "Tool.app")->size, 0);
    // The flag is shared by all panels and must be cleared again, also because the last step
    // expects this panel to measure.
    ApplicationSizes::startupApplicationScanRunning = false;

    // The entry is 30 s old when it is installed, still below the 120 s limit, so the panel may
    // use its size of 1024.
    clock.now += 30s;
    panel->installStartupScan(scan.entries);
    EXPECT_EQ(listed(*panel, "Tool.app")->size, 1024);
    EXPECT_FALSE(panel->sizes().isApplicationPending(tree.path("Tool.app")));
    // Start-up entries are kept apart from the panel's own measurements, so an empty map here
    // shows that the size came from the scan.
    EXPECT_TRUE(panel->sizes().applicationSizes().empty()) << "reused, not measured by the panel";

    // A plain reload of the bundle's own folder drops its start-up entry: the panel measures it.
    panel->reloadListing(std::nullopt, true, false);
    ASSERT_TRUE(waitForListing(*panel));
    // This is checked before the wait for measurements. The count of 1 that follows can then only
    // come from the panel's own work.
    EXPECT_TRUE(panel->sizes().startupApplicationSizes().empty());
    ASSERT_TRUE(waitForMeasurements(*panel));
    EXPECT_EQ(panel->sizes().applicationSizes().count(tree.path("Tool.app")), 1u);
}

}  // namespace
}  // namespace skerro
