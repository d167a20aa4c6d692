/*
 * Tests how cloud placeholders are recognised, refused, started and waited for. A fake backend
 * plays a script of polls for each file, and it records starts and polls in order and adds up the
 * time it is asked to sleep. Tests script the files first, then call the function and compare
 * events, sleeps and errors, so a minute of waiting costs no real time. A scope object installs
 * the fake for the process and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <set>
#include <system_error>
#include <vector>

#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "support/ErrorCapture.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;
namespace fs = std::filesystem;

using skerro::test::duvaneErrorOf;

namespace {

// A scripted cloud drive. Each placeholder runs through a script of polls: 'i' idle, 'd' downloading,
// then local once the script is used up. The clock is the count of sleeps.
class FakeCloud : public CloudFileBackend {
public:
    struct Item {
        // One character is used up by each poll. "id" answers idle, then downloading, and the
        // third poll finds the file local; an empty script means local from the start.
        std::string script;
        std::optional<std::string> error;
        std::size_t polls = 0;
        bool started = false;
    };

    bool hasDatalessFlag(const fs::path& path) override { return isPending(path); }
    CloudItemState itemState(const fs::path& path) override {
        auto it = items.find(path);
        // A path without a script gets a default state, so ordinary files can sit beside scripted
        // ones.
        if (it == items.end()) return {};
        return {true, true, isPending(path) ? CloudDownloadingStatus::notDownloaded : CloudDownloadingStatus::current};
    }
    void startDownloading(const fs::path& path) override {
        // Thrown before anything is recorded, so a refused start leaves neither an event nor a
        // started flag.
        if (refuseStart) throw std::system_error(EIO, std::generic_category(), "refused");
        items.at(path).started = true;
        events.push_back("start " + path.filename().string());
    }
    CloudDownloadState downloadState(const fs::path& path) override {
        // Uses at(), which throws for an unscripted path, so polling an ordinary file fails the
        // test instead of passing unnoticed.
        Item& item = items.at(path);
        events.push_back("poll " + path.filename().string());
        CloudDownloadState state;
        if (item.error) state.downloadingError = item.error;
        if (item.polls < item.script.size()) {
            // The script is read before the counter moves on, so the first poll sees character 0.
            state.isDownloading = item.script[item.polls] == 'd';
            state.downloadingStatus = CloudDownloadingStatus::notDownloaded;
        } else {
            state.downloadingStatus = CloudDownloadingStatus::downloaded;
        }
        ++item.polls;
        return state;
    }
    void sleepFor(double seconds) override {
        sleptSeconds += seconds;
        ++sleeps;
        // Called after the count has gone up, so a callback that looks at the number of sleeps
        // sees the current one included.
        if (onSleep) onSleep();
    }

    bool isPending(const fs::path& path) const {
        // Looks up with find because operator[] would add an entry for each path asked about. The
        // file stops being pending once the last character is used, one poll before downloadState
        // says so.
        auto it = items.find(path);
        return it != items.end() && it->second.polls < it->second.script.size();
    }

    std::map<fs::path, Item> items;
    std::vector<std::string> events;
    double sleptSeconds = 0;
    int sleeps = 0;
    bool refuseStart = false;
    std::function<void()> onSleep;
};

struct FakeCloudScope {
    // The test keeps its own shared pointer to the installed fake, so it can change scripts and
    // read events while the code under test uses it.
    FakeCloudScope() : cloud(std::make_shared<FakeCloud>()) { CloudFileBackend::setCurrent(cloud); }
    ~FakeCloudScope() { CloudFileBackend::setCurrent(nullptr); }
    std::shared_ptr<FakeCloud> cloud;
};

}  // namespace

// No fake is installed here. A path that does not exist is simply not a placeholder and is passed
// over by starting and downloading; only requiring a downloaded file reports it.
TEST(CloudFilesTest, LocalItemsAreNeverPlaceholders) {
    TempTree tree{{"file", "x"}, {"folder/", ""}};
    tree.symlink("link", "file");
    for (const char* name : {"file", "folder", "link", "missing"}) {
        EXPECT_FALSE(isCloudPlaceholder(tree.path(name))) << name;
        EXPECT_NO_THROW(startCloudDownloadIfNeeded(tree.path(name))) << name;
    }
    EXPECT_NO_THROW(
        downloadCloudFiles({tree.path("file"), tree.path("folder"), tree.path("link"), tree.path("missing")}));
    for (const char* name : {"file", "folder", "link"})
        EXPECT_NO_THROW(requireDownloadedCloudFile(tree.path(name))) << name;
    // An item whose attributes cannot be read fails with the platform's error.
    EXPECT_THROW(requireDownloadedCloudFile(tree.path("missing")), std::system_error);
}

TEST(CloudFilesTest, PlaceholderNeedsTheFlagAFileAndTheNotDownloadedStatus) {
    TempTree tree{{"evicted", ""}, {"folder/", ""}};
    tree.symlink("link", "evicted");
    FakeCloudScope scope;
    // The backend flags three paths in the same way, so only the kind of file on disk can make the
    // answers differ.
    scope.cloud->items[tree.path("evicted")].script = "i";
    scope.cloud->items[tree.path("folder")].script = "i";
    scope.cloud->items[tree.path("link")].script = "i";
    EXPECT_TRUE(isCloudPlaceholder(tree.path("evicted")));
    EXPECT_FALSE(isCloudPlaceholder(tree.path("folder")));  // lstat must show a regular file
    EXPECT_FALSE(isCloudPlaceholder(tree.path("link")));

    EXPECT_EQ(duvaneErrorOf([&] { requireDownloadedCloudFile(tree.path("evicted")); }).description(),
              "Not supported: Download the cloud file before starting this operation.");
    EXPECT_NO_THROW(requireDownloadedCloudFile(tree.path("link")));  // links are not followed

    startCloudDownloadIfNeeded(tree.path("evicted"));
    EXPECT_TRUE(scope.cloud->items[tree.path("evicted")].started);
    // The file is still pending, since starting uses up no poll, so a second start is really
    // tried. Its error is swallowed here, whereas downloadCloudFiles lets it through, as a later
    // test shows.
    scope.cloud->refuseStart = true;
    EXPECT_NO_THROW(startCloudDownloadIfNeeded(tree.path("evicted")));
}

TEST(CloudFilesTest, WaitsForEachPlaceholderInTurnPollingEveryFifthOfASecond) {
    TempTree tree{{"a", ""}, {"local", ""}, {"b", ""}};
    FakeCloudScope scope;
    scope.cloud->items[tree.path("a")].script = std::string(15, 'd');  // 3 s of downloading
    scope.cloud->items[tree.path("b")].script = "id";
    downloadCloudFiles({tree.path("a"), tree.path("local"), tree.path("b")});

    // Both starts come before the first poll, so the downloads can run side by side while the
    // waiting goes file by file. The local file leaves no event.
    std::vector<std::string> expected = {"start a", "start b"};
    for (int i = 0; i < 16; ++i) expected.push_back("poll a");
    for (int i = 0; i < 3; ++i) expected.push_back("poll b");
    EXPECT_EQ(scope.cloud->events, expected);
    // The wait polls first and sleeps only if the file is not yet local: 16 polls of a need 15
    // sleeps and 3 polls of b need 2. Together 17 sleeps of 0.2 s make 3.4 s.
    EXPECT_EQ(scope.cloud->sleeps, 17);
    EXPECT_NEAR(scope.cloud->sleptSeconds, 3.4, 1e-9);
}

TEST(CloudFilesTest, GivesUpAfterSixtySecondsWithoutDownloadingActivity) {
    TempTree tree{{"stuck.pages", ""}, {"slow", ""}};
    FakeCloudScope scope;
    scope.cloud->items[tree.path("stuck.pages")].script = std::string(1000, 'i');
    EXPECT_EQ(duvaneErrorOf([&] { downloadCloudFiles({tree.path("stuck.pages")}); }).description(),
              "“stuck.pages” could not be downloaded from iCloud. Check the internet connection.");
    // 299 sleeps of 0.2 s. The 300th idle poll completes the 60 seconds and gives the error
    // instead of another sleep. The tolerance covers rounding from adding 0.2 so often.
    EXPECT_NEAR(scope.cloud->sleptSeconds, 59.8, 1e-6);

    // Activity resets the idle time: 59.8 s idle, downloading, 59.8 s idle again, then done.
    scope.cloud->sleptSeconds = 0;
    // Each idle run is one poll short of the limit, so only the reset by the single "d" lets it
    // finish. The 599 scripted polls are each followed by a sleep, 119.8 s in total.
    scope.cloud->items[tree.path("slow")].script = std::string(299, 'i') + "d" + std::string(299, 'i');
    EXPECT_NO_THROW(downloadCloudFiles({tree.path("slow")}));
    EXPECT_NEAR(scope.cloud->sleptSeconds, 119.8, 1e-6);
}

TEST(CloudFilesTest, FailuresOfTheDownload) {
    TempTree tree{{"report.key", ""}};
    fs::path file = tree.path("report.key");
    {
        FakeCloudScope scope;
        // The error is reported with the first poll and ends the wait, although the script says
        // the file is still downloading.
        scope.cloud->items[file] = {"dd", "The server is unreachable."};
        EXPECT_EQ(duvaneErrorOf([&] { downloadCloudFiles({file}); }),
                  DuvaneError::general("“report.key” could not be downloaded from iCloud: The server is unreachable."));
    }
    {
        FakeCloudScope scope;
        scope.cloud->items[file].script = "dd";
        scope.cloud->refuseStart = true;
        EXPECT_THROW(downloadCloudFiles({file}), std::system_error);
    }
    {
        // Cancelling while waiting ends the call at the next poll.
        FakeCloudScope scope;
        // Long enough that the download cannot finish before the cancel does its work.
        scope.cloud->items[file].script = std::string(100, 'd');
        OperationControl control;
        scope.cloud->onSleep = [&] {
            if (scope.cloud->sleeps == 4) control.cancel();
        };
        EXPECT_TRUE(duvaneErrorOf([&] { downloadCloudFiles({file}, &control); }).isCancelled());
        // Poll and sleep alternate, so the cancel during the fourth sleep is noticed before a
        // fifth poll is made.
        EXPECT_EQ(scope.cloud->items[file].polls, 4u);
    }
}
