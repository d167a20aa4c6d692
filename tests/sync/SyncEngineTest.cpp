/*
 * Checks how two folders are compared and which action each difference gets. The first tests feed
 * hand-made items and entries to the state and action rules; the later ones build real trees and
 * compare them, often through a short text form of the entries. Much of it sets a plain
 * comparison, made with default options, against a Studio one, which has a mode set and is
 * stricter about links, names, packages and special files. Times are given as offsets from one
 * fixed moment, and refusals are read from the thrown error's code.
 */
#include "sync/SyncEngine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/SafeCopyStore.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"
#include "sync/SyncRefusal.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Action = SyncEntry::Action;
using Direction = SyncOptions::Direction;
using State = SyncEntry::State;
using test::TempTree;

// A fixed moment, so that no expected state depends on when the tests run. Times elsewhere are
// seconds counted from it.
const Date base = dateFromSecondsSince1970(1'700'000'000);

// Makes an item without touching the disk; the path matters only to a test that has contents read.
// Passing nullopt leaves the modification time unset, which is a case of its own for the state
// rules.
FileItem item(std::int64_t size, std::optional<double> secondsAfterBase, fs::path url = {}) {
    FileItem made;
    made.url = std::move(url);
    made.size = size;
    if (secondsAfterBase) {
        made.modified =
            base + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(*secondsAfterBase));
    }
    return made;
}

void setModified(const fs::path& path, double secondsAfterBase) {
    const double seconds = secondsSince1970(base) + secondsAfterBase;
    timespec times[2];
    // The cast drops fractions, so a file can only be set to whole seconds. Cases that need 1.5 or
    // 2.5 s use item() instead.
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // Without following links, a link gets the time itself and its target keeps its own. A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A set mode is what makes a comparison a Studio one; SyncOptions left at its defaults gives the
// plain one.
SyncOptions studio(SyncMode mode = SyncMode::oneway) {
    SyncOptions options;
    options.studioMode = mode;
    return options;
}

// Writes each path in the order returned, with "/" after a folder, "!" after a blocked entry and a
// space after each. A blocked folder "solo" becomes "solo/! ", so comparing one string checks the
// set of entries, their order and both flags.
std::string describe(const std::vector<SyncEntry>& entries) {
    std::string text;
    for (const SyncEntry& entry : entries) {
        text += entry.relativePath + (entry.isDirectory ? "/" : "") + (entry.blocked ? "!" : "") + " ";
    }
    return text;
}

// The code of the error the call throws (a refusal's own code); none when it throws nothing.
std::error_code refusalOf(const std::function<void()>& call) {
    // Only a DuvaneError is turned into a code. Another exception passes through and fails the
    // test, so it can't be mistaken for a refusal.
    try {
        call();
    } catch (const DuvaneError& error) {
        return error.code();
    }
    return {};
}

// Like refusalOf, but gives the text shown to the user, for errors whose wording is what the test
// checks.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DuvaneError& error) {
        return error.description();
    }
    return "no error";
}

TEST(SyncEngineTest, FileStateFollowsSizesTimesAndTolerance) {
    struct Case {
        const char* what;
        FileItem left;
        FileItem right;
        bool ignoreDate;
        State state;
    };
    // Two seconds apart still counts as the same time and 2.5 s does not. Differing sizes at the
    // same time leave no newer side, hence a conflict, and with ignoreDate even 50 s between them
    // can't decide. A side without a time loses to the one that has it.
    const std::vector<Case> cases = {
        {"1.5 s apart", item(100, 1.5), item(100, 0), false, State::equal},
        {"2.0 s apart", item(100, 2.0), item(100, 0), false, State::equal},
        {"2.5 s apart, left later", item(100, 2.5), item(100, 0), false, State::leftNewer},
        {"2.5 s apart, right later", item(100, 0), item(100, 2.5), false, State::rightNewer},
        {"sizes differ, same time", item(100, 0), item(120, 0), false, State::conflict},
        {"sizes differ, ignoreDate", item(100, 0), item(120, 50), true, State::conflict},
        {"left without time, sizes differ", item(100, std::nullopt), item(120, 0), false, State::rightNewer},
        {"left without time, same size, ignoreDate", item(100, std::nullopt), item(100, 0), true, State::equal},
    };
    for (const Case& c : cases) {
        SyncOptions options;
        options.ignoreDate = c.ignoreDate;
        EXPECT_EQ(SyncEngine::fileState(c.left, c.right, options), c.state) << c.what;
    }
}

