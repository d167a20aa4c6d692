/*
 * Covers the path helpers behind copying, renaming and listing: containment between folders, valid
 * and free names, numbered names, extensions, counting, and purely textual path handling. Most
 * tests are tables of inputs and expected results, run against a TempTree where the helper looks
 * at the disk. Two concerns return throughout: links are examined as entries of their own unless a
 * path is being resolved, and name limits are counted in bytes while characters stay whole. Tests
 * that need mounts or another user do that work in a child process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/UntrustedText.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using skerro::test::TempTree;
namespace fs = std::filesystem;

TEST(PathRoutinesTest, SameOrDescendantFollowsTheResolvedPaths) {
    TempTree tree{{"a/b/", ""}, {"a/bc/", ""}, {"outside/", ""}, {"a/b/file", "x"}};
    // The target is read from the folder holding the link, so "../../outside" climbs from a/b to
    // the tree's root and ends in "outside".
    tree.symlink("a/b/link", "../../outside");
    tree.symlink("alias", "a");
    const fs::path r = tree.root();
    struct Case {
        fs::path candidate;
        fs::path folder;
        bool inside;
    };
    // Both paths are resolved before they are compared, so the spelling does not decide:
    // "alias/b/file" lies in "a/b", while "a/b/link" does not because it leads to "outside".
    // Comparison goes by whole components, which keeps "a/bc" out of "a/b".
    for (const Case& c : std::initializer_list<Case>{
             {r / "a/b", r / "a/b/", true},
             {r / "a/b/", r / "a/b", true},
             {r / "a/b/file", r / "a/b", true},
             {r / "a/b/new/deeper", r / "a/b", true},  // not there yet: a copy's destination
             {r / "a/bc", r / "a/b", false},           // a common prefix is not a parent
             {r / "a/b", r / "a/b/file", false},
             {r / "a", r / "a/b", false},
             {r / "a/b/link", r / "a/b", false},  // a link inside that points outside
             {r / "a/b/link", r / "outside", true},
             {r / "alias/b/file", r / "a/b", true},      // reached through a link to a parent
             {r / "a/bc/../b/./file", r / "a/b", true},  // standardised first
             {"/usr/bin", "/", true},
             {"/", "/", true},
             {"/", r, false},
         }) {
        EXPECT_EQ(isSameOrDescendant(c.candidate, c.folder), c.inside) << c.candidate << " in " << c.folder;
    }
}

// A folder reached under another spelling (a bind mount here; a case-insensitive volume behaves the
// same) must still count as the same folder, or a copy into itself goes unnoticed.
TEST(PathRoutinesTest, SameOrDescendantRecognisesTheSameFolderUnderAnotherPath) {
    TempTree tree{{"photos/", ""}, {"photos/2024/", ""}, {"mirror/", ""}, {"other/", ""}};
    const fs::path r = tree.root();
    // Leaving the mount namespace affects the whole process, so it happens in a child. 77 means
    // the setup was refused; 1 to 5 number the check that failed.
    int status = skerro::test::runInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0) {
            // Not root in this sandbox: a user namespace gives us a mount namespace of our own.
            uid_t uid = ::getuid();
            gid_t gid = ::getgid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 77;
            // The kernel lets an unprivileged process write gid_map only after setgroups has been
            // denied, so this line must come before the group map.
            std::ofstream("/proc/self/setgroups") << "deny";
            // Maps id 0 inside the namespace to the outside user, for a range of one id. Each
            // temporary stream closes at the end of its statement, so the writes reach the kernel
            // in this order.
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        // Without this the bind mount could spread to other namespaces where mounts are shared.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        if (::mount((r / "photos").c_str(), (r / "mirror").c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
        // "new" does not exist and no part of this path names "photos". The answer has to come
        // from recognising that the existing folder "mirror" is the same folder as "photos".
        if (!isSameOrDescendant(r / "mirror/2024/new", r / "photos")) return 1;
        if (!isSameOrDescendant(r / "photos/2024", r / "mirror")) return 2;
        if (!isSameOrDescendant(r / "mirror", r / "photos")) return 3;
        if (isSameOrDescendant(r / "other", r / "mirror")) return 4;
        // Being the same folder does not reverse the relation: the parent is still not inside its
        // own subfolder.
        if (isSameOrDescendant(r / "photos", r / "mirror/2024")) return 5;
        return 0;
    });
    if (status == 77) SKERRO_SKIP_WITHOUT_FIXTURE("mount namespace", "no mount namespace here");
    EXPECT_EQ(status, 0) << "failed check number " << status;
}

TEST(PathRoutinesTest, ValidFileNames) {
    struct Case {
        std::string name;
        bool valid;
    };
    std::string twoByte;
    // 127 two-byte characters make 254 bytes, so one more "a" reaches the limit of 255 and one
    // more "é" passes it.
    for (int i = 0; i < 127; ++i) twoByte += "é";
    // The limit is 255 bytes, not characters. The name with a zero byte is built with an explicit
    // length of 3, since the plain literal would end at "a".
    for (const Case& c : std::initializer_list<Case>{
             {std::string(255, 'a'), true},
             {std::string(256, 'a'), false},
             {twoByte + "a", true},   // 255 bytes
             {twoByte + "é", false},  // 256 bytes, 128 characters
             {"a/b", false},
             {"..", false},
             {".", false},
             {"...", true},
             {"", false},
             {std::string("a\0b", 3), false},
             {".hidden", true},
             {"name\xff", true},  // bytes that are not UTF-8 are still a name
         }) {
        EXPECT_EQ(isValidFileName(c.name), c.valid) << "'" << c.name << "' (" << c.name.size() << " bytes)";
    }
}

TEST(PathRoutinesTest, UniqueTargetNamesSkipTakenAndHandedOutNames) {
    TempTree target{
        {"Report.pdf", "1"}, {"Report (2).pdf", "2"}, {"Photos/", ""}, {"archive.tar.gz", "3"}, {".profile", ""}};
    target.symlink("ghost", "nowhere");  // a dangling link still takes its name
    TempTree sources{{"Report.pdf", ""},     {"Report (2).pdf", ""}, {"second/Report.pdf", ""}, {"Photos/", ""},
                     {"archive.tar.gz", ""}, {"ghost", ""},          {"fresh.txt", ""},         {".profile", ""}};
    const fs::path s = sources.root();

    struct Case {
        fs::path source;
        std::string name;
    };
    // A source that already carries a number continues it: "Report (2).pdf" becomes "Report
    // (3).pdf", not "Report (2) (2).pdf". For "archive.tar.gz" the number goes before the last
    // extension only, and ".profile" counts as a name without an extension.
    for (const Case& c : std::initializer_list<Case>{
             {s / "Report.pdf", "Report (3).pdf"},
             {s / "Report (2).pdf", "Report (3).pdf"},
             {s / "Photos", "Photos (2)"},
             {s / "archive.tar.gz", "archive.tar (2).gz"},
             {s / "ghost", "ghost (2)"},
             {s / "fresh.txt", "fresh.txt"},
             {s / ".profile", ".profile (2)"},
         }) {
        // Each source gets a call of its own, so no name handed out in an earlier round is
        // reserved and two rows can both expect "Report (3).pdf".
        auto names = uniqueTargetNames({c.source}, target.root());
        EXPECT_EQ(names[c.source], c.name) << c.source;
    }

    // Several sources in one call never get the same name, and a repeated source keeps its first.
    auto names = uniqueTargetNames(
        {s / "Report.pdf", s / "second/Report.pdf", s / "Report (2).pdf", s / "fresh.txt", s / "Report.pdf"},
        target.root());
    // Five sources went in, but "Report.pdf" appears twice and the result is keyed by source.
    EXPECT_EQ(names.size(), 4u);
    // Names are handed out in the order of the sources. 1 and 2 are taken on disk, so the first
    // gets 3, the second finds 3 reserved and gets 4, and the third gets 5.
    EXPECT_EQ(names[s / "Report.pdf"], "Report (3).pdf");
    EXPECT_EQ(names[s / "second/Report.pdf"], "Report (4).pdf");
    EXPECT_EQ(names[s / "Report (2).pdf"], "Report (5).pdf");
    EXPECT_EQ(names[s / "fresh.txt"], "fresh.txt");
}

TEST(PathRoutinesTest, NumberedNamesFitTheLongestNameAndKeepWholeCharacters) {
    const std::string e = "\xC3\xA9";              // é, two bytes
    const std::string euro = "\xE2\x82\xAC";       // €, three bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
    const auto times = [](const std::string& text, int count) {
        std::string result;
        for (int i = 0; i < count; ++i) result += text;
        return result;
    };
    struct Case {
        std::string what;
        std::string name;
        long number;
        std::string expected;
    };
    // The result must fit in 255 bytes, so the stem is cut and the number and extension are kept.
    // " (2)" and ".txt" take 8 bytes and leave 247 for the stem; with " (10)" it is 246. For "é"
    // 247 bytes hold 123 whole characters, 246 bytes, since half a character may not stay.
    for (const Case& c : std::initializer_list<Case>{
             {"plain", "Report.pdf", 2, "Report (2).pdf"},
             {"numbered", "Report (2).pdf", 3, "Report (3).pdf"},
             {"no extension", "Photos", 2, "Photos (2)"},
             {"hidden name", ".profile", 2, ".profile (2)"},
             {"trailing dot", "notes.", 2, "notes. (2)"},
             {"last extension only", "archive.tar.gz", 2, "archive.tar (2).gz"},
             {"fits exactly", std::string(247, 'a') + ".txt", 2, std::string(247, 'a') + " (2).txt"},
             {"252 bytes", std::string(248, 'a') + ".txt", 2, std::string(247, 'a') + " (2).txt"},
             {"255 bytes, two digits", std::string(251, 'a') + ".txt", 10, std::string(246, 'a') + " (10).txt"},
             {"long numbered name", std::string(247, 'a') + " (9).txt", 10, std::string(246, 'a') + " (10).txt"},
             {"255 bytes without extension", std::string(255, 'b'), 2, std::string(251, 'b') + " (2)"},
             {"two-byte characters", times(e, 125) + ".txt", 2, times(e, 123) + " (2).txt"},
             {"three-byte characters", times(euro, 84) + ".md", 2, times(euro, 82) + " (2).md"},
             {"four-byte characters", times(smile, 63) + ".c", 2, times(smile, 62) + " (2).c"},
             {"an extension too long to keep", "a." + std::string(250, 'x'), 2, "a." + std::string(249, 'x') + " (2)"},
         }) {
        // An extension that leaves no room is cut like the rest of the name: "a." and 250 letters
        // make 252 bytes, and 4 more for the number would be 256, so one letter goes.
        const std::string made = numberedName(c.name, c.number);
        EXPECT_EQ(made, c.expected) << c.what;
        EXPECT_TRUE(isValidFileName(made)) << c.what << ": " << made.size() << " bytes";
    }
}

TEST(PathRoutinesTest, OnlyAMissingEntryIsAFreeName) {
    TempTree tree{{"taken", "x"}, {"shut/", ""}};
    tree.symlink("dangling", "nowhere");
    EXPECT_TRUE(nameIsFree("free", tree.root()));
    EXPECT_FALSE(nameIsFree("taken", tree.root()));
    // A dangling link holds its name although its target is missing, so a check that followed the
    // link would wrongly call the name free.
    EXPECT_FALSE(nameIsFree("dangling", tree.root()));
    // Returns the error code the body failed with, or 0 if it finished; other exception types pass
    // through and fail the test.
    const auto errorOf = [](const std::function<void()>& body) {
        try {
            body();
        } catch (const std::system_error& error) {
            return error.code().value();
        }
        return 0;
    };
    // One byte over the limit, the lookup itself fails. That must surface as an error, since it
    // does not show that the name is free.
    EXPECT_EQ(errorOf([&] { nameIsFree(std::string(256, 'n'), tree.root()); }), ENAMETOOLONG);
    // "taken" is a file, so nothing can be looked up inside it. Treating this as a missing entry
    // would offer a name in a folder that does not exist.
    EXPECT_EQ(errorOf([&] { nameIsFree("inside", tree.path("taken")); }), ENOTDIR);
    EXPECT_EQ(errorOf([&] { uniqueTargetNames({tree.path("taken")}, tree.path("taken")); }), ENOTDIR);

    // A long name that is taken gets a numbered name that can be made.
    const std::string longName = std::string(251, 'l') + ".txt";
    tree.file(longName, "old");
    TempTree sources{{longName, "new"}};
    const auto names = uniqueTargetNames({sources.path(longName)}, tree.root());
    // The taken name is already 255 bytes long, so four letters of the stem make way for " (2)".
    EXPECT_EQ(names.at(sources.path(longName)), std::string(247, 'l') + " (2).txt");

    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to run as another user");
    ::chmod(tree.root().c_str(), 0755);
    ::chmod(tree.path("shut").c_str(), 0700);
    // The tree itself was opened with 0755 so that the other user can reach "shut", whose mode
    // 0700 then refuses the lookup with EACCES.
    const int status = test::runUnprivileged(
        [&] { return errorOf([&] { nameIsFree("anything", tree.path("shut")); }) == EACCES ? 0 : 1; });
    EXPECT_EQ(status, 0) << "a folder that cannot be searched hides whether the name is free";
}

TEST(PathRoutinesTest, EntryTestsNeverFollowLinks) {
    TempTree tree{{"file", "x"}, {"folder/", ""}};
    tree.symlink("folderLink", "folder");
    tree.symlink("dangling", "missing");
    struct Case {
        const char* name;
        bool exists;
        bool isDirectory;
        bool isSymlink;
    };
    // "folderLink" is a link and not a folder here, and "dangling" exists, because both are judged
    // without looking at their targets.
    for (const Case& c : std::initializer_list<Case>{
             {"file", true, false, false},
             {"folder", true, true, false},
             {"folderLink", true, false, true},
             {"dangling", true, false, true},
             {"missing", false, false, false},
         }) {
        EXPECT_EQ(entryExists(c.name, tree.root()), c.exists) << c.name;
        EXPECT_EQ(entryIsDirectory(tree.path(c.name)), c.isDirectory) << c.name;
        EXPECT_EQ(entryIsSymlink(tree.path(c.name)), c.isSymlink) << c.name;
        EXPECT_EQ(entryModificationDate(tree.path(c.name)).has_value(), c.exists) << c.name;
    }

    // The date is the entry's own, to the nanosecond, and a link's date is the link's.
    timespec times[2] = {{1'600'000'000, 123'456'789}, {1'600'000'000, 123'456'789}};
    // The flags are 0 and the path is a plain file, so both of its times, access and modification,
    // are set to the value expected below.
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("file").c_str(), times, 0), 0);
    timespec linkTimes[2] = {{1'500'000'000, 5}, {1'500'000'000, 5}};
    // AT_SYMLINK_NOFOLLOW sets the times of the link itself and leaves the folder it points to
    // alone.
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("folderLink").c_str(), linkTimes, AT_SYMLINK_NOFOLLOW), 0);
    using namespace std::chrono;
    // The nanoseconds are part of the expected value, converted to the resolution of Date in the
    // same way as for a listed entry.
    EXPECT_EQ(entryModificationDate(tree.path("file")),
              Date(duration_cast<Date::duration>(seconds(1'600'000'000) + nanoseconds(123'456'789))));
    EXPECT_EQ(entryModificationDate(tree.path("folderLink")),
              Date(duration_cast<Date::duration>(seconds(1'500'000'000) + nanoseconds(5))));
}

TEST(PathRoutinesTest, FullExtensionKeepsCompoundArchiveSuffixes) {
    struct Case {
        const char* name;
        const char* extension;
    };
    // ".tar" joins a following compression suffix in any mix of case, and the text keeps the case
    // it had. An ordinary pair such as "a.b.c" gives only the last part, and a leading or trailing
    // dot alone gives none.
    for (const Case& c : std::initializer_list<Case>{
             {"Backup.TAR.GZ", ".TAR.GZ"},
             {"a.tar.bz2", ".tar.bz2"},
             {"a.tar.xz", ".tar.xz"},
             {"a.Tar.Zst", ".Tar.Zst"},
             {"a.tar.lz4", ".tar.lz4"},
             {"a.tar.br", ".tar.br"},
             {".tar.gz", ".gz"},  // nothing before the suffix: only the last extension
             {"notes.txt", ".txt"},
             {"a.b.c", ".c"},
             {".profile", ""},
             {".hidden.txt", ".txt"},
             {"README", ""},
             {"trailing.", ""},
             {"photo.JPG", ".JPG"},
         }) {
        EXPECT_EQ(fullExtension(c.name), c.extension) << c.name;
    }
}

TEST(PathRoutinesTest, NameKeepingFullExtension) {
    struct Case {
        const char* typed;
        const char* old;
        const char* result;
    };
    // The old name decides the extension. "x.tar.zip" over "a.tar.gz" first loses ".zip", then the
    // ".tar" that would be doubled, and becomes "x.tar.gz". If the old name has no extension, the
    // typed one is dropped too, so "report.md" over "README" gives "report".
    for (const Case& c : std::initializer_list<Case>{
             {"x", "a.tar.gz", "x.tar.gz"},
             {"x.zip", "a.tar.gz", "x.tar.gz"},
             {"x.tar.zip", "a.tar.gz", "x.tar.gz"},
             {"x.TAR", "a.tar.gz", "x.tar.gz"},  // the doubled inner suffix goes, in any case
             {"x.tar.gz", "a.tar.gz", "x.tar.gz"},
             {"report.md", "notes.txt", "report.txt"},
             {"report", "notes.txt", "report.txt"},
             {"report.md", "README", "report"},
         }) {
        EXPECT_EQ(nameKeepingFullExtension(c.typed, c.old), c.result) << c.typed << " over " << c.old;
    }
}

TEST(PathRoutinesTest, CountFilesAndBytesCountsRegularFilesOnly) {
    TempTree tree{{"top.bin", "12345"}, {"dir/a", "abc"}, {"dir/sub/b", "de"}, {"dir/empty/", ""}, {"other", "zz"}};
    tree.symlink("dir/fileLink", "../top.bin");
    tree.symlink("dirLink", "dir");
    // The pipe is there to show that it is neither counted nor opened for reading, which could
    // block.
    ASSERT_EQ(::mkfifo(tree.path("dir/fifo").c_str(), 0644), 0);

    // "top.bin" has 5 bytes, "dir/a" 3 and "dir/sub/b" 2, which makes three files and 10 bytes.
    // Both links and the pipe add nothing, the missing item is passed over, and "other" was not
    // asked for.
    EXPECT_EQ(countFilesAndBytes({tree.path("top.bin"), tree.path("dir"), tree.path("dirLink"), tree.path("gone")}),
              (FileCount{3, 10}));
    EXPECT_EQ(countFilesAndBytes({}), (FileCount{0, 0}));

    // Nothing deeper than 64 levels below a given item is examined.
    std::string path = "deep";
    // "deep" is level 0 and the loop adds levels 1 to 63, so "at64" sits at level 64. One more
    // folder puts "at65" at level 65, beyond the limit.
    for (int level = 1; level <= 63; ++level) path += "/d";
    tree.file(path + "/at64", "1234");
    tree.file(path + "/d/at65", "123456789");
    // Only "at64" with its 4 bytes may count; the 9 bytes of "at65" would make the total 13.
    EXPECT_EQ(countFilesAndBytes({tree.path("deep")}), (FileCount{1, 4}));
}

TEST(PathRoutinesTest, CountFilesAndBytesStopsWhenCancelled) {
    TempTree tree{{"a", "1"}, {"b", "2"}};
    OperationControl control;
    // Cancelled before the count begins, so the result does not depend on timing.
    control.cancel();
    try {
        countFilesAndBytes({tree.path("a"), tree.path("b")}, &control);
        FAIL() << "a cancelled count must fail";
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
}

TEST(PathRoutinesTest, ControlCharacters) {
    struct Case {
        std::string text;
        bool contains;
    };
    // Format characters such as the right-to-left mark count as control characters, while a byte
    // that is not valid UTF-8 does not. The literal after \xff is split because the "b" of "bytes"
    // would otherwise be read as another hex digit.
    for (const Case& c : std::initializer_list<Case>{
             {"line\nfeed", true},
             {"rtl\u200Fmark", true},  // right-to-left mark, a format character
             {"tab\t", true},
             {"del\x7f", true},
             {"plain name é.txt", false},
             {"bad\xff"
              "bytes",
              false},
             {"", false},
         }) {
        EXPECT_EQ(containsControlCharacters(c.text), c.contains) << c.text;
    }
}

TEST(PathRoutinesTest, LastPathComponentIgnoresTrailingSlashesAndGivesNothingForTheRoot) {
    struct Case {
        const char* path;
        const char* last;
        const char* displayed;  // the root shows as "/"
    };
    // For the root the two functions differ: the plain one gives an empty text and the displayed
    // one "/". An empty path is not the root and stays empty in both.
    for (const Case& c : std::initializer_list<Case>{
             {"/a/b", "b", "b"},
             {"/a/b/", "b", "b"},
             {"/a/b//", "b", "b"},
             {"b", "b", "b"},
             {"b/", "b", "b"},
             {"/", "", "/"},
             {"//", "", "/"},
             {"", "", ""},
             {"/a/.hidden", ".hidden", ".hidden"},
             {"/a/b c.txt", "b c.txt", "b c.txt"},
         }) {
        EXPECT_EQ(lastPathComponent(c.path), c.last) << "'" << c.path << "'";
        EXPECT_EQ(displayedLastPathComponent(c.path), c.displayed) << "'" << c.path << "'";
    }
}

TEST(PathRoutinesTest, TheFolderAboveIsTheRootForATopLevelPathAndForATextWithoutASlash) {
    struct Case {
        const char* path;
        const char* above;
    };
    // Trailing slashes are ignored first, so "/a/b/" gives "/a" and not "/a/b". A relative path
    // keeps its parent as written, but one without a parent, even the empty text, falls back to
    // "/".
    for (const Case& c : std::initializer_list<Case>{
             {"/", "/"},
             {"//", "/"},
             {"/a", "/"},
             {"/a/", "/"},
             {"/a/b", "/a"},
             {"/a/b/", "/a"},
             {"/a/b/c", "/a/b"},
             {"a", "/"},
             {"a/", "/"},
             {"a/b", "a"},
             {"", "/"},
         }) {
        EXPECT_EQ(folderAbove(c.path), c.above) << "'" << c.path << "'";
    }
}

TEST(PathRoutinesTest, LexicalStandardisationResolvesDotsWithoutFollowingLinksAndKeepsTheRoot) {
    test::TempTree tree;
    tree.folder("real/inner");
    // The link leads two levels down to "real/inner", so that going up from it gives a different
    // folder by text than by following it.
    fs::create_directory_symlink(tree.path("real/inner"), tree.path("link"));
    // "link/.." is the tree by its text, though the kernel would take it to "real".
    EXPECT_EQ(lexicallyStandardized(tree.path("link") / ".."), tree.root());
    struct Case {
        const char* path;
        const char* standard;
    };
    // The root absorbs a ".." that would climb above it, so "/.." stays "/". A relative path that
    // cancels itself out becomes ".", while an empty one stays empty.
    for (const Case& c : std::initializer_list<Case>{
             {"/", "/"},
             {"//", "/"},
             {"/a/", "/a"},
             {"/a/./b/../c/", "/a/c"},
             {"/..", "/"},
             {"a/../b", "b"},
             {"a/..", "."},
             {"", ""},
         }) {
        EXPECT_EQ(lexicallyStandardized(c.path), c.standard) << "'" << c.path << "'";
    }
    // Unlike the plain function, which leaves an empty text empty, the folder variant turns it
    // into the root.
    EXPECT_EQ(lexicallyStandardizedFolder(""), "/") << "a server's root typed as nothing";
    EXPECT_EQ(lexicallyStandardizedFolder("/a/b/.."), "/a");
}

TEST(PathRoutinesTest, ApplicationBundleNamesEndInAppAfterSomeName) {
    struct Case {
        const char* name;
        bool bundle;
    };
    // The suffix is matched in any case but must be the last one and must follow at least one
    // character, so ".app" alone is a hidden name and "Mail.app.zip" is an archive.
    for (const Case& c : std::initializer_list<Case>{
             {"Mail.app", true},
             {"X.APP", true},
             {"a.App", true},
             {".app", false},
             {"app", false},
             {"Mail.apps", false},
             {"Mail.app.zip", false},
             {"Mailapp", false},
             {"", false},
         }) {
        EXPECT_EQ(isApplicationBundleName(c.name), c.bundle) << "'" << c.name << "'";
    }
}

TEST(UntrustedTextTest, RefusesEveryWayToStartANewLine) {
    struct Case {
        std::string text;
        bool refused;
    };
    // Besides the ASCII controls, the table holds the Unicode characters that can break a line:
    // NEL, the line separator and the paragraph separator. Accented letters and the dash must
    // pass, so testing for bytes above 127 would not do. The literals are split because a "b"
    // right after a hex escape would be read as part of it.
    for (const Case& c : std::vector<Case>{
             {"report 2024.txt", false},
             {"Ünïcödé — ok", false},
             {"a\nb", true},
             {"a\rb", true},
             {"a\vb", true},
             {"a\fb", true},
             {"tab\tinside", true},
             {"a\xC2\x85"
              "b",
              true},              // NEL
             {"a\u2028b", true},  // line separator
             {"a\u2029b", true},  // paragraph separator
             {"a\xE2\x80\x8E"
              "b",
              true},  // left-to-right mark (a format character)
             {"", false},
         }) {
        EXPECT_EQ(hasNewlineOrControl(c.text), c.refused) << "'" << c.text << "'";
    }
}
