/*
 * Checks how SHA-256 lists are written, parsed and verified. The plain tests work on strings
 * alone: the text formatted for a set of entries, the names refused, the line forms accepted, and
 * a round trip through both directions. The ChecksumVerifyTest fixture then puts real files beside
 * a list in a temporary tree and compares the state reported for each entry. Cases that could
 * block on a pipe or need another user run in a child process, whose exit status brings the
 * outcome back to the test.
 */
#include "search/ChecksumFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/ProcessRunner.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;
using Entry = Checksum::Entry;
using State = Checksum::VerifyResult::State;

// 32 + 32 = 64 hex digits, the length of a SHA-256 digest. The verify tests list it for entries
// whose content should not decide the result, such as a missing file or a folder.
const std::string digestA = std::string(32, 'a') + std::string(32, '0');
// Holds the letters a to f in lower case, so that the parser test can compare it with an
// upper-case spelling.
const std::string digestB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string digestOf(const fs::path& file) { return Checksum::sha256OfFile(file); }

TEST(ChecksumFileTest, FormatsOneLinePerFileWithBlankAsterisk) {
    EXPECT_EQ(Checksum::formatChecksumFile({{"a.txt", digestA}}), digestA + " *a.txt\n");
    EXPECT_EQ(Checksum::formatChecksumFile({{"a.txt", digestA}, {"sub/b", digestB}}),
              digestA + " *a.txt\n" + digestB + " *sub/b\n");
    // No entries still give a line end, not an empty text. The parser skips blank lines, so this
    // reads back as an empty list.
    EXPECT_EQ(Checksum::formatChecksumFile({}), "\n");
    // Escaped as sha256sum escapes: the line starts with a backslash.
    EXPECT_EQ(Checksum::formatChecksumFile({{"a\nb\\c\rd", digestA}}), "\\" + digestA + " *a\\nb\\\\c\\rd\n");
}

TEST(ChecksumFileTest, RefusesNamesTheReaderWouldSplit) {
    // The parser ends a line at each of these characters, while the escapes cover only newline,
    // carriage return and backslash. A list holding such a name could not be read back, so it must
    // not be written.
    for (const char* name :
         {"tab\vname", "feed\fname", "next\xC2\x85line", "line\xE2\x80\xA8sep", "para\xE2\x80\xA9sep"}) {
        EXPECT_FALSE(Checksum::isListableName(name)) << name;
        try {
            // The refused name comes after a good one: a single bad entry fails the whole list,
            // and no partial text is returned.
            Checksum::formatChecksumFile({{"fine", digestA}, {name, digestB}});
            ADD_FAILURE() << "formatted " << name;
        } catch (const DuvaneError& error) {
            // The message has to contain the name, or the user could not tell which of many files
            // stopped the list.
            EXPECT_NE(error.description().find(name), std::string::npos) << error.description();
        }
    }
    // These survive a round trip: the first three are escaped, and blanks or asterisks in a name
    // are kept as they are. A lone C2 byte is no line end, since only C2 85 together make one.
    for (const char* name : {"line\nfeed", "carriage\rreturn", "back\\slash", "trailing ", "*star", "bad\xC2 byte"})
        EXPECT_TRUE(Checksum::isListableName(name)) << name;
}

TEST(ChecksumFileTest, ParsesEveryAcceptedLineForm) {
    struct Case {
        std::string text;
        std::vector<Entry> entries;
    };
    // The digits of digestB in capitals; the parsed entry is expected in lower case.
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    // One blank after the digest is enough, and one further blank or asterisk is taken as the
    // marker. So " **star" and "  *star" both name "*star", but " *star" names "star". Blanks
    // before the digest are dropped, blanks after the name belong to it. A digest of 63 or 65
    // digits, or one with a "g", makes the line no entry. A line starting with a backslash is
    // dropped whole when it holds an unknown escape or ends in a lone backslash.
    for (const Case& c : std::vector<Case>{
             {digestA + " *a.txt\n", {{"a.txt", digestA}}},
             {digestA + "  a.txt\n", {{"a.txt", digestA}}},
             {digestA + " a.txt", {{"a.txt", digestA}}},
             {digestA + " **star\n" + digestA + "  *star\n", {{"*star", digestA}, {"*star", digestA}}},
             {digestA + " *star", {{"star", digestA}}},
             {"  \t" + digestA + " *lead\n", {{"lead", digestA}}},
             {digestA + " *report \n", {{"report ", digestA}}},
             {upper + " *u\n", {{"u", digestB}}},
             {digestA + " *a\r\n" + digestB + " *b\r" + digestA + " *c\n",
              {{"a", digestA}, {"b", digestB}, {"c", digestA}}},
             {digestA + " *a\v" + digestB + " *b\f" + digestA + " *c\xC2\x85" + digestB + " *d\xE2\x80\xA8" + digestA +
                  " *e\xE2\x80\xA9",
              {{"a", digestA}, {"b", digestB}, {"c", digestA}, {"d", digestB}, {"e", digestA}}},
             {"# comment\n; also\n   \n\n  # indented\n", {}},
             {digestA.substr(1) + " *short\n" + digestA + "0 *long\n" + std::string(63, 'a') + "g *nothex\n", {}},
             {digestA + "\n" + digestA + "*glued\n", {}},
             {digestA + " *\n", {}},
             {"\\" + digestA + " *a\\nb\\\\c\\rd\n", {{"a\nb\\c\rd", digestA}}},
             {"\\" + digestA + " *bad\\tescape\n\\" + digestA + " *end\\\n", {}},
             {digestA + " *name\xFF\xFE bytes\n", {{"name\xFF\xFE bytes", digestA}}},
         }) {
        // Lines that do not fit are left out without an error, which is why several cases expect
        // no entries at all.
        EXPECT_EQ(Checksum::parseChecksumFile(c.text), c.entries) << c.text;
    }
}