TEST(SyncEngineTest, OnlyAPlainComparisonReadsContentsForTheState) {
    // All three files are four bytes long, so sizes can't tell them apart and only reading the
    // contents can.
    TempTree tree({{"l", "abcd"}, {"r", "abcX"}, {"same", "abcd"}});
    SyncOptions plain;
    plain.compareContent = true;
    // With differing contents and equal times the right side is named the newer one. On the next
    // line a single second makes the left newer, although the same second would count as equal if
    // the contents weren't compared.
    EXPECT_EQ(SyncEngine::fileState(item(4, 0, tree.path("l")), item(4, 0, tree.path("r")), plain), State::rightNewer);
    EXPECT_EQ(SyncEngine::fileState(item(4, 1, tree.path("l")), item(4, 0, tree.path("r")), plain), State::leftNewer);
    EXPECT_EQ(SyncEngine::fileState(item(4, 0, tree.path("l")), item(4, 0, tree.path("same")), plain), State::equal);
    // Without dates nothing can name a newer side, so differing contents become a conflict.
    plain.ignoreDate = true;
    EXPECT_EQ(SyncEngine::fileState(item(4, 0, tree.path("l")), item(4, 0, tree.path("r")), plain), State::conflict);
    // In the Studio this function answers from size and time alone, even with compareContent on.
    // The contents are hashed by compareFolders, as a later test shows.
    SyncOptions studioContent = studio();
    studioContent.compareContent = true;
    EXPECT_EQ(SyncEngine::fileState(item(4, 0, tree.path("l")), item(4, 0, tree.path("r")), studioContent),
              State::equal);
}

TEST(SyncEngineTest, BaseActionTable) {
    const std::vector<State> states = {State::equal,      State::onlyLeft,    State::onlyRight,    State::leftNewer,
                                       State::rightNewer, State::leftChanged, State::rightChanged, State::conflict};
    const Action N = Action::none, R = Action::copyToRight, L = Action::copyToLeft;
    // Per state: leftToRight, rightToLeft, both; with deleteOrphans off, then on.
    const std::vector<std::array<Action, 6>> expected = {
        {N, N, N, N, N, N},
        {R, N, R, R, Action::deleteLeft, R},
        {N, L, L, Action::deleteRight, L, L},
        {R, N, R, R, N, R},
        {N, L, L, N, L, L},
        {R, N, R, R, N, R},
        {N, L, L, N, L, L},
        {N, N, N, N, N, N},
    };
    for (std::size_t s = 0; s < states.size(); ++s) {
        for (int column = 0; column < 6; ++column) {
            SyncOptions options;
            // The remainder picks the direction and the half picks deleteOrphans. Column 4 is the
            // second direction with deletions on, so an only-left item gives deleteLeft. The
            // columns rely on allSyncDirections() listing left to right, right to left, both.
            options.direction = allSyncDirections()[column % 3];
            options.deleteOrphans = column >= 3;
            EXPECT_EQ(SyncEngine::baseAction(states[s], options), expected[s][column])
                << "state " << s << " column " << column;
        }
    }
}

TEST(SyncEngineTest, DefaultActionAddsTheModesRules) {
    SyncEntry file;
    file.state = State::onlyRight;
    SyncOptions oneway = studio(SyncMode::oneway);
    oneway.direction = Direction::leftToRight;
    oneway.deleteOrphans = true;
    EXPECT_EQ(SyncEngine::defaultAction(file, oneway), Action::deleteRight);
    // The same orphan as a folder or a package is left alone. The base action still says delete,
    // so it is defaultAction that holds it back.
    SyncEntry folder = file;
    folder.isDirectory = true;
    EXPECT_EQ(SyncEngine::defaultAction(folder, oneway), Action::none);
    EXPECT_EQ(SyncEngine::baseAction(folder.state, oneway), Action::deleteRight) << "the base action keeps it";
    SyncEntry package = file;
    package.isPackage = true;
    EXPECT_EQ(SyncEngine::defaultAction(package, oneway), Action::none);

    // A mirror makes the target equal to the source whatever the dates say: a newer right file is
    // overwritten, where the base table gives no action for the same state and direction.
    SyncOptions mirror = studio(SyncMode::mirror);
    mirror.direction = Direction::leftToRight;
    SyncEntry newerTarget;
    newerTarget.state = State::rightNewer;
    newerTarget.leftIdentity = SafeFileIdentity{};
    EXPECT_EQ(SyncEngine::defaultAction(newerTarget, mirror), Action::copyToRight);
    // Turned round, the left side is the target, so an item found only there is the orphan. As in
    // the one-way mode, a folder is not deleted.
    mirror.direction = Direction::rightToLeft;
    mirror.deleteOrphans = true;
    SyncEntry orphan;
    orphan.state = State::onlyLeft;
    orphan.leftIdentity = SafeFileIdentity{};
    EXPECT_EQ(SyncEngine::defaultAction(orphan, mirror), Action::deleteLeft);
    orphan.isDirectory = true;
    EXPECT_EQ(SyncEngine::defaultAction(orphan, mirror), Action::none);

    // These two modes propose nothing, even for a file that exists on one side only. A blocked
    // entry gets no action in the two-way mode either.
    SyncEntry onlyLeft;
    onlyLeft.state = State::onlyLeft;
    EXPECT_EQ(SyncEngine::defaultAction(onlyLeft, studio(SyncMode::compare)), Action::none);
    EXPECT_EQ(SyncEngine::defaultAction(onlyLeft, studio(SyncMode::custom)), Action::none);
    onlyLeft.blocked = true;
    EXPECT_EQ(SyncEngine::defaultAction(onlyLeft, studio(SyncMode::both)), Action::none);
}

