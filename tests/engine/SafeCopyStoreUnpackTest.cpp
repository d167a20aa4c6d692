/*
 * Runs SafeCopyStore::reconcile on the journal record of an unpack that stopped partway, and
 * checks both the outcome text and what is left on disk. The fixture builds the target folder with
 * a private staging folder inside it, captures their identities into a record and writes that
 * through the store. Each table row picks the journalled state, may disturb the disk, and names
 * the expected result. The disturbance has to come after the record is written, because the cases
 * are about a disk that no longer agrees with the journal.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "core/DuvaneError.h"
#include "engine/SafeCopyStore.h"
#include "support/CrashHarness.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;

namespace fs = std::filesystem;

namespace {

const std::string unpackFinished =
    "reconciled / The interrupted unpacking was finished: every item it had verified was moved into its folder.";
const std::string unpackRemoved =
    "reconciled / The unfinished unpacking was removed with the folder it had made; the archive may be unpacked "
    "again.";

// An unpack into out/pkg as the extraction journals it, its staging folder holding a.txt and b.txt.
struct UnpackFixture {
    // Stays the first member: the store, the folders and the record below take their paths from it
    // as they are initialised.
    TempTree tree;
    SafeCopyStore store{tree.path("SafeCopy")};
    fs::path folder = tree.folder("out/pkg");
    fs::path staging = folder / ".skerro-extract-0F8FAD5B-D9CB-469F-A165-70867728950E";
    SafeCopyRecord record =
        SafeCopyRecord::make(SafeCopyRecord::Kind::unpack, Uuid::random(), tree.path("pkg.tar"), tree.path("out/pkg"));

    explicit UnpackFixture(SafeCopyRecord::State state) {
        // The mode create_directory gives depends on the umask, so it is set to 0700 outright; the
        // row that opens the folder to 0755 needs this private start.
        fs::create_directory(staging);
        ::chmod(staging.c_str(), 0700);
        test::writeFile(staging / "a.txt", "A");
        test::writeFile(staging / "b.txt", "B");
        record.destinationIdentity = SafeFileIdentity::capture(folder);
        record.temporary = staging;
        record.temporaryIdentity = SafeFileIdentity::capture(staging);
        record.setState(state);
        store.prepare();
        store.write(record);
    }
    // Folds both endings into one string, "state / note" for a settled record or the description
    // of a DuvaneError, so that a row needs a single expected value.
    std::string check() {
        try {
            const SafeCopyRecord settled = store.reconcile(record);
            return settled.state + " / " + settled.note.value_or("(no note)");
        } catch (const DuvaneError& error) {
            return error.description();
        }
    }
};

}  // namespace

// The check acts only on the folders the record names: a folder swapped in under the same name, a
// staging folder that is a link or open to others, or a name taken meanwhile stops it for review,
// and nothing of the user's is moved or removed.
TEST(SafeCopyStoreUnpackTest, OnlyTheFoldersTheRecordNamesAreTouched) {
    using State = SafeCopyRecord::State;
    struct Case {
        const char* name;
        State state;
        std::function<void(UnpackFixture&)> disturb;
        std::string outcome;
        std::vector<std::string> outside;  // what out/pkg holds afterwards
    };
    // Where b.txt is taken, a.txt is still expected outside: it had moved before the clash stopped
    // the check, and the stop does not move it back.
    const std::vector<Case> cases = {
        {"publishing, untouched", State::commitPending, {}, unpackFinished, {"a.txt", "b.txt"}},
        {"extracting, untouched", State::copying, {}, unpackRemoved, {}},
        {"publishing, a name taken meanwhile",
         State::commitPending,
         [](UnpackFixture& f) { test::writeFile(f.folder / "b.txt", "mine"); },
         test::recoveryOutcome::manualReview,
         {"a.txt", "b.txt"}},
        {"publishing, another staging folder under the name",
         State::commitPending,
         [](UnpackFixture& f) {
             // The new folder has the same name and mode as the old one, so only the captured
             // identity tells them apart.
             fs::rename(f.staging, f.tree.path("moved"));
             fs::create_directory(f.staging);
             ::chmod(f.staging.c_str(), 0700);
             test::writeFile(f.staging / "x.txt", "X");
         },
         test::recoveryOutcome::manualReview,
         {}},
        {"extracting, the staging folder a link",
         State::copying,
         [](UnpackFixture& f) {
             // The link leads to the very folder the record captured, so following it would find a
             // matching identity.
             fs::rename(f.staging, f.tree.path("moved"));
             fs::create_directory_symlink(f.tree.path("moved"), f.staging);
         },
         test::recoveryOutcome::manualReview,
         {}},
        {"extracting, the staging folder open to others",
         State::copying,
         [](UnpackFixture& f) { ::chmod(f.staging.c_str(), 0755); },
         test::recoveryOutcome::manualReview,
         {}},
        {"extracting, another folder in the unpack's place",
         State::copying,
         [](UnpackFixture& f) {
             fs::rename(f.folder, f.tree.path("moved"));
             fs::create_directory(f.folder);
             test::writeFile(f.folder / "mine.txt", "mine");
         },
         test::recoveryOutcome::manualReview,
         {"mine.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnpackFixture f(c.state);
        // An empty function means an undisturbed row; calling it would throw
        // std::bad_function_call.
        if (c.disturb) c.disturb(f);
        EXPECT_EQ(f.check(), c.outcome);
        if (c.outcome == unpackRemoved) {
            EXPECT_FALSE(fs::exists(f.folder));
            continue;
        }
        std::vector<std::string> outside;
        for (const std::string& name : test::sortedNamesIn(f.folder))
            if (!name.starts_with(".skerro-extract-")) outside.push_back(name);
        EXPECT_EQ(outside, c.outside);
        if (c.outcome == unpackFinished) {
            EXPECT_EQ(test::readFile(f.folder / "b.txt"), "B");
            EXPECT_FALSE(fs::exists(f.staging));
        } else {
            // The staging folder stays for review, wherever the disturbance put it.
            EXPECT_TRUE(fs::exists(f.staging) || fs::exists(f.tree.path("moved")));
        }
        // Only the row with the taken name gets past this condition: after the staging folder is
        // swapped, out/pkg holds no b.txt.
        if (c.outcome == test::recoveryOutcome::manualReview && c.state == State::commitPending &&
            fs::exists(f.folder / "b.txt")) {
            EXPECT_EQ(test::readFile(f.folder / "b.txt"), "mine") << "the user's file is not replaced";
        }
    }
}
