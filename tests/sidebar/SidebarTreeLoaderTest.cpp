// Tree rows listed in the background: the main queue keeps running while a listing hangs, results go
// to their own rows, and a rebuild drops what is still on its way.
#include "sidebar/SidebarTreeLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/Dispatch.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using test::TempTree;

// Holds every listing at a gate until the test opens it, so a test can decide what happens while a
// listing is under way. The mutex guards started and released, which the listing threads and the
// test thread share.
class SidebarTreeLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs at the start of a listing. It reports its arrival, then sleeps until released is
        // set. That flag is never cleared, so listings begun after release() pass straight
        // through.
        SidebarTreeLoader::setListingHookForTesting([this](const std::filesystem::path&) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
    }
    // The gate opens before the hook is removed. A listing still asleep in it would otherwise wait
    // forever on members of a fixture about to be destroyed.
    void TearDown() override {
        release();
        SidebarTreeLoader::setListingHookForTesting({});
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::shared_ptr<SidebarNode> row(const char* relative) {
        return SidebarNode::make(SidebarNode::Kind::tree, relative, "folder", tree.path(relative));
    }

    TempTree tree{{"one/x/", ""}, {"one/y/", ""}, {"empty/", ""}};
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool released = false;
};

TEST_F(SidebarTreeLoaderTest, AHangingListingDoesNotBlockTheMainQueue) {
    SidebarTreeLoader loader;
    auto one = row("one");
    auto empty = row("empty");
    std::vector<std::string> applied;
    loader.request(one, false, [&](const auto& node, auto children) {
        applied.push_back(node->title);
        node->children = std::move(children);
    });
    // The row already has a listing pending, so this request is dropped together with its
    // callback. "one again" must never show up in applied.
    loader.request(one, false, [&](const auto& node, auto) { applied.push_back(node->title + " again"); });
    // Without a callback the row is still marked as loaded, which is what the wait further down
    // relies on for this row.
    loader.request(empty, false, nullptr);
    loader.request(empty, false, [&](const auto& node, auto) { applied.push_back(node->title + " again"); });
    EXPECT_TRUE(one->treeListingPending);
    EXPECT_TRUE(one->isExpandable()) << "a triangle until the listing says otherwise";

    bool ran = false;
    // Queued after the requests. It can only run in time if the listings wait on other threads and
    // not on this queue.
    Dispatch::main().async([&] { ran = true; });
    EXPECT_TRUE(Dispatch::main().runUntil([&] { return ran; }, 20)) << "the main queue runs while listings hang";
    EXPECT_TRUE(applied.empty());

    release();
    // Waits for both rows, because the two listings may finish in either order.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return applied.size() == 1 && empty->treeChildrenLoaded; }, 10));
    EXPECT_EQ(applied, (std::vector<std::string>{"one"})) << "one request per row";
    ASSERT_EQ(one->children.size(), 2u);
    EXPECT_EQ(one->children[0]->title, "x");
    EXPECT_TRUE(one->treeChildrenLoaded);
    EXPECT_TRUE(one->isExpandable());
    EXPECT_FALSE(empty->isExpandable()) << "listed and empty: no triangle";
}

TEST_F(SidebarTreeLoaderTest, ARebuildDropsResultsOnTheirWay) {
    SidebarTreeLoader loader;
    auto one = row("one");
    int applied = 0;
    loader.request(one, false, [&](const auto&, auto) { ++applied; });
    {
        // Waits until the listing has entered the hook, so that the reset meets one really in
        // progress and not one that has yet to start.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return started == 1; }));
    }
    loader.reset();
    release();
    // A new node for the same folder, as a rebuild would make. Results belong to the node and not
    // to the path, so the old listing must not fill this one.
    auto fresh = row("one");
    loader.request(fresh, false, [&](const auto&, auto) { ++applied; });
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return fresh->treeChildrenLoaded; }, 10));
    // The condition is never true, so this just runs the queue for 0.2 seconds. It gives a late
    // result of the old request time to arrive and raise applied to 2.
    Dispatch::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(one->children.empty()) << "the old row gets nothing";
    EXPECT_FALSE(one->treeChildrenLoaded);
}

TEST_F(SidebarTreeLoaderTest, AFolderThatCannotBeListedKeepsItsErrorInsteadOfLookingEmpty) {
    release();
    SidebarTreeLoader loader;
    auto empty = row("empty");
    // The tree has no folder of this name, so listing the row fails.
    auto gone = row("gone");
    loader.request(empty, false, nullptr);
    loader.request(gone, false, nullptr);
    // The loaded flag is set after a failure too. It means that the listing is over, and the error
    // tells how it ended.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return empty->treeChildrenLoaded && gone->treeChildrenLoaded; }, 10));
    EXPECT_FALSE(empty->treeListingError);
    // Asserted, because the next lines dereference it.
    ASSERT_TRUE(gone->treeListingError) << "an unlistable folder is not an empty one";
    EXPECT_EQ(gone->treeListingError->kind(), DuvaneError::Kind::notFound);
    EXPECT_EQ(gone->treeListingError->code().value(), ENOENT);
    EXPECT_TRUE(gone->children.empty());
    EXPECT_FALSE(gone->treeListingCut);
}

}  // namespace
}  // namespace skerro