TEST(ChecksumFileTest, ReadsBackWhatItWrote) {
    // Each odd name could be damaged in its own way: " lead" and "*star" would lose a character if
    // more than one marker were stripped, "trailing  " if line ends were trimmed, and the invalid
    // UTF-8 if names were converted.
    const std::vector<Entry> entries{{"plain", digestA},       {"line\nfeed", digestB}, {"carriage\rreturn", digestA},
                                     {"back\\slash", digestB}, {"trailing  ", digestA}, {"*star", digestB},
                                     {" lead", digestA},       {"bad\xC3(", digestB},   {"sub/dir/name", digestA}};
    EXPECT_EQ(Checksum::parseChecksumFile(Checksum::formatChecksumFile(entries)), entries);
}

// Gives each test a fresh tree. Names in a list are resolved against the folder that holds the
// list, so anything beside "list" lies out of bounds.
class ChecksumVerifyTest : public ::testing::Test {
protected:
    // Writes the list into the tree's "list" folder and verifies it.
    std::vector<Checksum::VerifyResult> verify(const std::string& text) {
        const fs::path list = tree.path("list/files.sha256");
        test::writeFile(list, text);
        OperationControl control;
        return Checksum::verifyChecksums(list, &control);
    }
    // Writes the name unescaped, so it suits only names without line ends.
    std::string line(const std::string& name, const std::string& digest) { return digest + " *" + name + "\n"; }

    // The folder must exist from the start, because mkfifo makes no missing parents.
    TempTree tree{{"list/", ""}};
};

TEST_F(ChecksumVerifyTest, ReportsEveryListedFileInOrder) {
    const fs::path good = tree.file("list/good", "good");
    tree.file("list/changed", "before");
    // Taken before the content is replaced, so the list holds the digest of "before" while the
    // disk holds "after".
    const std::string changedDigest = digestOf(tree.path("list/changed"));
    test::writeFile(tree.path("list/changed"), "after");
    tree.file("list/sub/inner", "inner");
    tree.folder("list/folder");
    std::string upper = digestOf(good);
    // Hex digits are plain ASCII, so toupper gets no negative value here.
    for (char& c : upper) c = static_cast<char>(std::toupper(c));

    // "folder" exists but has no content to hash, so it is unreadable and not missing. "/good" is
    // looked up below the list's folder despite its slash, and keeps the slash in the result.
    // "good" is listed twice and reported twice.
    const std::vector<Checksum::VerifyResult> results = verify(
        "# made by hand\n" + line("good", digestOf(good)) + line("changed", changedDigest) + line("gone", digestA) +
        line("folder", digestA) + line("sub/inner", digestOf(tree.path("list/sub/inner"))) +
        line("/good", digestOf(good)) + upper + "  good\n");
    EXPECT_EQ(results, (std::vector<Checksum::VerifyResult>{{"good", State::ok},
                                                            {"changed", State::mismatch},
                                                            {"gone", State::missing},
                                                            {"folder", State::unreadable},
                                                            {"sub/inner", State::ok},
                                                            {"/good", State::ok},
                                                            {"good", State::ok}}));
    EXPECT_TRUE(verify("# nothing\n\n; here\n").empty());
}

