/*
 * Checks how a list of files becomes clipboard text and how such text is read back. The first test
 * sends its written uri-list through the reader, the second feeds single URIs to the path parser,
 * and the third decides which text supplies the files when both are offered. No real clipboard is
 * involved.
 */
#include "commands/ClipboardContents.h"

#include <gtest/gtest.h>

namespace skerro {
namespace {

namespace fs = std::filesystem;

TEST(ClipboardContentsTest, WritesEveryTypeWithPathsAsPercentEncodedBytes) {
    ClipboardContents contents;
    // The space after \xFF ends the hex escape, and that byte never occurs in UTF-8. It must come
    // out as %FF, just as the two bytes of the umlaut come out as %C3%84.
    contents.files = {"/tmp/a b/Ä.txt", fs::path(std::string("/tmp/bad\xFF name"))};
    contents.cut = true;
    EXPECT_EQ(contents.uriList(), "file:///tmp/a%20b/%C3%84.txt\r\nfile:///tmp/bad%FF%20name\r\n");
    EXPECT_EQ(contents.gnomeCopiedFiles(), "cut\nfile:///tmp/a%20b/%C3%84.txt\nfile:///tmp/bad%FF%20name");
    contents.cut = false;
    EXPECT_TRUE(contents.gnomeCopiedFiles().starts_with("copy\n"));

    // Read back, the bytes come back exactly, the name that is not UTF-8 included.
    ClipboardContents read = ClipboardContents::read(contents.uriList(), std::nullopt, "token");
    EXPECT_EQ(read.files, contents.files);
    EXPECT_EQ(read.token, "token");
}

TEST(ClipboardContentsTest, ReadsOnlyLocalFileURIs) {
    struct Case {
        const char* uri;
        std::optional<fs::path> path;
    };
    // A ".." is resolved and %23 decoded, so x/../a%23b gives a#b. A cut-off escape (%2), one
    // without hex digits (%zz) and an encoded NUL (%00) each give no path at all.
    for (const Case& c : std::initializer_list<Case>{
             {"file:///home/u/a.txt", fs::path("/home/u/a.txt")},
             {"FILE://localhost/home/u/a.txt", fs::path("/home/u/a.txt")},
             {"file:/home/u/a.txt", fs::path("/home/u/a.txt")},
             {"file:///home/u/folder/", fs::path("/home/u/folder")},
             {"file:///home/u/x/../a%23b", fs::path("/home/u/a#b")},
             {"file:///", fs::path("/")},
             {"file://server/share/a.txt", std::nullopt},
             {"file://localhostx/a", std::nullopt},
             {"http://example.com/a.txt", std::nullopt},
             {"file:///a%2", std::nullopt},
             {"file:///a%zz", std::nullopt},
             {"file:///a%00b", std::nullopt},
             {"file://", std::nullopt},
             {"a.txt", std::nullopt},
         }) {
        EXPECT_EQ(pathFromFileURI(c.uri), c.path) << c.uri;
    }
}

TEST(ClipboardContentsTest, TakesTheUriListFirstAndFallsBackToTheCopiedFilesList) {
    // Comments, blank lines, LF or CR LF endings and other schemes in a uri-list.
    ClipboardContents fromList = ClipboardContents::read(
        "# a comment\r\nfile:///a\r\n\r\nhttps://example.com/x\nfile:///b", "cut\nfile:///c", std::nullopt);
    EXPECT_EQ(fromList.files, (std::vector<fs::path>{"/a", "/b"}));
    // The files come from the first text, yet the cut flag comes from the second, whose own file
    // /c is ignored.
    EXPECT_TRUE(fromList.cut);
    EXPECT_FALSE(fromList.token);

    ClipboardContents fromGnome = ClipboardContents::read(std::nullopt, "copy\nfile:///c\nfile:///d\n", std::nullopt);
    EXPECT_EQ(fromGnome.files, (std::vector<fs::path>{"/c", "/d"}));
    EXPECT_FALSE(fromGnome.cut);

    EXPECT_TRUE(ClipboardContents::read("just some text", std::nullopt, std::nullopt).files.empty());
    EXPECT_TRUE(ClipboardContents::read(std::nullopt, std::nullopt, std::nullopt).files.empty());
    EXPECT_NE(ClipboardContents::newToken(), ClipboardContents::newToken());
}

}  // namespace
}  // namespace skerro
