/*
 * Checks the desktop clipboard in both directions against Qt's own clipboard object. Written
 * contents are inspected as raw MIME data and then read back, while data set through plain Qt
 * calls plays the part of another program. The clipboard is shared by the whole process, so each
 * test fills it before reading.
 */
#include "commands/ui/DesktopClipboard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>

#include "support/UiTesting.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;

TEST(DesktopClipboardTest, WritesTheThreeTypesAndReadsThemBackAsBytes) {
    ClipboardContents written;
    written.files = {"/tmp/one file.txt", fs::path(std::string("/tmp/na\xEFve"))};
    written.cut = true;
    written.token = "TOKEN-1";
    DesktopClipboard::write(written);

    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat("text/uri-list"));
    // The action comes first, then one URL a line with no newline at the end. The lone EF byte is
    // escaped as %EF, which keeps a name that is not UTF-8 intact.
    EXPECT_EQ(data->data("x-special/gnome-copied-files"),
              QByteArray("cut\nfile:///tmp/one%20file.txt\nfile:///tmp/na%EFve"));
    EXPECT_EQ(data->data("application/x-skerro-duvane-clipboard-token"), QByteArray("TOKEN-1"));
    EXPECT_FALSE(data->hasFormat("text/plain")) << "no paths as text";
    // Another program reads the URLs as it always does.
    ASSERT_EQ(data->urls().size(), 2);
    EXPECT_EQ(data->urls()[0].toLocalFile(), "/tmp/one file.txt");

    ClipboardContents read = DesktopClipboard::read();
    EXPECT_EQ(read.files, written.files);
    EXPECT_EQ(read.token, std::optional<std::string>("TOKEN-1"));
}

TEST(DesktopClipboardTest, AnotherProgramsFilesAreReadWithoutOurToken) {
    auto* theirs = new QMimeData();
    theirs->setUrls({QUrl::fromLocalFile("/srv/a.txt"), QUrl("https://example.com/b")});
    QApplication::clipboard()->setMimeData(theirs);
    ClipboardContents read = DesktopClipboard::read();
    // The web address names no local file and is dropped.
    EXPECT_EQ(read.files, (std::vector<fs::path>{"/srv/a.txt"}));
    EXPECT_FALSE(read.token);

    QApplication::clipboard()->setText("plain text");
    EXPECT_TRUE(DesktopClipboard::read().files.empty());
}

}  // namespace
}  // namespace skerro