TEST(SyncEngineTest, RefusesRootsThatAreMissingNestedOrUnsafe) {
    TempTree tree({{"left/"}, {"left/inner/"}, {"right/"}, {"file", "x"}});
    // The link leads to a valid folder, so what the Studio refuses below is the link itself and
    // not where it points.
    tree.symlink("link", tree.path("right"));
    const auto left = tree.path("left"), right = tree.path("right");
    EXPECT_EQ(refusalOf([&] { SyncEngine::compareFolders(left, tree.path("file"), {}); }),
              SyncRefusal::notLocalFolders);
    // The same folder twice and a folder inside the other are one kind of refusal: in both cases a
    // change on one side would also change the other.
    EXPECT_EQ(refusalOf([&] { SyncEngine::compareFolders(left, left, {}); }), SyncRefusal::overlappingFolders);
    EXPECT_EQ(refusalOf([&] { SyncEngine::compareFolders(left, tree.path("left/inner"), {}); }),
              SyncRefusal::overlappingFolders);
    EXPECT_EQ(errorOf([&] { SyncEngine::compareFolders(left, tree.path("link"), {}); }), "no error");
    EXPECT_EQ(refusalOf([&] { SyncEngine::compareFolders(left, tree.path("link"), studio()); }),
              SyncRefusal::unsafePath);
    SafeCopyStore::shared().prepare();
    // A folder inside the recovery store is refused as a root although it is an ordinary
    // directory. It is removed at the end because the store is shared by the tests of this
    // process.
    const fs::path inStore = SafeCopyStore::shared().root() / "Compared";
    fs::create_directories(inStore);
    EXPECT_EQ(refusalOf([&] { SyncEngine::compareFolders(left, inStore, studio()); }), SyncRefusal::unsafePath);
    fs::remove_all(inStore);
}

TEST(SyncEngineTest, TheStudioSkipsTheRecoveryStoreInsideAComparedFolder) {
    SafeCopyStore::shared().prepare();
    // The parent of the store's root becomes the left side, which puts the store inside the
    // compared tree. The exact match below needs notes.txt to be the only other visible item
    // there.
    const fs::path holder = SafeCopyStore::shared().root().parent_path();
    std::ofstream(holder / "notes.txt") << "mine";
    TempTree other({{"right/"}});
    EXPECT_EQ(describe(SyncEngine::compareFolders(holder, other.path("right"), studio())), "notes.txt ");
    EXPECT_NE(describe(SyncEngine::compareFolders(holder, other.path("right"), {})).find("SafeCopy/"),
              std::string::npos)
        << "a plain comparison walks it like any folder";
    // The holder outlives this test, so the note must not stay behind for others to find.
    fs::remove(holder / "notes.txt");
}

