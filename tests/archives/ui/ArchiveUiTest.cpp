/*
 * Drives the archive inspector widget through real key presses and row selections, and checks what
 * PreviewContent makes of different files. The fixture writes a small ZIP and opens it in a view;
 * reading and extraction finish through the event loop, so tests pump until the view is no longer
 * busy before they look at results. Private widgets are reached through
 * ArchiveInspectorViewTestAccess. The preview tests at the end need no inspector and work on files
 * alone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <chrono>

#include "ArchiveTestSupport.h"
#include "archives/ui/ArchiveInspectorView.h"
#include "archives/ui/ArchiveInspectorViewTestAccess.h"
#include "core/DuvaneError.h"
#include "engine/TransferQueue.h"
#include "platform/Feedback.h"
#include "platform/ui/Preview.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace fs = std::filesystem;

namespace skerro {
namespace {

using test::ArchiveItem;
using test::TempTree;

class ArchiveInspectorTest : public ::testing::Test {
protected:
    // "docs/" has no entry of its own and exists just as the parent of two others, yet the summary
    // counts it: docs and docs/img make the two folders, readme.txt and top.txt the two files.
    void SetUp() override {
        test::makeArchive(
            archive, "zip",
            {{"docs/readme.txt", "read me"}, {"docs/img/", "", ArchiveItem::Type::folder}, {"top.txt", "top"}});
    }
    // The inspector is closed and destroyed before the shared UI state is reset, so no widget of
    // this test outlives the reset. A test that never called show has none to close.
    void TearDown() override {
        if (inspector_) inspector_->closeInspector();
        inspector_.reset();
        test::resetUi();
    }
    // The inspector as the main window holds it, here in a widget of its own.
    ArchiveInspectorView* show(const fs::path& file) {
        // A second call within a test reuses the same view and just opens another archive in it.
        if (!inspector_) inspector_ = std::make_unique<ArchiveInspectorView>();
        inspector_->resize(1100, 330);
        inspector_->show();
        inspector_->openArchive(file);
        return inspector_.get();
    }
    TempTree tree;
    // Initialised from `tree`, so it must stay declared after it.
    fs::path archive = tree.path("photos.zip");
    std::unique_ptr<ArchiveInspectorView> inspector_;
};

TEST_F(ArchiveInspectorTest, ShowsTheTreeListingAndSummary) {
    ArchiveInspectorView* view = show(archive);
    // Checked before the event loop runs, while the reading message still stands; pumping first
    // would let the summary replace it.
    EXPECT_EQ(ArchiveInspectorViewTestAccess::statusLabel(*view)->text(), QString::fromUtf8("Archiv wird gelesen …"));
    ASSERT_TRUE(test::pumpUntil([&] { return !view->isBusy(); }));
    EXPECT_EQ(ArchiveInspectorViewTestAccess::statusLabel(*view)->text(),
              QString::fromUtf8("photos.zip · 2 Dateien · 2 Ordner · Nur Lesen"));
    EXPECT_EQ(view->tab(0)->text(), QString::fromUtf8("ZIP-Inhalt: photos.zip"));
    ASSERT_EQ(ArchiveInspectorViewTestAccess::tree(*view)->topLevelItemCount(), 1);
    EXPECT_EQ(ArchiveInspectorViewTestAccess::tree(*view)->topLevelItem(0)->childCount(), 2);
    // The listing starts at the archive's root, which holds docs and top.txt, with the folder in
    // the first row.
    ASSERT_EQ(ArchiveInspectorViewTestAccess::listing(*view)->rowCount(), 2);
    EXPECT_EQ(ArchiveInspectorViewTestAccess::listing(*view)->item(0, 0)->text(),
              QString::fromUtf8("\U0001F4C1  docs"));
    // The size column of top.txt, whose content "top" is 3 bytes.
    EXPECT_EQ(ArchiveInspectorViewTestAccess::listing(*view)->item(1, 2)->text(), "3");
    EXPECT_TRUE(ArchiveInspectorViewTestAccess::detailText(*view)->text().startsWith("ZIP-Archiv\n\nGepackt: "));

    ArchiveInspectorViewTestAccess::listing(*view)->setFocus();
    ArchiveInspectorViewTestAccess::listing(*view)->selectRow(1);
    EXPECT_EQ(ArchiveInspectorViewTestAccess::detailTitle(*view)->text(), "top.txt");
}

TEST_F(ArchiveInspectorTest, SpacePreviewsAFileAndClosingDeletesItsFolder) {
    ArchiveInspectorView* view = show(archive);
    ASSERT_TRUE(test::pumpUntil([&] { return !view->isBusy(); }));
    ArchiveInspectorViewTestAccess::listing(*view)->selectRow(0);
    // The counter runs on across tests, so the check compares against its value before the key
    // press.
    const std::uint64_t beeps = Feedback::beepCount();
    QTest::keyClick(ArchiveInspectorViewTestAccess::listing(*view), Qt::Key_Space);
    EXPECT_EQ(Feedback::beepCount(), beeps + 1) << "a folder has no preview";
    EXPECT_FALSE(view->isBusy());

    ArchiveInspectorViewTestAccess::listing(*view)->selectRow(1);
    // Space with Shift must preview as well; the test below presses it without.
    QTest::keyClick(ArchiveInspectorViewTestAccess::listing(*view), Qt::Key_Space, Qt::ShiftModifier);
    ASSERT_TRUE(test::pumpUntil([&] { return !view->isBusy(); }));
    ASSERT_TRUE(view->quickLook().fileURL());
    // Copied while the preview is open, because closing it deletes the folder and clears what the
    // view reports.
    const fs::path folder = *view->quickLook().temporaryDirectory();
    EXPECT_EQ(view->quickLook().fileURL()->filename(), "top.txt");
    EXPECT_EQ(ArchiveInspectorViewTestAccess::statusLabel(*view)->text(),
              QString::fromUtf8("Schnellansicht: top.txt · Leertaste schließt Vorschau"));
    PreviewWindow* preview = view->quickLook().window();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->content().kind, PreviewContent::Kind::text);
    EXPECT_EQ(preview->content().text, "top");
    QTest::keyClick(preview, Qt::Key_Space);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(view->quickLook().fileURL());
}

TEST_F(ArchiveInspectorTest, ANewerArchiveDropsAPendingPreview) {
    ArchiveInspectorView* view = show(archive);
    ASSERT_TRUE(test::pumpUntil([&] { return !view->isBusy(); }));
    ArchiveInspectorViewTestAccess::listing(*view)->selectRow(1);
    QTest::keyClick(ArchiveInspectorViewTestAccess::listing(*view), Qt::Key_Space);
    // No pumping since the key press, so the extraction is still outstanding when the second
    // listing is requested. Waiting in between would let the preview open and miss the case.
    view->openArchive(archive, std::string("again.zip"));
    ASSERT_TRUE(test::pumpUntil([&] { return !view->isBusy(); })) << "the listing and the stale extraction came back";
    EXPECT_EQ(view->model().displayName(), "again.zip");
    EXPECT_FALSE(view->quickLook().fileURL()) << "the stale extraction is not shown";
}

TEST_F(ArchiveInspectorTest, AnUnreadableArchiveSaysWhy) {
    const fs::path broken = tree.file("broken.zip", "not a zip at all");
    ArchiveInspectorView* view = show(broken);
    ASSERT_TRUE(test::pumpUntil([&] { return !view->isBusy(); }));
    EXPECT_TRUE(ArchiveInspectorViewTestAccess::statusLabel(*view)->text().startsWith(
        QString::fromUtf8("ZIP-Archiv konnte nicht gelesen werden: ")))
        << ArchiveInspectorViewTestAccess::statusLabel(*view)->text().toStdString();
    // The root item remains after a failed read, without children, so indexing it is valid.
    EXPECT_EQ(ArchiveInspectorViewTestAccess::tree(*view)->topLevelItem(0)->childCount(), 0);
}

TEST(PreviewTest, ShowsImagesTextOrFacts) {
    TempTree tree;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    const fs::path png = tree.path("a.png");
    ASSERT_TRUE(image.save(QString::fromStdString(png.string())));
    const PreviewContent picture = PreviewContent::of(png);
    EXPECT_EQ(picture.kind, PreviewContent::Kind::image);
    EXPECT_EQ(picture.image->size(), QSize(40, 30));

    // Longer than the head by 1000 bytes, which shows that the text is cut to exactly headBytes.
    const fs::path text =
        tree.file("long.txt", std::string(static_cast<std::size_t>(PreviewContent::headBytes) + 1000, 'x'));
    const PreviewContent head = PreviewContent::of(text);
    EXPECT_EQ(head.kind, PreviewContent::Kind::text);
    EXPECT_EQ(head.text.size(), std::size_t(PreviewContent::headBytes));

    // The length is passed explicitly because the NUL in the middle would otherwise end the string
    // after one byte; the expected "3 bytes" depends on it.
    const fs::path binary = tree.file("a.bin", std::string("\x01\x00\x02", 3));
    const PreviewContent facts = PreviewContent::of(binary);
    EXPECT_EQ(facts.kind, PreviewContent::Kind::facts);
    EXPECT_EQ(facts.facts, "a.bin\n3 bytes");
}

}  // namespace
}  // namespace skerro
