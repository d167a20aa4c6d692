/*
 * Tests what the FileProvider base class and the staging helpers do for a provider that is not
 * local. CopyingProvider implements only the plain fetch and upload, so calls to the overloads
 * with an event handler have to reach those through the base class. Each fetch fills a new staging
 * folder, which the caller must remove on success and which must be gone after a failure.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/StagingFolders.h"
#include "support/TempTree.h"

using namespace skerro;
namespace fs = std::filesystem;

namespace {

// A provider that is not local: it "downloads" by writing each item into a staging folder, and can
// be told to lose one copy on the way.
class CopyingProvider : public FileProvider {
public:
    std::string identifier() const override { return "test.copying"; }
    std::string title() const override { return "Server"; }
    bool isLocal() const override { return false; }
    bool isWritable() const override { return false; }
    fs::path rootURL() const override { return "/"; }
    std::vector<FileItem> listItems(const fs::path&, bool, OperationControl*) override { return {}; }
    std::string displayPath(const fs::path& url) const override { return title() + url.string(); }
    void createFolder(const std::string&, const fs::path&) override { throw DuvaneError::unsupported("create"); }
    void deleteItems(const std::vector<FileItem>&, OperationControl*) override {}
    void rename(const FileItem&, const std::string&) override {}
    std::vector<fs::path> fetchLocalCopies(const std::vector<FileItem>& items, OperationControl*,
                                           const ItemHandler& onItem) override {
        fs::path staging = makeStagingFolder();
        // Remembered before anything can throw, so a test can still look for the folder after a
        // failed fetch.
        lastStaging = staging;
        std::vector<fs::path> copies;
        for (const FileItem& item : items) {
            if (onItem) onItem(item.name);
            fs::path copy = staging / item.name;
            if (item.name != loseThis) skerro::test::writeFile(copy, "data");
            // The path is listed even when the file was not written; that gives
            // requireLocalCopies() a missing copy to find.
            copies.push_back(copy);
        }
        // With an item lost, this call throws and the return below is not reached; the test
        // expects sourceChanged and no staging folder left behind.
        requireLocalCopies(copies, staging);
        return copies;
    }
    void upload(const std::vector<fs::path>&, const fs::path&, OperationControl*, const ItemHandler&) override {
        ++uploads;
    }

    std::string loseThis;
    fs::path lastStaging;
    int uploads = 0;
};

FileItem remoteItem(const std::string& name) {
    FileItem item;
    item.url = fs::path("/remote") / name;
    item.name = name;
    return item;
}

}  // namespace

TEST(FileProviderTest, EventOverloadsFallBackToThePlainOperations) {
    CopyingProvider provider;
    // The overrides in CopyingProvider hide the base overloads that take an event handler, so
    // those can only be called through a reference to the base.
    FileProvider& asProvider = provider;
    std::vector<std::string> started;
    int events = 0;
    auto copies = asProvider.fetchLocalCopies(
        {remoteItem("a.txt"), remoteItem("b.txt")}, nullptr, [&](const std::string& name) { started.push_back(name); },
        [&](const RemoteFileEvent&) { ++events; });
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1], provider.lastStaging / "b.txt");
    EXPECT_EQ(started, (std::vector<std::string>{"a.txt", "b.txt"}));
    asProvider.upload({copies[0]}, "/remote", nullptr, {}, [&](const RemoteFileEvent&) { ++events; });
    EXPECT_EQ(provider.uploads, 1);
    // The plain operations have no way to report events, so the handler is accepted but not
    // called.
    EXPECT_EQ(events, 0);
    removeStagingFolders(copies);
    EXPECT_TRUE(liveStagingFolders().empty());
}

TEST(FileProviderTest, AMissingCopyRemovesTheStagingFolderAndFails) {
    CopyingProvider provider;
    provider.loseThis = "b.txt";
    try {
        provider.fetchLocalCopies({remoteItem("a.txt"), remoteItem("b.txt")}, nullptr, {});
        FAIL() << "an incomplete copy must fail";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::sourceChanged) << error.description();
    }
    struct stat info {};
    // lstat() fails only if nothing at all has that name, so even a dangling link left in its
    // place would be noticed.
    EXPECT_NE(::lstat(provider.lastStaging.c_str(), &info), 0) << "the staging folder must be gone";
    EXPECT_TRUE(liveStagingFolders().empty());
}