TEST(SyncEngineTest, TheStudioRefusesNamesThatOnlyCaseOrNormalisationTellApart) {
    TempTree cases({{"left/Photo.JPG", "a"}, {"right/photo.jpg", "b"}});
    EXPECT_EQ(refusalOf([&] { SyncEngine::compareFolders(cases.path("left"), cases.path("right"), studio()); }),
              SyncRefusal::ambiguousNames);
    // The plain comparison takes the same two names as two unrelated files, each on one side only.
    EXPECT_EQ(describe(SyncEngine::compareFolders(cases.path("left"), cases.path("right"), {})),
              "Photo.JPG photo.jpg ");
    // Both names read "Café": the left one is an "e" followed by a combining accent (CC 81), the
    // right one the single character é (C3 A9). They differ in bytes but are equal once
    // normalised.
    TempTree forms({{"left/Cafe\xCC\x81", "a"}, {"right/Caf\xC3\xA9", "a"}});
    EXPECT_EQ(refusalOf([&] { SyncEngine::compareFolders(forms.path("left"), forms.path("right"), studio()); }),
              SyncRefusal::ambiguousNames);
    // Names that are not UTF-8 are keyed by their bytes: two of them never collide.
    TempTree bytes({{"left/caf\xE9", "a"}, {"left/caf\xE8", "b"}, {"right/"}});
    EXPECT_EQ(SyncEngine::compareFolders(bytes.path("left"), bytes.path("right"), studio()).size(), 2u);
}

TEST(SyncEngineTest, WalksWithMasksExclusionsAndHiddenItems) {
    TempTree tree({{"left/a.txt", "a"},
                   {"left/p.jpg", "p"},
                   {"left/.DS_Store", "x"},
                   {"left/docs/q.jpg", "q"},
                   {"left/docs/r.txt", "r"},
                   {"left/x.tmp", "t"},
                   {"left/build/out.jpg", "o"},
                   {"left/src/generated/g.jpg", "g"},
                   {"left/src/keep.jpg", "k"},
                   {"right/"}});
    tree.symlink("left/b.txt", "a.txt");
    SyncOptions options = studio();
    // The mask chooses files but doesn't stop the walk, so docs/q.jpg is found although "docs"
    // doesn't match. The link b.txt is listed as blocked despite not matching either.
    options.mask = "*.jpg";
    // The pieces are trimmed and the empty ones ignored. Both build/out.jpg and
    // src/generated/g.jpg match the mask, so only the exclusions can have removed them: "build"
    // takes a folder with its contents, and "src/gen*" is matched against the path from the root.
    options.exclusions = " *.tmp ;build;; src/gen* ";
    EXPECT_EQ(describe(SyncEngine::compareFolders(tree.path("left"), tree.path("right"), options)),
              "b.txt! docs/q.jpg p.jpg src/keep.jpg ");
}

TEST(SyncEngineTest, NamesOfBothSidesComeInOneDesktopOrder) {
    // The names are spread over both sides so that listing one side after the other would fail.
    // Digits count as numbers (a2 before a10, c9 before c10) and case is ignored (B1 after a10, y
    // before Z); plain byte order would put B1 first and a10 before a2.
    TempTree tree({{"left/a2", "l"},
                   {"left/c10", "l"},
                   {"left/both", "l"},
                   {"left/sub/Z", "l"},
                   {"right/B1", "r"},
                   {"right/a10", "r"},
                   {"right/both", "r"},
                   {"right/c9", "r"},
                   {"right/sub/y", "r"}});
    for (const SyncOptions& options : {SyncOptions{}, studio()}) {
        EXPECT_EQ(describe(SyncEngine::compareFolders(tree.path("left"), tree.path("right"), options)),
                  "a2 a10 B1 both c9 c10 sub/y sub/Z ")
            << (options.studioMode ? "studio" : "plain");
    }
}