TEST_F(ChecksumVerifyTest, NeverReadsOutsideTheListsFolderNorOpensSpecialFiles) {
    // Outside the folder waits a named pipe: opening it for reading would block.
    ASSERT_EQ(::mkfifo(tree.path("outside").c_str(), 0644), 0);
    // Its true digest is listed below, so following any of the ways out would show up as ok
    // instead of unreadable.
    tree.file("secret", "secret");
    ASSERT_EQ(::mkfifo(tree.path("list/pipe").c_str(), 0644), 0);
    // One link leaves the folder by an absolute target and the next by a relative one; both must
    // be refused.
    tree.symlink("list/link-out", tree.path("secret"));
    tree.symlink("list/link-up", "../secret");
    tree.file("list/target", "target");
    // A link whose target stays inside the folder is followed and its target hashed.
    tree.symlink("list/link-in", "target");
    tree.symlink("list/dangling", "nowhere");
    const std::string secret = digestOf(tree.path("secret"));
    const std::string text = line("../outside", digestA) + line("../secret", secret) + line("link-out", secret) +
                             line("link-up", secret) + line("pipe", digestA) +
                             line("link-in", digestOf(tree.path("list/target"))) + line("dangling", digestA) +
                             line("sub/../target", digestOf(tree.path("list/target")));
    // If a pipe were opened, the alarm signal would end the child after 20 seconds and the test
    // would fail instead of hanging.
    const int status = test::runInChild([&] {
        ::alarm(20);
        // "sub/../target" is missing because there is no folder "sub": the path is walked step by
        // step, and shortening it to "target" first would give ok.
        const std::vector<Checksum::VerifyResult> expected{
            {"../outside", State::unreadable}, {"../secret", State::unreadable}, {"link-out", State::unreadable},
            {"link-up", State::unreadable},    {"pipe", State::unreadable},      {"link-in", State::ok},
            {"dangling", State::missing},      {"sub/../target", State::missing}};
        return verify(text) == expected ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(ChecksumVerifyTest, UnreadableFilesAndLists) {
    // Root reads files whatever their mode says, so the refusals can only be seen as another user.
    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to drop to another user");
    ::chmod(tree.root().c_str(), 0755);
    ::chmod(tree.path("list").c_str(), 0777);
    // Mode 0600 closes the file to the other user; its digest is computed below while the test
    // still has its rights.
    const fs::path closed = tree.file("list/closed", "closed", 0600);
    test::writeFile(tree.path("list/files.sha256"), line("closed", digestOf(closed)), 0644);
    test::writeFile(tree.path("list/hidden.sha256"), line("closed", digestOf(closed)), 0600);
    // The exit codes tell the failures apart: 1 for wrong results, 2 for a hidden list that was
    // read, 3 for an error of the wrong kind.
    const int status = test::runUnprivileged([&] {
        OperationControl control;
        const auto results = Checksum::verifyChecksums(tree.path("list/files.sha256"), &control);
        // A listed file that cannot be read is one entry's state, whereas a list that cannot be
        // read fails the whole call.
        if (results != std::vector<Checksum::VerifyResult>{{"closed", State::unreadable}}) return 1;
        try {
            Checksum::verifyChecksums(tree.path("list/hidden.sha256"), &control);
            return 2;
        } catch (const DuvaneError& error) {
            return error.kind() == DuvaneError::Kind::permissionDenied ? 0 : 3;
        }
    });
    EXPECT_EQ(status, 0);
}

TEST_F(ChecksumVerifyTest, ReadsListsOfSha256sumAndRefusesHugeOnes) {
    tree.file("list/plain", "plain");
    tree.file("list/line\nfeed", "odd");
    tree.file("list/name\xFF", "bytes");
    // Runs inside the list's folder so that the names come out relative to it. The newline makes
    // sha256sum write an escaped line, and the FF byte must pass through unchanged.
    const ProcessRunner::Output made =
        ProcessRunner::run("/usr/bin/sha256sum", {"-b", "--", "plain", "line\nfeed", "name\xFF"}, tree.path("list"));
    ASSERT_EQ(made.status, 0) << made.stderrText();
    EXPECT_EQ(verify(made.stdout), (std::vector<Checksum::VerifyResult>{
                                       {"plain", State::ok}, {"line\nfeed", State::ok}, {"name\xFF", State::ok}}));

    const fs::path huge = tree.path("list/huge.sha256");
    test::writeFile(huge, "");
    // Stretches the empty file to one byte over the limit without writing that much data.
    ASSERT_EQ(::truncate(huge.c_str(), Checksum::maximumChecksumFileSize + 1), 0);
    EXPECT_THROW(Checksum::verifyChecksums(huge, nullptr), DuvaneError);
    EXPECT_THROW(Checksum::verifyChecksums(tree.path("list/absent.sha256"), nullptr), DuvaneError);
}

TEST_F(ChecksumVerifyTest, StopsWhenCancelled) {
    tree.file("list/a", "a");
    OperationControl control;
    control.cancel();
    // The digest does not match the file, but the cancel has to win: a mismatch returned as a
    // result would fail the test.
    test::writeFile(tree.path("list/x.sha256"), line("a", digestA));
    try {
        Checksum::verifyChecksums(tree.path("list/x.sha256"), &control);
        ADD_FAILURE() << "a cancelled verify returned";
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
}

}  // namespace
}  // namespace skerro
