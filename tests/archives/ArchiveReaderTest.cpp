/*
 * Builds small archives, many of them malformed or hostile, and checks what listing, testing,
 * extracting and unpacking make of them. Most calls run inside outcome(), which turns a thrown
 * error into a short string, so one table can hold the expected result of each operation. Tests
 * that write to disk give the reader a new folder and then check its contents, since a refused
 * archive must leave that folder empty. Name rules, child listings, size and entry limits, file
 * modes, locale and cancellation have tests of their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <thread>

#include "ArchiveTestSupport.h"
#include "archives/ArchiveService.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

namespace fs = std::filesystem;

namespace skerro {
namespace {

using test::ArchiveItem;
using test::makeArchive;
using test::TempTree;
using Type = ArchiveItem::Type;
namespace AS = ArchiveService;

// The kind and payload of what the call throws, or "ok".
template <typename Call>
std::string outcome(Call&& call) {
    // Limit errors share their kind with other unsupported input, so the start of the message
    // tells them apart. Whatever follows that opening is dropped, which lets a test expect "limit"
    // without knowing the figures. A test that cares about the figures has to catch the error
    // itself.
    try {
        call();
        return "ok";
    } catch (const DuvaneError& error) {
        switch (error.kind()) {
            case DuvaneError::Kind::unsafeArchiveEntry: return "unsafe:" + error.payload();
            case DuvaneError::Kind::unsupported:
                return error.payload().rfind("Archive extraction limit exceeded.", 0) == 0
                           ? "limit"
                           : "unsupported:" + error.payload();
            case DuvaneError::Kind::processFailed: return "failed:" + error.detail();
            case DuvaneError::Kind::destinationExists: return "exists:" + error.payload();
            case DuvaneError::Kind::general: return "general:" + error.payload();
            case DuvaneError::Kind::cancelled: return "cancelled";
            case DuvaneError::Kind::sourceChanged: return "sourceChanged";
            default: return "other:" + error.description();
        }
    } catch (const std::exception& error) {
        return std::string("exception:") + error.what();
    }
}

// Keeps the given order, so a comparison also checks the order in which the entries came back.
std::vector<std::string> paths(const std::vector<AS::Entry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.path);
    return result;
}

// Every entry below the folder, relative, sorted; folders end in "/".
std::string listingOf(const fs::path& folder) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        lines.push_back(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
    // Directory iteration has no specified order, so the lines are sorted before they are joined.
    // A folder such as "docs/" then comes directly before its contents, being a prefix of their
    // paths.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Uses lstat so that a link would report its own mode and not its target's. The mask 07777 keeps
// the set-id and sticky bits next to the permission bits, which the mode test needs in order to
// see that they are gone. If lstat fails, the zeroed struct yields 0 and the test goes on with a
// recorded failure.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(ArchiveKindTest, NamesDecideTheFormat) {
    // Case is ignored, and the compound ending counts before the last one: "Report.TAR.GZ" is a
    // tarGz, but "x.gz" is a plain gzip. A "tar" in the middle is not enough, so "x.tar.zst" has
    // no format, while a bare ".zip" has one. No file exists at these paths, so the name alone
    // decides.
    const std::vector<std::pair<std::string, std::optional<AS::Format>>> cases = {
        {"Report.TAR.GZ", AS::Format::tarGz}, {"x.tgz", AS::Format::tarGz}, {"x.gz", AS::Format::gzip},
        {"x.tar.zst", std::nullopt},          {"x.iso", AS::Format::other}, {"x.xar", AS::Format::other},
        {"x.jar", AS::Format::zip},           {".zip", AS::Format::zip},    {"x.tbz", AS::Format::tarBz2},
        {"x.txz", AS::Format::tarXz},         {"x.tar", AS::Format::tar},   {"x.7z", AS::Format::sevenZip},
        {"x.rar", AS::Format::rar},           {"notes.txt", std::nullopt},  {"x.tar.lz4", std::nullopt},
    };
    for (const auto& [name, format] : cases) EXPECT_EQ(AS::archiveKind("/some/" + name), format) << name;
}

TEST(NormalizeArchivePathTest, AcceptsSafeRelativePathsAndRefusesTheRest) {
    // The length and depth limits are tested on both sides of the edge: a component of 255 bytes
    // passes and 256 fails, 64 components pass and 65 fail.
    const std::string long255(255, 'a');
    const std::string long256(256, 'a');
    std::string deep64, deep65;
    for (int i = 0; i < 64; ++i) deep64 += (i ? "/d" : "d");
    deep65 = deep64 + "/d";
    // Leading "./" parts are dropped however often they repeat, and so is a trailing slash. A
    // colon is accepted in "a/b:c", where it does not follow a single letter at the very start as
    // a drive would.
    const std::vector<std::pair<std::string, std::string>> accepted = {
        {"./docs/a.txt", "docs/a.txt"},
        {"docs/", "docs"},
        {"././a", "a"},
        {deep64, deep64},
        {long255, long255},
        {"a/b:c", "a/b:c"},
    };
    for (const auto& [given, expected] : accepted)
        EXPECT_EQ(AS::normalizeArchivePath(given, AS::standardComponentLimit), expected) << given;
    // A "." is dropped only at the front, so "a/./b" is refused, and a lone "." is refused because
    // no name would be left. Empty components, parent steps, absolute and home paths, backslashes,
    // drive prefixes and control characters are refused as well, not repaired.
    const std::vector<std::string> refused = {"docs//a", "../a", "a/../b", "/etc/x", "~/x",
                                              "a\\b",    "C:/x", "c:x/y",  "",       ".",
                                              "a/./b",   deep65, long256,  "a\x01b", std::string(4097, 'a')};
    for (const std::string& given : refused) {
        try {
            AS::normalizeArchivePath(given, AS::standardComponentLimit);
            ADD_FAILURE() << "accepted: " << given;
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.kind(), DuvaneError::Kind::unsafeArchiveEntry) << given;
            // The error must carry the name exactly as given, not a partly normalized form, so
            // that a user can find the entry.
            EXPECT_EQ(error.payload(), given);
        }
    }
}

// Hostile archives: what listing, testing and extracting each make of them.
TEST(ArchiveReaderTest, HostileArchivesAreRefusedWhereTheyCouldDoHarm) {
    TempTree tree;
    std::string deep65;
    for (int i = 0; i < 65; ++i) deep65 += (i ? "/d" : "d");
    // The last three strings are in the form outcome() returns. Listing has its own column because
    // it creates nothing on disk and may accept entries that testing and extracting must refuse.
    struct Case {
        std::string name;
        std::string format;
        std::vector<ArchiveItem> items;
        std::string list, test, extract;
    };
    const std::string nfc = "\xC3\xA9.txt";   // é composed
    const std::string nfd = "e\xCC\x81.txt";  // e + combining acute
    // Links, hard links, devices and pipes can be listed, but testing and extracting refuse them.
    // In "linkThenFile" the refusal names "l" and not "l/x": the absolute link is stopped before
    // anything could be written through it. For names that clash, the error names the second
    // entry, since the first was still acceptable when it was read. A "." stored as a file is
    // refused, unlike the "./" folder entry that the listing test skips.
    const std::vector<Case> cases = {
        {"dotdot", "tar", {{"../x", "evil"}}, "unsafe:../x", "unsafe:../x", "unsafe:../x"},
        {"absolute", "tar", {{"/etc/x", "evil"}}, "unsafe:/etc/x", "unsafe:/etc/x", "unsafe:/etc/x"},
        {"drive", "zip", {{"C:/x", "evil"}}, "unsafe:C:/x", "unsafe:C:/x", "unsafe:C:/x"},
        {"linkThenFile",
         "tar",
         {{"l", "", Type::symlink, 0777, "/tmp"}, {"l/x", "evil"}},
         "ok",
         "unsafe:l",
         "unsafe:l"},
        {"hardlink", "tar", {{"a", "data"}, {"b", "", Type::hardlink, 0644, "a"}}, "ok", "unsafe:b", "unsafe:b"},
        {"device", "tar", {{"null", "", Type::device}}, "ok", "unsafe:null", "unsafe:null"},
        {"fifo", "tar", {{"pipe", "", Type::fifo}}, "ok", "unsafe:pipe", "unsafe:pipe"},
        {"caseTwins", "zip", {{"A.txt", "1"}, {"a.txt", "2"}}, "unsafe:a.txt", "unsafe:a.txt", "unsafe:a.txt"},
        // libarchive hands decomposed names over composed.
        {"nfcTwins", "tar", {{nfc, "1"}, {nfd, "2"}}, "unsafe:" + nfc, "unsafe:" + nfc, "unsafe:" + nfc},
        {"deep", "tar", {{deep65, "x"}}, "unsafe:" + deep65, "unsafe:" + deep65, "unsafe:" + deep65},
        {"longName",
         "tar",
         {{std::string(256, 'n'), "x"}},
         "unsafe:" + std::string(256, 'n'),
         "unsafe:" + std::string(256, 'n'),
         "unsafe:" + std::string(256, 'n')},
        {"dotFile", "tar", {{".", "x"}}, "unsafe:.", "unsafe:.", "unsafe:."},
        {"sound", "tar.gz", {{"docs/", "", Type::folder, 0755}, {"docs/a.txt", "hello"}}, "ok", "ok", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extension matters, because the service takes the archive's kind from its name.
        const fs::path archive = tree.path(c.name + "." + c.format);
        makeArchive(archive, c.format, c.items);
        EXPECT_EQ(outcome([&] { AS::listEntries(archive, nullptr); }), c.list);
        // Test and Unpack agree row by row.
        EXPECT_EQ(outcome([&] { AS::testArchive(archive, nullptr); }), c.test);
        // Each case extracts into its own folder, so the check for emptiness cannot be upset by an
        // earlier case.
        const fs::path destination = tree.folder(c.name + "-out");
        EXPECT_EQ(outcome([&] {
                      AS::extractArchive(std::nullopt, archive, destination, nullptr, AS::standardByteLimit,
                                         AS::standardEntryLimit, AS::standardComponentLimit);
                  }),
                  c.extract);
        // Only the "sound" case extracts with "ok", and it is meant to leave files behind.
        if (c.extract != "ok") {
            EXPECT_TRUE(fs::is_empty(destination)) << "nothing may stay behind";
        }
    }
}

TEST(ArchiveReaderTest, ListsEntriesWithTheirFactsAndSkipsDotAndResourceForks) {
    TempTree tree;
    const fs::path archive = tree.path("a.zip");
    makeArchive(archive, "zip",
                {{"./", "", Type::folder, 0755},
                 {"docs/", "", Type::folder, 0755},
                 {"docs/a.txt", "hello"},
                 {"__MACOSX/", "", Type::folder, 0755},
                 {"__MACOSX/._a.txt", "fork"},
                 {"x/__MACOSX/y", "kept"},
                 {"l", "", Type::symlink, 0777, "docs"}});
    // The "__MACOSX" folder is dropped together with its contents only at the top level, so
    // "x/__MACOSX/y" stays. No entry is made up for "x" here; adding missing parent folders is
    // left to childEntries.
    const std::vector<AS::Entry> entries = AS::listEntries(archive, nullptr);
    EXPECT_EQ(paths(entries), (std::vector<std::string>{"docs", "docs/a.txt", "x/__MACOSX/y", "l"}));
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].size, 5);
    // ASSERT stops the test here, because the next line dereferences the optional date.
    ASSERT_TRUE(entries[1].modified);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*entries[1].modified), 1700000000);
    EXPECT_FALSE(entries[3].isDirectory) << "a link is listed as a plain entry";
}

TEST(ArchiveReaderTest, AGzipFileHoldsOneEntryNamedAfterIt) {
    TempTree tree;
    const fs::path archive = tree.path("data.csv.gz");
    // The stored name "whatever" must not show up: the entry is named after the archive without
    // its last ending, so "data.csv.gz" gives "data.csv". The 100,000 equal bytes shrink to a tiny
    // fraction, yet the archive tests as "ok", so a high compression ratio alone is not refused at
    // this size.
    makeArchive(archive, "gz", {{"whatever", std::string(100000, 'x')}});
    EXPECT_EQ(paths(AS::listEntries(archive, nullptr)), std::vector<std::string>{"data.csv"});
    EXPECT_EQ(outcome([&] { AS::testArchive(archive, nullptr); }), "ok");
    const fs::path out = tree.folder("out");
    AS::extractArchive(std::nullopt, archive, out, nullptr, AS::standardByteLimit, AS::standardEntryLimit,
                       AS::standardComponentLimit);
    EXPECT_EQ(test::readFile(out / "data.csv"), std::string(100000, 'x'));
}

TEST(ArchiveReaderTest, ChildEntriesMakeUpFoldersAndKeepStoredOnes) {
    // The archive stores only the file, so "a" and "a/b" have to be derived from its path. Such
    // made-up folders have size -1 and no date, while the file itself comes back unchanged once
    // its own folder is asked for.
    const std::vector<AS::Entry> onlyFile = {{"a/b/c.txt", 3, std::nullopt, false}};
    EXPECT_EQ(AS::childEntries("", onlyFile), (std::vector<AS::Entry>{{"a", -1, std::nullopt, true}}));
    EXPECT_EQ(AS::childEntries("a", onlyFile), (std::vector<AS::Entry>{{"a/b", -1, std::nullopt, true}}));
    EXPECT_EQ(AS::childEntries("a/b", onlyFile), onlyFile);

    const Date when = dateFromSecondsSince1970(1700000000);
    // Three entries lead to the child "dir": a stored folder, a file of the same name and the
    // parent of "dir/x". They collapse into one row, and the stored folder wins. The expected
    // order ignores case and compares digits as numbers, so "File2" comes before "file10".
    const std::vector<AS::Entry> mixed = {{"file10", 1, when, false},
                                          {"dir", -1, when, true},
                                          {"File2", 1, when, false},
                                          {"dir", 4, when, false},
                                          {"dir/x", 1, when, false}};
    const std::vector<AS::Entry> children = AS::childEntries("", mixed);
    EXPECT_EQ(paths(children), (std::vector<std::string>{"dir", "File2", "file10"})) << "Finder order";
    EXPECT_TRUE(children[0].isDirectory) << "a dated folder keeps its place before a same-named file";
}

TEST(ArchiveReaderTest, FilterSelectsDescendantsAndMissingMembersFailAtTheEnd) {
    TempTree tree;
    const fs::path archive = tree.path("a.tar");
    makeArchive(archive, "tar", {{"docs/a.txt", "a"}, {"docs/sub/b.txt", "b"}, {"other.txt", "o"}});
    const fs::path out = tree.folder("out");
    // "docs" has no entry of its own in this archive, yet it selects everything beneath it, and
    // extraction creates the folders from the paths. "other.txt" is left out.
    AS::extractArchive(std::set<std::string>{"docs"}, archive, out, nullptr, AS::standardByteLimit,
                       AS::standardEntryLimit, AS::standardComponentLimit);
    EXPECT_EQ(listingOf(out), "docs/\ndocs/a.txt\ndocs/sub/\ndocs/sub/b.txt\n");
    const fs::path out2 = tree.folder("out2");
    // A requested member can be known to be missing only after all entries have been passed, so
    // the error comes at the end of the read. Nothing matched, so the folder must still be empty.
    EXPECT_EQ(outcome([&] {
                  AS::extractArchive(std::set<std::string>{"missing"}, archive, out2, nullptr, AS::standardByteLimit,
                                     AS::standardEntryLimit, AS::standardComponentLimit);
              }),
              "sourceChanged");
    EXPECT_TRUE(fs::is_empty(out2));
}

TEST(ArchiveReaderTest, AnUnreadableArchiveKeepsLibarchivesCode) {
    TempTree tree;
    // The name promises a ZIP but the bytes match no archive format, so the failure comes from
    // opening the content and not from the name check.
    const fs::path archive = tree.file("notes.zip", std::string(4096, 'x'));
    try {
        AS::listEntries(archive, nullptr);
        ADD_FAILURE() << "text read as an archive";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::processFailed) << error.description();
        EXPECT_EQ(error.detail(), "Archive could not be read safely.");
        // libarchive's "unrecognized format" code: what the system said stays beside the message.
        EXPECT_EQ(error.code(), std::error_code(EILSEQ, std::generic_category())) << error.code().message();
    }
}

TEST(ArchiveReaderTest, ExtractedModesNeverKeepSetIdStickyOrWorldWrite) {
    TempTree tree;
    const fs::path archive = tree.path("modes.tar");
    makeArchive(archive, "tar",
                {{"suid", "x", Type::file, 04755},
                 {"open", "x", Type::file, 0777},
                 {"readonly", "x", Type::file, 0444},
                 {"sticky", "x", Type::file, 01666},
                 {"dir/", "", Type::folder, 0777},
                 {"dir/f", "x", Type::file, 0640}});
    const fs::path out = tree.folder("out");
    // Permission bits on new files depend on the process mask, so it is fixed at 022 to make the
    // results the same on every machine. The mask belongs to the whole process and is put back for
    // the tests that follow.
    const mode_t oldMask = ::umask(022);
    AS::extractArchive(std::nullopt, archive, out, nullptr, AS::standardByteLimit, AS::standardEntryLimit,
                       AS::standardComponentLimit);
    ::umask(oldMask);
    // With that mask, 04755 loses the set-id bit and gives 0755, 0777 gives 0755, and 01666 gives
    // 0644. The read-only 0444 gains write permission for its owner and becomes 0644, whereas 0640
    // comes through unchanged.
    EXPECT_EQ(modeOf(out / "suid"), 0755u);
    EXPECT_EQ(modeOf(out / "open"), 0755u);
    EXPECT_EQ(modeOf(out / "readonly"), 0644u);
    EXPECT_EQ(modeOf(out / "sticky"), 0644u);
    EXPECT_EQ(modeOf(out / "dir"), 0755u) << "a folder keeps its mode under the same rule, without world write";
    EXPECT_EQ(modeOf(out / "dir/f"), 0640u);
}

TEST(ArchiveReaderTest, ByteLimitCountsEveryEntryAndRefusesADeclaredSizeBeforeReading) {
    TempTree tree;
    const fs::path archive = tree.path("a.tar");
    makeArchive(archive, "tar", {{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}});
    // The limits come last in the call: bytes, entries, then path components. The two entries hold
    // 600 bytes each, so a limit of 1200 is met exactly and passes, while 1199 fails although
    // neither entry exceeds it alone.
    EXPECT_EQ(outcome([&] { AS::readArchive(archive, std::nullopt, std::nullopt, true, nullptr, 1200, 10, 64); }),
              "ok");
    EXPECT_EQ(outcome([&] { AS::readArchive(archive, std::nullopt, std::nullopt, true, nullptr, 1199, 10, 64); }),
              "limit");
    EXPECT_EQ(outcome([&] { AS::readArchive(archive, std::nullopt, std::nullopt, false, nullptr, 1, 1, 64); }), "limit")
        << "entry limit";
    // A byte limit of 0 is refused as an argument, with the archive's file name as payload, and is
    // not reported as a limit that was reached.
    EXPECT_EQ(outcome([&] { AS::readArchive(archive, std::nullopt, std::nullopt, false, nullptr, 0, 10, 64); }),
              "unsupported:a.tar");
    // Catches the error directly, because outcome() would shorten the message to "limit" and lose
    // the figure checked here.
    try {
        AS::readArchive(archive, std::nullopt, std::nullopt, false, nullptr, 100, 1, 64);
    } catch (const DuvaneError& error) {
        EXPECT_NE(error.payload().find("1 entries"), std::string::npos) << "names the limit: " << error.payload();
    }
}

TEST(ArchiveReaderTest, ATwentyGibibyteZeroBombIsRefusedQuicklyEverywhere) {
    TempTree tree;
    const fs::path bomb = tree.path("zero.tar.bz2");
    // The cast comes before the shift because 20 << 30 is 21,474,836,480, which does not fit in a
    // 32-bit int.
    test::makeZeroBomb(bomb, std::int64_t{20} << 30);
    EXPECT_LT(fs::file_size(bomb), 1u << 20);
    // One 30-second budget covers listing, testing and unpacking together. Listing can be slow
    // too: in a compressed tar, the next header is reached only by decompressing the data before
    // it. The steady clock is not affected by changes to the system time.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome([&] { AS::listEntries(bomb, nullptr); }), "limit");
    EXPECT_EQ(outcome([&] { AS::testArchive(bomb, nullptr); }), "limit");
    const fs::path out = tree.folder("out");
    EXPECT_EQ(outcome([&] { AS::unpackArchive(bomb, out, nullptr); }), "limit");
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// An archive whose header declares far more than the archive could hold is refused at that header,
// before its data is read, and the unpack leaves nothing of the sound entry before it.
TEST(ArchiveReaderTest, AHeaderDeclaringMoreThanTheArchiveCouldHoldIsRefusedBeforeItsData) {
    TempTree tree;
    const fs::path archive = tree.path("lies.tar.bz2");
    // 1 GiB declared: past the expansion threshold and a thousand times the archive, yet within the
    // byte limit and (on any machine that runs these tests) the free space.
    test::makeOverdeclaringArchive(archive, std::int64_t{1} << 30, 1 << 20);
    // The test rests on this size. One GiB is 1024 times one MiB, so while the file stays below 1
    // MiB, the declared size is more than a thousand times the archive's own.
    ASSERT_LT(fs::file_size(archive), 1u << 20);
    EXPECT_EQ(outcome([&] { AS::testArchive(archive, nullptr); }), "limit");
    const fs::path out = tree.folder("out");
    EXPECT_EQ(outcome([&] { AS::unpackArchive(archive, out, nullptr); }), "limit");
    EXPECT_TRUE(fs::is_empty(out));
}

TEST(ArchiveReaderTest, AZipClaimingTenMillionEntriesIsRefusedBeforeItsDirectoryIsRead) {
    TempTree tree;
    const fs::path zip = tree.path("claims.zip");
    test::makeClaimingZip(zip, 10'000'000);
    // listEntries takes no limits as arguments, so this refusal comes from a limit it applies by
    // itself.
    EXPECT_EQ(outcome([&] { AS::listEntries(zip, nullptr); }), "limit");
    // Under another name, the first bytes still tell it is a ZIP.
    const fs::path renamed = tree.path("claims.tar");
    fs::copy_file(zip, renamed);
    EXPECT_EQ(outcome([&] { AS::listEntries(renamed, nullptr); }), "limit");
}

TEST(ArchiveReaderTest, NamesSurviveTheCLocaleAsTheArchivesBytes) {
    TempTree tree;
    // The literal is split because a hex escape takes in every hex digit that follows it. Joined
    // up, the "e" would be read as part of \x9F.
    const std::string name =
        "Gr\xC3\xBC\xC3\x9F"
        "e.txt";
    // The loop variable is a std::string because two C string literals could not be joined with
    // "+" below.
    for (const std::string format : {"zip", "tar"}) {
        const fs::path archive = tree.path("names." + format);
        makeArchive(archive, format, {{name, "x"}});
        // setlocale changes the whole process, so the check runs in a child and the other tests
        // keep their locale. The child has only its status to report with: 0 means one entry with
        // the exact bytes, 2 a wrong count or name, and 3 an exception.
        const int status = test::runInChild([&] {
            std::setlocale(LC_ALL, "C");
            try {
                const std::vector<AS::Entry> entries = AS::listEntries(archive, nullptr);
                return entries.size() == 1 && entries[0].path == name ? 0 : 2;
            } catch (...) {
                return 3;
            }
        });
        EXPECT_EQ(status, 0) << format;
    }
}

// A FIFO under an archive's name is refused at once, never waited on for a writer that may never come.
TEST(ArchiveReaderTest, AFifoNamedLikeAnArchiveIsRefusedWithoutBlocking) {
    TempTree tree;
    // Opening a FIFO for reading normally blocks until a writer appears, and this test has no
    // timeout, so a reader that waited would hang here instead of failing. The two names cover a
    // ZIP and a compressed tar.
    for (const std::string name : {"pipe.zip", "pipe.tar.gz"}) {
        const fs::path fifo = tree.path(name);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << name;
        EXPECT_EQ(outcome([&] { AS::listEntries(fifo, nullptr); }), "unsupported:" + name);
    }
}

TEST(ArchiveReaderTest, CancellingStopsTheReader) {
    TempTree tree;
    const fs::path archive = tree.path("a.tar");
    makeArchive(archive, "tar", {{"a", "x"}});
    OperationControl control;
    // The control is cancelled before the reader starts, so even an archive with a single entry
    // must end as "cancelled" and not as a finished listing.
    control.cancel();
    EXPECT_EQ(outcome([&] { AS::listEntries(archive, &control); }), "cancelled");
}

}  // namespace
}  // namespace skerro