TEST(SyncEngineTest, FoldersAppearOnlyWhenEmptyOnOneSideOrNotWalked) {
    TempTree tree({{"left/same/f", "1"},
                   {"right/same/f", "1"},
                   {"left/empty/"},
                   {"left/hiddenOnly/.h", "h"},
                   {"left/data", "file"},
                   {"right/data/"},
                   {"right/solo/"},
                   {"right/solo/inner", "i"}});
    // Equal sizes and equal times make same/f equal without its contents being read.
    for (const char* path : {"left/same/f", "right/same/f"}) setModified(tree.path(path), 0);
    SyncOptions plain;
    plain.direction = Direction::leftToRight;
    const auto entries = SyncEngine::compareFolders(tree.path("left"), tree.path("right"), plain);
    // "same" and "solo" are walked, so their files stand for them. "hiddenOnly" gives no entry at
    // all: its one file is hidden, yet the folder isn't empty. "data" is a file on one side and a
    // folder on the other, which is a conflict with no action.
    EXPECT_EQ(describe(entries), "data/ empty/ same/f solo/inner ");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].state, State::conflict);
    EXPECT_EQ(entries[0].action, Action::none);
    EXPECT_EQ(entries[1].state, State::onlyLeft);
    EXPECT_EQ(entries[1].action, Action::copyToRight);
    EXPECT_EQ(entries[2].state, State::equal);
    EXPECT_EQ(entries[3].state, State::onlyRight);

    // The Studio blocks the clash of file and folder, and lists it without the folder mark.
    EXPECT_EQ(describe(SyncEngine::compareFolders(tree.path("left"), tree.path("right"), studio())),
              "data! empty/ same/f solo/inner ");

    // Unwalked folders stand for themselves when only one side has them, "hiddenOnly" included, as
    // nobody looked inside. "same" exists on both sides and is not listed.
    plain.recursive = false;
    EXPECT_EQ(describe(SyncEngine::compareFolders(tree.path("left"), tree.path("right"), plain)),
              "data/ empty/ hiddenOnly/ solo/ ");
    SyncOptions flat = studio();
    flat.recursive = false;
    // The Studio lists the same folders but blocks them, so none gets an action by default.
    EXPECT_EQ(describe(SyncEngine::compareFolders(tree.path("left"), tree.path("right"), flat)),
              "data! empty/! hiddenOnly/! solo/! ");
}

TEST(SyncEngineTest, PackagesAreComparedAsOneUnitInTheStudio) {
    TempTree tree({{"left/Photos.app/Contents/a", "same"},
                   {"right/Photos.app/Contents/a", "same"},
                   {"left/Notes.rtfd/TXT.rtf", "left"},
                   {"right/Notes.rtfd/TXT.rtf", "right"}});
    // A package gives one entry and isn't marked as a folder; nothing inside it is listed. Its
    // state comes from the contents as a whole, and its digest carries a prefix of its own.
    const auto entries = SyncEngine::compareFolders(tree.path("left"), tree.path("right"), studio());
    EXPECT_EQ(describe(entries), "Notes.rtfd Photos.app ");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[1].isPackage);
    EXPECT_EQ(entries[1].state, State::equal);
    EXPECT_TRUE(entries[1].leftDigest->starts_with("package-v1:"));
    EXPECT_NE(entries[0].state, State::equal);
    EXPECT_EQ(describe(SyncEngine::compareFolders(tree.path("left"), tree.path("right"), {})),
              "Notes.rtfd/TXT.rtf Photos.app/Contents/a ");
}

TEST(SyncEngineTest, TheStudioHashesContentsAndResolvesTwoWayChangesByTheBaseline) {
    TempTree tree({{"left/same", "1234"},
                   {"right/same", "1234"},
                   {"left/differ", "1234"},
                   {"right/differ", "5678"},
                   {"left/l", "D..."},
                   {"right/l", "E..."},
                   {"left/r", "E..."},
                   {"right/r", "D..."},
                   {"left/both", "E..."},
                   {"right/both", "F..."}});
    // With the same length and the same time on both sides, these pairs differ in nothing but
    // their contents.
    for (const char* path : {"left/differ", "right/differ", "left/l", "right/l", "left/r", "right/r"}) {
        setModified(tree.path(path), 0);
    }
    // Ten seconds is past the tolerance, so this pair can only come out equal because the hashes
    // agree.
    setModified(tree.path("left/same"), 10);
    setModified(tree.path("right/same"), 0);
    setModified(tree.path("left/both"), 100);
    setModified(tree.path("right/both"), 0);
    SyncOptions options = studio(SyncMode::both);
    options.compareContent = true;
    const std::string digestD = Checksum::sha256OfFile(tree.path("left/l"));
    // The baseline holds the digest each file had at the last sync, here that of "D...". For "l"
    // the left still matches, so the right has changed and is copied left; "r" is the reverse. For
    // "both" neither side matches, and "differ" has no baseline, so both are conflicts.
    options.baseline = std::map<std::string, std::string>{{"l", digestD}, {"r", digestD}, {"both", digestD}};
    const auto entries = SyncEngine::compareFolders(tree.path("left"), tree.path("right"), options);
    std::map<std::string, std::pair<State, Action>> got;
    for (const SyncEntry& entry : entries) got[entry.relativePath] = {entry.state, entry.action};
    EXPECT_EQ(got["same"], std::make_pair(State::equal, Action::none));
    EXPECT_EQ(got["differ"], std::make_pair(State::conflict, Action::none));
    EXPECT_EQ(got["l"], std::make_pair(State::rightChanged, Action::copyToLeft));
    EXPECT_EQ(got["r"], std::make_pair(State::leftChanged, Action::copyToRight));
    EXPECT_EQ(got["both"], std::make_pair(State::conflict, Action::none));
    for (const SyncEntry& entry : entries) {
        // Later steps check files against these identities, so an entry for a file on both sides
        // must carry both.
        EXPECT_TRUE(entry.leftIdentity && entry.rightIdentity && entry.leftDigest) << entry.relativePath;
    }
    // Without contents, a clearly newer side is still a conflict in a two-way Studio comparison.
    options.compareContent = false;
    for (const SyncEntry& entry : SyncEngine::compareFolders(tree.path("left"), tree.path("right"), options)) {
        if (entry.relativePath == "both") {
            EXPECT_EQ(entry.state, State::conflict);
        }
    }
}

