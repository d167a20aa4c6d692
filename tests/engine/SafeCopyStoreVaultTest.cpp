/*
 * Exercises the vault side of SafeCopyStore on a real temporary tree: backing an item up, counting
 * the room used, proving a stored backup and deleting it. A backup is journalled as backupPending
 * and then backupVerified, a deletion as backupDeletionPending and then a closing state. The tests
 * interrupt, disturb or repeat these steps and compare the caller's record, the stored record and
 * the vault folder. JournalWatch collects the states written, and OpenInterceptor lets a test act
 * while the store is in the middle of a copy.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "support/FailureFacts.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using skerro::test::FailureFacts;
using skerro::test::TempTree;
using skerro::test::thrownFacts;

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t GiB = std::int64_t{1} << 30;

// The states the store wrote, in order.
class JournalWatch {
public:
    // The hook is set on the class, not on one store, so writes by any store in this process are
    // collected. It holds `this`, which is why the destructor has to clear it before the object
    // goes.
    JournalWatch() {
        SafeCopyStore::setAfterWriteHookForTesting(
            [this](const SafeCopyRecord& record) { states.push_back(record.state); });
    }
    ~JournalWatch() { SafeCopyStore::setAfterWriteHookForTesting(nullptr); }
    std::vector<std::string> states;
};

struct VaultFixture {
    TempTree tree;
    // Built from tree, which therefore has to be declared before it.
    SafeCopyStore store{tree.path("SafeCopy")};
    SafeCopyPolicy policy;
    VaultFixture() { store.prepare(); }

    // Each record gets a random id, and the vault item is named after that id, so two records for
    // the same path never share a vault name.
    SafeCopyRecord recordFor(const fs::path& displaced) {
        SafeCopyRecord record =
            SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), tree.path("src"), displaced);
        record.setState(SafeCopyRecord::State::ready);
        return record;
    }
    // The path must exist: capture gives an empty optional for a missing item, and this
    // dereferences it unchecked.
    SafeFileIdentity identityOf(const fs::path& path) { return *SafeFileIdentity::capture(path); }
};

// Turns any ending into text a test can compare. The "other: " prefix keeps a foreign exception
// from passing for one of the store's own messages, and "no error" stands for a normal return.
std::string descriptionOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const DuvaneError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "no error";
}

// A file of the given size that takes no room on disk.
void sparseFile(const fs::path& path, std::int64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data, so the file reports its full size to
    // anything that measures it.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Holds every open of one file until the test has acted on it: a fanotify permission mark, which
// needs CAP_SYS_ADMIN (watch() returns nothing without it). `onOpen` runs on the watcher's thread
// while the opener waits, so it must not open that file itself.
class OpenInterceptor {
public:
    static std::unique_ptr<OpenInterceptor> watch(const fs::path& file, std::function<void()> onOpen) {
        // Permission events need a content class group; a plain notification group cannot hold an
        // open back. The second argument sets the flags of the descriptors that arrive with the
        // events.
        int group = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
        if (group < 0) return nullptr;
        int stop[2];
        // The mark sits on this one file, not on its mount or folder, so opens of other files pass
        // unhindered. If the pipe cannot be made, closing the group drops the mark as well.
        if (::fanotify_mark(group, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0 ||
            ::pipe2(stop, O_CLOEXEC) != 0) {
            ::close(group);
            return nullptr;
        }
        // The constructor is private, so std::make_unique could not reach it.
        return std::unique_ptr<OpenInterceptor>(new OpenInterceptor(group, stop, std::move(onOpen)));
    }
    OpenInterceptor(const OpenInterceptor&) = delete;
    OpenInterceptor& operator=(const OpenInterceptor&) = delete;
    // The byte in the pipe wakes the poll, and the join comes before the closes so that the thread
    // never works on a closed descriptor.
    ~OpenInterceptor() {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
        ::close(group_);  // allows anything still waiting
    }

private:
    OpenInterceptor(int group, const int stop[2], std::function<void()> onOpen)
        : group_(group), stop_{stop[0], stop[1]}, onOpen_(std::move(onOpen)), thread_([this] { run(); }) {}

    void run() {
        for (;;) {
            // Waits without a timeout on both the events and the stop pipe; without the pipe an
            // idle watcher could not be ended.
            pollfd fds[2] = {{group_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                // A signal merely interrupts the wait; any other poll error ends the thread.
                if (errno == EINTR) continue;
                return;
            }
            // Stop is looked at before the events, so an open that arrives together with it is
            // left for the closing of the group to release.
            if (fds[1].revents != 0) return;
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t got = ::read(group_, buffer, sizeof buffer);
            if (got <= 0) continue;
            // One read may return several events. FAN_EVENT_OK checks that a whole event is left
            // in the buffer, and FAN_EVENT_NEXT takes the length of the one just handled off
            // `got`.
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, got);
                 event = FAN_EVENT_NEXT(event, got)) {
                // An event without a descriptor, such as a queue overflow, has nothing to answer
                // or close.
                if (event->fd < 0) continue;
                if (event->mask & FAN_OPEN_PERM) {
                    // The opener stays blocked until the response is written, so whatever the
                    // callback does to the disk is in place before the open returns.
                    onOpen_();
                    fanotify_response response{event->fd, FAN_ALLOW};
                    (void)!::write(group_, &response, sizeof response);
                }
                ::close(event->fd);
            }
        }
    }

    int group_;
    int stop_[2];
    std::function<void()> onOpen_;
    // Stays the last member: members are initialised in declaration order, and the thread starts
    // using the others at once.
    std::thread thread_;
};

}  // namespace

TEST(SafeCopyStoreVaultTest, BacksUpAFileVerifiedAndJournalled) {
    VaultFixture f;
    fs::path item = f.tree.file("dst/report.txt", "old contents", 0640);
    SafeFileIdentity expected = f.identityOf(item);
    SafeCopyRecord record = f.recordFor(item);
    // A stale note, to show that a successful backup clears it.
    record.note = "left over";
    JournalWatch watch;

    f.store.backupToVault(item, expected, record, f.policy);

    // The first write comes before the copy and names the vault item, the second after the check
    // adds digest and identity, so a stop in between leaves a record that says where to look.
    EXPECT_EQ(watch.states, (std::vector<std::string>{"backupPending", "backupVerified"}));
    const fs::path vaultItem = f.store.vaultFolder() / record.idText();
    EXPECT_EQ(record.backup, vaultItem);
    EXPECT_EQ(test::readFile(vaultItem), "old contents");
    EXPECT_EQ(record.backupDigest, SafeCopyStore::digest(item));
    EXPECT_EQ(record.backupIdentity, SafeFileIdentity::capture(vaultItem));
    EXPECT_EQ(record.state, "backupVerified");
    EXPECT_FALSE(record.note);
    EXPECT_EQ(f.identityOf(item), expected) << "the item itself is never changed";
    // The caller's record is updated in place, and what the journal holds must equal it field for
    // field.
    EXPECT_EQ(f.store.loadRecords().at(0), record);
    EXPECT_EQ(f.store.verifiedBackup(record), vaultItem);
}

TEST(SafeCopyStoreVaultTest, LinksStayLinksAndFoldersNeedAnExpectedDigest) {
    VaultFixture f;
    // The target does not exist, so the backup can only succeed if the link itself is read and not
    // followed.
    fs::path link = f.tree.symlink("dst/link", "../somewhere/else");
    SafeCopyRecord linkRecord = f.recordFor(link);
    f.store.backupToVault(link, f.identityOf(link), linkRecord, f.policy);
    EXPECT_EQ(fs::read_symlink(*linkRecord.backup), "../somewhere/else");
    // A link's digest is its target text behind "link:", with no file contents involved.
    EXPECT_EQ(linkRecord.backupDigest, "link:../somewhere/else");

    f.tree.build({{"dst/pkg/", ""}, {"dst/pkg/a", "a"}, {"dst/pkg/inner/", ""}, {"dst/pkg/inner/b", "bb"}});
    fs::path folder = f.tree.path("dst/pkg");
    // The same folder is tried without a digest and then with one, so the missing digest is the
    // only reason for this refusal.
    SafeCopyRecord refused = f.recordFor(folder);
    EXPECT_EQ(thrownFacts([&] { f.store.backupToVault(folder, f.identityOf(folder), refused, f.policy); }),
              (FailureFacts{"Cannot safely back up this item type.", DuvaneError::Kind::unsupported}));
    EXPECT_FALSE(refused.backup) << "refused before anything was journalled";

    SafeCopyRecord folderRecord = f.recordFor(folder);
    std::string digest = SafeCopyStore::digest(folder);
    f.store.backupToVault(folder, f.identityOf(folder), folderRecord, f.policy, nullptr, digest);
    EXPECT_EQ(folderRecord.backupDigest, digest);
    EXPECT_EQ(test::readFile(*folderRecord.backup / "inner/b"), "bb");

    // A digest is passed here on purpose: it rules out the reason the folder was refused for and
    // leaves the item's type as the cause.
    ASSERT_EQ(::mkfifo(f.tree.path("dst/pipe").c_str(), 0600), 0);
    SafeCopyRecord pipeRecord = f.recordFor(f.tree.path("dst/pipe"));
    // The description puts "Not supported: " before the message, while the facts compared above
    // hold the bare message and the kind.
    EXPECT_EQ(descriptionOf([&] {
                  f.store.backupToVault(f.tree.path("dst/pipe"), f.identityOf(f.tree.path("dst/pipe")), pipeRecord,
                                        f.policy, nullptr, std::string("x"));
              }),
              "Not supported: Cannot safely back up this item type.");
}

TEST(SafeCopyStoreVaultTest, TheLimitCountsWhatTheVaultHolds) {
    VaultFixture f;
    f.policy.vaultLimit = 1 * GiB;
    sparseFile(f.store.vaultFolder() / "EARLIER", 1 * GiB);
    EXPECT_EQ(f.store.vaultUsage(), 1 * GiB);

    // The vault is exactly at its limit. An empty file makes 1 GiB + 0, which still fits; the
    // one-byte file below makes 1 GiB + 1 and is refused.
    fs::path empty = f.tree.file("dst/empty", "");
    SafeCopyRecord emptyRecord = f.recordFor(empty);
    EXPECT_EQ(descriptionOf([&] { f.store.backupToVault(empty, f.identityOf(empty), emptyRecord, f.policy); }),
              "no error");

    fs::path one = f.tree.file("dst/one", "1");
    SafeCopyRecord oneRecord = f.recordFor(one);
    // Created after the empty file's backup, so that its two writes are not in the list that has
    // to be empty.
    JournalWatch watch;
    EXPECT_EQ(descriptionOf([&] { f.store.backupToVault(one, f.identityOf(one), oneRecord, f.policy); }),
              "VavoZorev storage limit reached.");
    EXPECT_TRUE(watch.states.empty()) << "refused before the journal was touched";

    // Lowering the setting below what is held refuses everything that takes room.
    sparseFile(f.store.vaultFolder() / "MORE", 1 * GiB);
    // With 2 GiB held against a limit of 1 GiB the vault is already over, yet an item of no size
    // still goes in; only an item that adds bytes is refused.
    fs::path another = f.tree.file("dst/another", "");
    SafeCopyRecord anotherRecord = f.recordFor(another);
    EXPECT_EQ(descriptionOf([&] { f.store.backupToVault(another, f.identityOf(another), anotherRecord, f.policy); }),
              "no error");
    EXPECT_EQ(descriptionOf([&] { f.store.backupToVault(one, f.identityOf(one), oneRecord, f.policy); }),
              "VavoZorev storage limit reached.");
}

TEST(SafeCopyStoreVaultTest, UsageIsCachedAgainstTheVaultFolderAndCountsOnlyFiles) {
    VaultFixture f;
    f.tree.build({{"SafeCopy/Vault/A/", ""}, {"SafeCopy/Vault/A/x", "12345"}, {"SafeCopy/Vault/B -> /etc/passwd", ""}});
    // Only the five bytes of A/x count: the link adds neither its own length nor the size of the
    // file it points to.
    EXPECT_EQ(f.store.vaultUsage(), 5);

    fs::path item = f.tree.file("dst/item", "123");
    SafeCopyRecord record = f.recordFor(item);
    f.store.backupToVault(item, f.identityOf(item), record, f.policy);
    // 5 + 3 = 8.
    EXPECT_EQ(f.store.vaultUsage(), 8) << "the backup's size was added to the cached figure";

    // A change deep inside a vault item does not touch the Vault folder: the cache stays.
    test::writeFile(f.store.vaultFolder() / "A" / "y", "1234567");
    EXPECT_EQ(f.store.vaultUsage(), 8);
    // Deletion asks for a finished record, so the lambda marks it completed and journals it before
    // handing it over.
    f.store.deleteBackup([&] {
        record.setState(SafeCopyRecord::State::completed);
        f.store.write(record);
        return record;
    }());
    // 5 bytes in A/x and 7 in A/y, the 3 of the backup being gone. Taking 3 off the cached 8 would
    // give 5 and miss A/y.
    EXPECT_EQ(f.store.vaultUsage(), 12) << "a deletion makes the next call measure anew";
}

TEST(SafeCopyStoreVaultTest, AnItemThatChangedIsNotBackedUp) {
    VaultFixture f;
    fs::path item = f.tree.file("dst/item", "version 1");
    SafeFileIdentity planned = f.identityOf(item);
    // Both versions are nine bytes long and the rename puts another file under the name, so
    // neither path nor size gives the change away.
    test::writeFile(f.tree.path("dst/tmp"), "version 2");
    fs::rename(f.tree.path("dst/tmp"), item);

    SafeCopyRecord record = f.recordFor(item);
    EXPECT_EQ(descriptionOf([&] { f.store.backupToVault(item, planned, record, f.policy); }),
              "The destination changed during the operation.");
    // backupPending is journalled before the item is compared with the planned identity, so
    // record.backup is already set although nothing was copied there.
    EXPECT_EQ(record.state, "backupPending");
    EXPECT_EQ(f.store.loadRecords().at(0).state, "backupPending") << "the journal keeps the last stored state";
    EXPECT_FALSE(fs::exists(*record.backup));

    // This time the identity is current and only the digest, taken from a file with the earlier
    // contents, disagrees.
    SafeCopyRecord digestRecord = f.recordFor(item);
    EXPECT_EQ(descriptionOf([&] {
                  f.store.backupToVault(item, f.identityOf(item), digestRecord, f.policy, nullptr,
                                        SafeCopyStore::digest(f.tree.file("other", "version 1")));
              }),
              "The destination changed during the operation.");
    EXPECT_FALSE(fs::exists(*digestRecord.backup));
}

TEST(SafeCopyStoreVaultTest, LookupProvesTheBackupIsStillTheVerifiedCopy) {
    VaultFixture f;
    fs::path item = f.tree.file("dst/item", "precious");
    SafeCopyRecord record = f.recordFor(item);
    f.store.backupToVault(item, f.identityOf(item), record, f.policy);
    const fs::path vaultItem = *record.backup;

    struct Case {
        const char* what;
        std::function<void(SafeCopyRecord&)> change;
        const char* message;
    };
    // A record that lacks the path, digest or identity counts as having no backup; one that has
    // all three but disagrees with the vault fails verification.
    for (const Case& c : std::initializer_list<Case>{
             {"no backup", [](SafeCopyRecord& r) { r.backup.reset(); }, "No verified backup is available."},
             {"no digest", [](SafeCopyRecord& r) { r.backupDigest.reset(); }, "No verified backup is available."},
             {"no identity", [](SafeCopyRecord& r) { r.backupIdentity.reset(); }, "No verified backup is available."},
             {"outside the vault", [&](SafeCopyRecord& r) { r.backup = f.tree.path("dst") / r.idText(); },
              "VavoZorev verification failed."},
             {"another name", [&](SafeCopyRecord& r) { r.backup = f.store.vaultFolder() / "OTHER"; },
              "VavoZorev verification failed."},
             {"another digest", [](SafeCopyRecord& r) { r.backupDigest = std::string(64, '0'); },
              "VavoZorev verification failed."},
         }) {
        // Each case alters a copy of the record while the vault item stays as it was, so the
        // altered field alone causes the refusal.
        SafeCopyRecord changed = record;
        c.change(changed);
        EXPECT_EQ(descriptionOf([&] { f.store.verifiedBackup(changed); }), c.message) << c.what;
    }
    SafeCopyRecord dotted = record;
    // Comparing fs::path values does not drop the ".", so this also shows that the path comes back
    // as the record spells it.
    dotted.backup = f.store.vaultFolder() / "." / record.idText();
    EXPECT_EQ(f.store.verifiedBackup(dotted), *dotted.backup) << "paths are compared standardised";

    // The same name with other contents.
    fs::remove(vaultItem);
    // "replaced" is as long as "precious", so the size cannot reveal the swap.
    test::writeFile(vaultItem, "replaced");
    EXPECT_EQ(descriptionOf([&] { f.store.verifiedBackup(record); }), "VavoZorev verification failed.");
}

TEST(SafeCopyStoreVaultTest, DeletingABackupNeedsAFinishedRecordAndJournalsTheDeletion) {
    VaultFixture f;
    fs::path item = f.tree.file("dst/item", "x");
    SafeCopyRecord record = f.recordFor(item);
    f.store.backupToVault(item, f.identityOf(item), record, f.policy);

    // recoveryRequired is not a finished state: the backup may still be needed, so deleting it is
    // refused.
    record.setState(SafeCopyRecord::State::recoveryRequired, "Disk full");
    f.store.write(record);
    EXPECT_EQ(descriptionOf([&] { f.store.deleteBackup(record); }), "Recovery required");
    // A record whose id was never journalled is refused the same way.
    EXPECT_EQ(descriptionOf([&] { f.store.deleteBackup(f.recordFor(item)); }), "Recovery required");
    EXPECT_TRUE(fs::exists(*record.backup));

    // failed does count as finished, which makes the same backup deletable.
    record.setState(SafeCopyRecord::State::failed, "Disk full");
    f.store.write(record);
    JournalWatch watch;
    // Shares nothing with the stored record but id and paths; it has no backup path and is still
    // in state ready. The deletion can only work from what the journal holds under that id.
    SafeCopyRecord byIDOnly = f.recordFor(item);
    byIDOnly.id = record.id;
    f.store.deleteBackup(byIDOnly);
    // The intent is written before anything is removed, and afterwards the record returns to the
    // state it had, here failed.
    EXPECT_EQ(watch.states, (std::vector<std::string>{"backupDeletionPending", "failed"}));
    EXPECT_FALSE(fs::exists(*record.backup));
    SafeCopyRecord stored = f.store.loadRecords().at(0);
    EXPECT_EQ(stored.state, "failed");
    EXPECT_FALSE(stored.backup || stored.backupDigest || stored.backupIdentity || stored.note);
    // The state still allows deletion, but the first one cleared the backup fields, so there is
    // nothing left to delete.
    EXPECT_EQ(descriptionOf([&] { f.store.deleteBackup(stored); }), "No verified backup is available.");
}

TEST(SafeCopyStoreVaultTest, AnItemChangedOrCancelledDuringTheBackupIsNeverVerified) {
    enum class Action { none, chmod, rewrite, restore, cancel };
    struct Case {
        const char* what;
        bool folder;
        Action whileCopying;  // done once, when the copy opens the item (a folder's first file)
        Action beforeCheck;   // done once, when the check after the copy opens it
        FailureFacts refusal;
    };
    // A failed verification has no kind of its own: a general error told apart by its fixed message.
    const FailureFacts unverified{"VavoZorev verification failed.", DuvaneError::Kind::general};
    // Cancelling carries no message, so the kind is what identifies it.
    const FailureFacts cancelled{"", DuvaneError::Kind::cancelled};
    for (const Case& c : std::initializer_list<Case>{
             {"a file whose permissions change while it is copied", false, Action::chmod, Action::none, unverified},
             {"a file inside a folder rewritten while the folder is copied", true, Action::rewrite, Action::none,
              unverified},
             {"a file inside a folder rewritten during the copy and back before the check", true, Action::rewrite,
              Action::restore, unverified},
             {"cancel while a file is copied", false, Action::cancel, Action::none, cancelled},
             {"cancel while a folder is copied", true, Action::cancel, Action::none, cancelled},
         }) {
        VaultFixture f;
        f.tree.build({{"dst/report.txt", "old contents"},
                      {"dst/pkg/", ""},
                      {"dst/pkg/a", "a"},
                      {"dst/pkg/inner/", ""},
                      {"dst/pkg/inner/b", "bb"}});
        const fs::path item = f.tree.path(c.folder ? "dst/pkg" : "dst/report.txt");
        // Captured before the watcher exists, like the digest below: these reads must not be held
        // back or taken for a step of the backup.
        const SafeFileIdentity expected = f.identityOf(item);
        std::optional<std::string> expectedDigest;
        if (c.folder) expectedDigest = SafeCopyStore::digest(item);
        SafeCopyRecord record = f.recordFor(item);
        OperationControl control;

        // The watched file (a file item itself, or a folder's "a", which is read before "inner/b") is
        // opened to be digested (a folder only), copied and digested again; what the vault holds at
        // each open tells which.
        const fs::path watched = c.folder ? item / "a" : item;
        // How the phases are told apart: for a folder, no vault/<id> yet means the digest before
        // the copy, vault/<id> without "a" means copying, and "a" present means the check. For a
        // file the parent is the vault folder itself, which already exists, so its first open
        // counts as copying.
        const fs::path copyOfWatched =
            c.folder ? f.store.vaultFolder() / record.idText() / "a" : f.store.vaultFolder() / record.idText();
        // Runs on the watcher's thread while the store waits in open, so it must not open the
        // watched file. chmod and cancel open nothing, and the rewrites go to inner/b, which
        // carries no mark.
        const auto act = [&](Action action) {
            switch (action) {
                case Action::none: break;
                case Action::chmod: EXPECT_EQ(::chmod(item.c_str(), 0600), 0); break;
                case Action::rewrite: test::writeFile(item / "inner/b", "XX"); break;
                // By the time the check reads inner/b the source is "bb" again and matches the
                // expected digest, but the vault received "XX". Digesting the source again is
                // therefore not enough to catch this.
                case Action::restore: test::writeFile(item / "inner/b", "bb"); break;
                case Action::cancel: control.cancel(); break;
            }
        };
        // Set on the watcher's thread and read on the test's, hence atomic. The exchange makes
        // each action happen once, however often the file is opened.
        std::atomic<bool> copying = false;
        std::atomic<bool> checking = false;
        auto interceptor = OpenInterceptor::watch(watched, [&] {
            const bool copied = fs::exists(fs::symlink_status(copyOfWatched));
            if (!copied && fs::exists(copyOfWatched.parent_path()) && !copying.exchange(true)) act(c.whileCopying);
            if (copied && !checking.exchange(true)) act(c.beforeCheck);
        });
        if (!interceptor) SKERRO_SKIP_WITHOUT_FIXTURE("fanotify", "fanotify permission events are not available here");

        const FailureFacts refusal =
            thrownFacts([&] { f.store.backupToVault(item, expected, record, f.policy, &control, expectedDigest); });
        // Joins the watcher before the flags are read and before the locals its callback refers to
        // go away.
        interceptor.reset();
        // Without these two checks a row could pass although its disturbance never took place or
        // came at the wrong step.
        ASSERT_TRUE(copying) << c.what << ": the copy never opened the item";
        ASSERT_TRUE(checking || c.beforeCheck == Action::none) << c.what << ": the check never opened the item";
        EXPECT_EQ(refusal, c.refusal) << c.what;
        EXPECT_EQ(record.state, "backupPending") << c.what;
        // The stored record has to stay without digest and identity, since verifiedBackup refuses
        // a record that lacks either.
        SafeCopyRecord stored = f.store.loadRecords().at(0);
        EXPECT_EQ(stored.state, "backupPending") << c.what;
        EXPECT_FALSE(stored.backupDigest || stored.backupIdentity) << c.what;
        if (c.whileCopying == Action::cancel) {
            EXPECT_TRUE(fs::is_empty(f.store.vaultFolder())) << c.what << ": the partial copy is removed";
        }
    }
}

TEST(SafeCopyStoreVaultTest, MeasuringStopsAtFolders512LevelsDeep) {
    VaultFixture f;
    test::writeFile(f.store.vaultFolder() / "counted", "12345");
    // DEEP is level 0 of its own measurement; its innermost folder sits at level 511.
    fs::create_directory(f.store.vaultFolder() / "DEEP");
    // The deepest chain still accepted: 511 folders below DEEP, with only the five bytes of
    // "counted" to add up.
    const fs::path deepest = test::makeFolderChain(f.store.vaultFolder() / "DEEP", 511);
    EXPECT_EQ(f.store.vaultUsage(), 5);

    // One more folder puts the innermost at level 512, which is refused.
    test::makeFolderChain(deepest, 1);
    // f.store has a figure cached from the call above, and a folder added this deep does not
    // change the Vault folder's own time; a new store has to measure.
    SafeCopyStore fresh(f.store.root());
    EXPECT_EQ(descriptionOf([&] { fresh.vaultUsage(); }), "Folder nesting is too deep.");
    fs::path item = f.tree.file("dst/item", "x");
    SafeCopyRecord record = f.recordFor(item);
    JournalWatch watch;
    // The room is measured before the first journal write, so a vault that cannot be measured
    // stops the backup at once.
    EXPECT_EQ(descriptionOf([&] { fresh.backupToVault(item, f.identityOf(item), record, f.policy); }),
              "Folder nesting is too deep.");
    EXPECT_TRUE(watch.states.empty()) << "refused before the journal was touched";
}

TEST(SafeCopyStoreVaultTest, ABackupByAnotherInstanceCountsEvenWhenTheVaultTimeDidNotMove) {
    VaultFixture f;
    f.policy.vaultLimit = 1 * GiB;
    // Leaves room for exactly ten bytes, the size of the file the other instance backs up.
    sparseFile(f.store.vaultFolder() / "EARLIER", 1 * GiB - 10);
    { auto held = protectedOperationLock().acquire(); }
    EXPECT_EQ(f.store.vaultUsage(), 1 * GiB - 10);
    // Kept so that the child can put the folder's times back after its backup.
    struct stat before {};
    ASSERT_EQ(::lstat(f.store.vaultFolder().c_str(), &before), 0);

    // Another running instance backs up ten bytes within the same tick of the file system's clock:
    // the Vault folder's modification time ends where it was.
    const fs::path theirs = f.tree.file("theirs/ten", "0123456789");
    // The child takes the lock itself and works through a store of its own, so f.store in this
    // process sees none of its calls.
    int status = test::runInChild([&] {
        auto held = protectedOperationLock().acquire();
        SafeCopyStore other(f.store.root());
        SafeCopyRecord record = f.recordFor(theirs);
        other.backupToVault(theirs, *SafeFileIdentity::capture(theirs), record, f.policy);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        // The result becomes the child's status, so the zero asserted below also proves that the
        // times were put back.
        return ::utimensat(AT_FDCWD, other.vaultFolder().c_str(), times, AT_SYMLINK_NOFOLLOW);
    });
    ASSERT_EQ(status, 0);

    auto held = protectedOperationLock().acquire();
    // The folder's time equals the one at the first measurement, so a cache that relied on it
    // alone would still say 1 GiB - 10.
    EXPECT_EQ(f.store.vaultUsage(), 1 * GiB);
    fs::path one = f.tree.file("dst/one", "1");
    // The vault is now full and one byte is too many. With the stale figure, 1 GiB - 10 + 1 would
    // have fitted and the limit would be exceeded.
    SafeCopyRecord oneRecord = f.recordFor(one);
    EXPECT_EQ(descriptionOf([&] { f.store.backupToVault(one, f.identityOf(one), oneRecord, f.policy); }),
              "VavoZorev storage limit reached.");
}

TEST(SafeCopyStoreVaultTest, AStoppedBackupDeletionIsRetriedOrClosedNeverLeftPending) {
    enum class Remains { intact, halfRemovedFolder, gone, anotherNode };
    struct Case {
        const char* what;
        Remains remains;
        // Empty when reconcile settles the record itself, which happens only when the vault item
        // is gone.
        const char* reconcileOutcome;  // what the recovery check makes of the stuck record
        const char* deletionOutcome;   // what retrying the deletion then says ("" when it settles)
    };
    const std::string deleted = "Backup deletion completed during recovery.";
    const std::string closed = "Backup already removed; the record was closed during recovery.";
    for (const Case& c : std::initializer_list<Case>{
             {"vault item intact", Remains::intact, "Recovery requires manual review.", ""},
             {"folder half removed", Remains::halfRemovedFolder, "Recovery requires manual review.", ""},
             {"vault item gone", Remains::gone, "", ""},
             {"another item under the vault name", Remains::anotherNode, "Recovery requires manual review.",
              "VavoZorev verification failed."},
         }) {
        SCOPED_TRACE(c.what);
        VaultFixture f;
        const bool folder = c.remains == Remains::halfRemovedFolder;
        fs::path item = folder ? f.tree.folder("dst/item") : f.tree.file("dst/item", "saved version");
        if (folder) {
            f.tree.file("dst/item/a", "first");
            f.tree.file("dst/item/b", "second");
        }
        SafeCopyRecord record = f.recordFor(item);
        // A folder is backed up only with an expected digest; a plain file needs none.
        f.store.backupToVault(item, f.identityOf(item), record, f.policy, nullptr,
                              folder ? std::optional<std::string>(SafeCopyStore::digest(item)) : std::nullopt);
        record.setState(SafeCopyRecord::State::completed);
        f.store.write(record);
        // What a deletion that stopped after its first journal write leaves.
        record.setState(SafeCopyRecord::State::backupDeletionPending);
        f.store.write(record);
        const fs::path vaultItem = *record.backup;
        switch (c.remains) {
            case Remains::intact: break;
            // Leaves "b" in the folder, so its contents no longer match the recorded digest. The
            // retried deletion has to finish all the same.
            case Remains::halfRemovedFolder: fs::remove(vaultItem / "a"); break;
            case Remains::gone: fs::remove(vaultItem); break;
            // The rename replaces the backup with a different file under its name; the retry must
            // recognise that and leave it alone.
            case Remains::anotherNode:
                test::writeFile(f.tree.path("other"), "not the backup");
                fs::rename(f.tree.path("other"), vaultItem);
                break;
        }
        ASSERT_EQ(f.store.pendingEntries().size(), 1u) << "the stuck record counts as unfinished";

        if (*c.reconcileOutcome) {
            // With something still under the vault name the recovery check does not delete on its
            // own; it takes an explicit deleteBackup to go on.
            EXPECT_EQ(descriptionOf([&] { f.store.reconcile(record); }), c.reconcileOutcome);
            EXPECT_EQ(f.store.loadRecords().at(0).state, "backupDeletionPending") << "a refusal changes nothing";
            const std::string outcome = descriptionOf([&] { f.store.deleteBackup(record); });
            EXPECT_EQ(outcome, *c.deletionOutcome ? c.deletionOutcome : "no error");
        } else {
            // With nothing left to remove, reconcile closes the record without a deletion.
            SafeCopyRecord settled = f.store.reconcile(record);
            EXPECT_EQ(settled.note, closed);
        }

        SafeCopyRecord stored = f.store.loadRecords().at(0);
        if (c.remains == Remains::anotherNode) {
            // The record stays pending because the node under the name could not be proven to be
            // the backup.
            EXPECT_EQ(stored.state, "backupDeletionPending");
            EXPECT_EQ(test::readFile(vaultItem), "not the backup") << "an item that is not the backup is kept";
            continue;
        }
        // The record was completed before the deletion began, but a retry ends in reconciled,
        // unlike an undisturbed deletion, which goes back to the earlier state.
        EXPECT_EQ(stored.state, "reconciled");
        // The note tells the two endings apart: closed when the item was already gone, deleted
        // when the retry removed it.
        EXPECT_EQ(stored.note, c.remains == Remains::gone ? closed : deleted);
        EXPECT_FALSE(stored.backup || stored.backupDigest || stored.backupIdentity);
        EXPECT_FALSE(SafeFileIdentity::capture(vaultItem)) << "nothing of the backup is left";
        EXPECT_EQ(test::readFile(folder ? item / "b" : item), folder ? "second" : "saved version")
            << "the item that was backed up is untouched";
        EXPECT_TRUE(f.store.pendingEntries().empty());
        // The room is given back too, so a retried deletion leaves nothing that counts against the
        // limit.
        EXPECT_EQ(f.store.vaultUsage(), 0);
    }
}
