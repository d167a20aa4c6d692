// The basket's ZIP job run directly, as the queue runs it, over real folders.
#include "basket/BasketZIPJob.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "archives/ArchiveService.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;
using Phase = TransferProgress::Phase;

// Runs the same two items through three endings and checks the snapshots, the result and what lies
// on disk for each. The snapshots go from a first one in phase running to a last one that names
// the ending, also when the job was cancelled before it began.
TEST(BasketZIPJobTest, ReportsEachItemThenHowItEnded) {
    struct Case {
        const char* what;
        bool removeAnItem;
        bool cancel;
        Phase last;
    };
    const Case cases[] = {
        {"packed", false, false, Phase::finished},
        {"an item vanished", true, false, Phase::failed},
        {"cancelled", false, true, Phase::cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.build({{"one/a.txt", "A"}, {"two/sub/c.txt", "C"}, {"dest/", ""}});
        // The second item spelt with a trailing "/", as a selection may give it.
        const std::vector<fs::path> items = {tree.path("one/a.txt"), tree.path("two/sub") / ""};
        // The path stays in the item list though the file is gone, which is what the job meets
        // when something is deleted between collecting and packing.
        if (c.removeAnItem) fs::remove(tree.path("one/a.txt"));
        const fs::path archive = tree.path("dest/Bundle.zip");
        BasketZIPJob job("Create ZIP", archive, items, tree.path("dest"));
        auto control = std::make_shared<OperationControl>();
        // Cancelled before the job starts, so the outcome does not depend on how fast the packing
        // is.
        if (c.cancel) control->cancel();
        JobContext context(control);
        std::vector<TransferProgress> shown;
        // Keeps a copy of each snapshot in order, since the checks below look at the whole
        // sequence and not just the last state.
        context.progressHandler = [&](const TransferProgress& progress) { shown.push_back(progress); };
        const TransferResult result = job.run(context);

        // front() and back() need a non-empty list. Going on to the next case, instead of ending
        // the test, still lets the other endings be checked.
        if (shown.size() < 2) {
            ADD_FAILURE() << "a first and a last snapshot at least";
            continue;
        }
        EXPECT_EQ(shown.front().title, "Create ZIP");
        EXPECT_EQ(shown.front().phase, Phase::running);
        // Two items and the packing step make 3, so the count reaches its total only when the
        // archive itself has been dealt with.
        EXPECT_EQ(shown.front().totalFiles, 3) << "one step more than items";
        EXPECT_EQ(shown.front().destinationDirectory, tree.path("dest").native());
        EXPECT_EQ(shown.back().phase, c.last);
        EXPECT_EQ(result.cancelled, c.cancel);
        switch (c.last) {
            case Phase::finished: {
                // Five is one first snapshot, one for each of the two items, one for the packing
                // and one last. The indexes 1 to 3 below rely on it.
                if (shown.size() != 5) {
                    ADD_FAILURE() << "one snapshot per item and for the packing, first and last: " << shown.size();
                    break;
                }
                EXPECT_EQ(shown[1].doneFiles, 1);
                EXPECT_EQ(shown[1].currentFile, "a.txt");
                EXPECT_EQ(shown[2].doneFiles, 2);
                EXPECT_EQ(shown[2].currentFile, "sub");
                EXPECT_EQ(shown[3].doneFiles, 3) << "the packing is the last step";
                EXPECT_EQ(shown[3].currentFile, "Bundle.zip");
                EXPECT_TRUE(result.failures.empty());
                // The result counts the two items only; the packing step that raised doneFiles to
                // 3 is not a processed file.
                EXPECT_EQ(result.processedFiles, 2);
                EXPECT_EQ(result.successfulSources, (std::set<fs::path>{tree.path("one/a.txt"), tree.path("two/sub")}))
                    << "standardized as the basket's entries are";
                std::vector<std::string> names;
                for (const ArchiveService::Entry& entry : ArchiveService::listEntries(archive, nullptr))
                    names.push_back(entry.path);
                // Sorted first, so the check does not depend on the order in which the archive
                // lists its entries.
                std::sort(names.begin(), names.end());
                // Entry names start at the collected item itself: two/sub/c.txt is stored as
                // sub/c.txt, without "two", and the folder has an entry of its own.
                EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub", "sub/c.txt"}));
                break;
            }
            case Phase::failed:
                if (result.failures.size() != 1) {
                    ADD_FAILURE() << "one failure expected: " << result.failures.size();
                    break;
                }
                // The failure is filed under the archive and not under the vanished item, because
                // the archive is what could not be made. The last snapshot has to carry the same
                // message.
                EXPECT_EQ(result.failures[0].path, archive.native());
                EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::notFound);
                EXPECT_EQ(shown.back().message, result.failures[0].message);
                EXPECT_TRUE(result.successfulSources.empty());
                EXPECT_FALSE(fs::exists(archive));
                break;
            // Cancelling is not a failure: the result has no failures, but no successful sources
            // either, so nothing can be taken for packed.
            default:
                EXPECT_TRUE(result.failures.empty());
                EXPECT_TRUE(result.successfulSources.empty());
                EXPECT_FALSE(fs::exists(archive));
        }
        // Lists everything in the destination, so leftovers under an unexpected name are noticed
        // as well as a half-made archive.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(tree.path("dest"))) left.push_back(entry.path().filename());
        EXPECT_EQ(left, c.last == Phase::finished ? std::vector<std::string>{"Bundle.zip"} : std::vector<std::string>{})
            << "no staging folder stays";
    }
}

}  // namespace
}  // namespace skerro