// A folder the user may list but not search: its entries' facts cannot be read. Left out, they
// would show as present on the other side only and be planned for a copy or a deletion; the
// compare fails with the entry's error instead. Run as an unprivileged user, as the suite runs as root.
TEST(SyncEngineTest, AnEntryWhoseFactsCannotBeReadFailsTheCompareInsteadOfVanishing) {
    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to act as another user");
    TempTree tree({{"left/box/a", "left"}, {"right/box/a", "right"}, {"right/box/b", "only right"}});
    // The other user must be able to pass through the folders above, the tree's own root included,
    // or the compare would fail before it reached left/box.
    for (const char* folder : {"", "left", "right", "right/box"})
        ASSERT_EQ(::chmod(tree.path(folder).c_str(), 0755), 0) << folder;
    // Read without search permission lets others list the names but not stat what they name, which
    // is the case wanted here.
    ASSERT_EQ(::chmod(tree.path("left/box").c_str(), 0744), 0) << "listed, never searched, by others";
    const fs::path left = tree.path("left"), right = tree.path("right");
    // The other user's run reports back by a number alone, so each way to go wrong has its own.
    // Zero needs both the permission code and a text naming left/box/a, not just its folder.
    const int outcome = test::runUnprivileged([&] {
        try {
            SyncEngine::compareFolders(left, right, {});
        } catch (const DuvaneError& error) {
            return error.code() == std::errc::permission_denied &&
                           error.description() ==
                               DuvaneError::permissionDenied(tree.path("left/box/a").string()).description()
                       ? 0
                       : 2;
        } catch (...) {
            return 3;
        }
        return 1;
    });
    EXPECT_EQ(outcome, 0) << "1: compared as if the entries were absent; 2: another error; 3: not a DuvaneError";
}

TEST(SyncEngineTest, SpecialFilesAreBlockedAndDeepTreesRefused) {
    TempTree tree({{"left/"}, {"right/"}});
    // A named pipe is neither file nor folder. It must be reported rather than opened, since
    // opening a pipe for reading waits for a writer.
    ASSERT_EQ(::mkfifo(tree.path("left/pipe").c_str(), 0600), 0);
    const auto entries = SyncEngine::compareFolders(tree.path("left"), tree.path("right"), studio());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].blocked);
    EXPECT_EQ(entries[0].state, State::conflict);
    EXPECT_FALSE(entries[0].blockReason.has_value());

    // 600 levels: refused with the house message instead of exhausting the stack.
    TempTree deep({{"left/"}, {"right/"}});
    // Each level is made relative to the descriptor of the one above, and that one is then closed.
    // The path handed to the system stays one letter long and only one descriptor is open between
    // rounds, whatever the depth.
    int fd = ::open(deep.path("left").c_str(), O_DIRECTORY | O_RDONLY);
    for (int level = 0; level < 600; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int next = ::openat(fd, "d", O_DIRECTORY | O_RDONLY);
        ::close(fd);
        fd = next;
    }
    ::close(fd);
    EXPECT_EQ(errorOf([&] { SyncEngine::compareFolders(deep.path("left"), deep.path("right"), {}); }),
              "Folder nesting is too deep.");
}

TEST(SyncEngineTest, ACancelledControlEndsTheComparison) {
    TempTree tree({{"left/a", "1"}, {"right/"}});
    OperationControl control;
    // Cancelled before the call, so the result doesn't depend on timing. Finishing normally is a
    // failure too: the cancel must arrive as a DuvaneError that says so.
    control.cancel();
    try {
        SyncEngine::compareFolders(tree.path("left"), tree.path("right"), studio(), &control);
        ADD_FAILURE() << "a cancelled comparison finished";
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
}

}  // namespace
}  // namespace skerro
