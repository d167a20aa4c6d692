/*
 * Checks how a scan of the recovery journal chooses between showing nothing, opening the Recovery
 * Center and raising an alert. One test seeds a fresh store per table row, scans it and compares
 * the tree on disk before and after. The other scans the fixture's own store with its journal
 * folder swapped for a symbolic link, then a store that was never prepared. Texts are expected
 * only with the alert; for the other outcomes the message stays empty.
 */
#include <gtest/gtest.h>

#include <map>

#include "RecoveryTestSupport.h"
#include "commands/RecoveryLaunchCheck.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using Outcome = RecoveryLaunchCheck::Outcome;

namespace {

// Every file under the store's root with its bytes and mode, to prove the check changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Keys are relative to the root and the map is sorted, so two snapshots compare equal
        // whatever order the folder walk returns. Folders get an entry too, so an empty one that
        // appears or vanishes also shows.
        const std::string relative = it->path().lexically_relative(root).string();
        files[relative] = it->is_regular_file() ? test::readFile(it->path()) : std::string("(folder)");
        files[relative] += " " + std::to_string(static_cast<int>(fs::symlink_status(it->path()).permissions()));
    }
    return files;
}

}  // namespace

TEST_F(RecoveryCenterTest, TheLaunchCheckOpensTheRecoveryCenterOnlyWhenSomethingNeedsAttention) {
    struct Case {
        const char* what;
        std::vector<std::string> states;
        bool damagedFile;
        Outcome outcome;
    };
    // Only the four known finished states are quiet, and they match by exact letters: "Completed"
    // counts as unknown, and an unknown state asks for attention.
    for (const Case& c : std::initializer_list<Case>{
             {"an empty journal", {}, false, Outcome::nothing},
             {"only finished records", {"completed", "failed", "cancelled", "reconciled"}, false, Outcome::nothing},
             {"one recoveryRequired among completed ones",
              {"completed", "completed", "recoveryRequired", "completed"},
              false,
              Outcome::openRecoveryCenter},
             {"a state the program does not know", {"completed", "xyz"}, false, Outcome::openRecoveryCenter},
             {"a finished state in other letters", {"Completed"}, false, Outcome::openRecoveryCenter},
             {"a stuck backup deletion", {"backupDeletionPending"}, false, Outcome::openRecoveryCenter},
             {"a damaged journal file among finished records", {"completed"}, true, Outcome::openRecoveryCenter},
         }) {
        TempTree folder;
        SafeCopyStore caseStore(folder.path("SafeCopy"));
        caseStore.prepare();
        double updated = 1000;
        for (const std::string& state : c.states) {
            SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), "/a", "/b");
            record.state = state;
            record.updated = dateFromSecondsSinceReferenceDate(updated--);
            caseStore.write(record);
        }
        // The JSON stops right after a colon, so it can't be parsed. The completed record beside
        // it would give `nothing` alone, so the damaged file decides this row.
        if (c.damagedFile) test::writeFile(caseStore.journalFolder() / "broken.json", "{\"schema\":", 0600);
        const auto before = snapshot(caseStore.root());
        RecoveryLaunchCheck check = RecoveryLaunchCheck::scan(caseStore);
        EXPECT_EQ(check.outcome, c.outcome) << c.what;
        EXPECT_TRUE(check.message.empty()) << c.what;
        EXPECT_EQ(snapshot(caseStore.root()), before) << c.what << ": the check changes nothing";
    }
}

TEST_F(RecoveryCenterTest, AJournalThatCannotBeReadGivesTheAlertAndNoWindow) {
    write("recoveryRequired", "/a", "/b", 100);
    const fs::path journal = store.journalFolder();
    fs::rename(journal, tree.path("elsewhere"));
    // The link leads to the same records, so the journal could still be reached through it. The
    // alert therefore comes from the link itself, and it wins over the unfinished record.
    fs::create_directory_symlink(tree.path("elsewhere"), journal);
    RecoveryLaunchCheck check = RecoveryLaunchCheck::scan(store);
    EXPECT_EQ(check.outcome, Outcome::alert) << "even though a record is unfinished";
    EXPECT_EQ(check.message, "Recovery journal could not be opened.");
    EXPECT_EQ(check.informativeText, "Unsafe recovery storage path.");
    EXPECT_TRUE(fs::is_symlink(journal)) << "nothing is repaired";

    // A store that does not exist yet is made, and there is nothing to show.
    TempTree fresh;
    SafeCopyStore empty(fresh.path("Skerro Duvane/SafeCopy"));
    // Nothing here calls prepare(), unlike for the stores above, so the journal folder checked
    // next has to come about without it.
    EXPECT_EQ(RecoveryLaunchCheck::scan(empty).outcome, Outcome::nothing);
    EXPECT_TRUE(fs::is_directory(empty.journalFolder()));
}
