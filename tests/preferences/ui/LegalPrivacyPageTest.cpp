/*
 * Tests the page that lists legal documents read from a resource bundle, and the sheets it opens
 * for them. The first two tests feed the page from a JSON file in a temporary folder; the first
 * starts without the file, to see the warning. A row click opens a sheet, whose cards depend on
 * the document's id. The last test builds sheets directly and checks what clearing and copying do
 * to the shared stores and the clipboard.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <nlohmann/json.hpp>

#include "platform/NotificationCenter.h"
#include "platform/ResourceBundle.h"
#include "platform/UserDefaults.h"
#include "preferences/ui/LegalPrivacyPage.h"
#include "preferences/ui/LegalPrivacyPageTestAccess.h"
#include "settings/AppSettings.h"
#include "settings/CommandHistoryStore.h"
#include "settings/HistoryStore.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

using nlohmann::json;

// Builds the content of a legal text file with one entry for each known document id. With approved
// false the page shows its test candidate line.
json edition(bool approved, const std::string& language = "en") {
    json documents = json::array();
    for (const std::string& id : LegalContent::legalDocumentIDs())
        documents.push_back({{"id", id}, {"title", "Title " + id}, {"body", "1. Heading\nBody of " + id}});
    return {{"revision", "rev-7"}, {"language", language}, {"releaseApproved", approved}, {"documents", documents}};
}

// isVisibleTo asks whether a label would show once the widget does, so hidden labels are left out
// even for a widget not on screen. The checks that a text is absent depend on that.
QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget)) texts << label->text();
    return texts;
}

// Returns null when no button has exactly this text, which the tests use to prove that a card is
// absent.
QAbstractButton* buttonTitled(const QWidget& widget, const QString& title) {
    for (QAbstractButton* button : widget.findChildren<QAbstractButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

// Presses the button titled `title` of the next message box.
void answerNextAlert(const QString& title) {
    // The timer fires inside the message box's own event loop, which blocks the click that opened
    // it. It must therefore be queued before that click.
    QTimer::singleShot(0, [title] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == title) button->click();
    });
}

class LegalPrivacyPageTest : public ::testing::Test {
protected:
    void TearDown() override { test::resetUi(); }
    test::TempTree tree;
};

TEST_F(LegalPrivacyPageTest, ListsTheDocumentsOrWarnsAndReloadsWhenShown) {
    // The folder is still empty and no build number is given, so the page has to show both its
    // warning and Build Unknown.
    const FolderResourceBundle bundle(tree.root(), {}, {{"CFBundleShortVersionString", "1.2"}});
    LegalPrivacyPage page(AppSettings::shared(), {}, nullptr, &bundle);
    page.show();
    test::pumpEvents();
    EXPECT_FALSE(page.edition());
    EXPECT_TRUE(labelTexts(page).join("\n").contains("Local legal notices could not be loaded."));
    EXPECT_FALSE(labelTexts(page).join("\n").contains("Legal text revision"));
    EXPECT_TRUE(labelTexts(page).contains("Version 1.2 (Build Unknown)"));

    // A fixed resource shows the next time the page is shown.
    tree.file("Legal-en.json", edition(false).dump());
    // The page is already visible, and showing a visible widget sends no show event; hiding it
    // first makes the next show count.
    page.hide();
    page.show();
    test::pumpEvents();
    ASSERT_TRUE(page.edition());
    const QList<QToolButton*> rows = page.findChildren<QToolButton*>(QRegularExpression("^legalDocument-"));
    EXPECT_EQ(rows.size(), 9);
    // A list: every row with an icon, at its own width from the same left edge, so the titles line up.
    page.resize(700, page.sizeHint().height());
    test::pumpEvents();
    for (const QToolButton* row : rows) {
        EXPECT_FALSE(row->icon().isNull()) << row->objectName().toStdString();
        EXPECT_EQ(row->x(), rows.front()->x()) << row->objectName().toStdString();
        EXPECT_EQ(row->width(), row->sizeHint().width()) << row->objectName().toStdString() << " is stretched";
    }
    const auto* copyright = page.findChild<QLabel*>(QStringLiteral("legalCopyright"));
    ASSERT_NE(copyright, nullptr);
    EXPECT_LT(copyright->height(), 2 * copyright->fontMetrics().height()) << "one line";
    const QString shown = labelTexts(page).join("\n");
    EXPECT_TRUE(shown.contains("Test candidate: legal notices are not approved for commercial release."));
    EXPECT_TRUE(shown.contains("Legal text revision: rev-7"));
    EXPECT_FALSE(shown.contains("could not be loaded"));
}

TEST_F(LegalPrivacyPageTest, SheetsCarryTheCardsTheirDocumentsSpeakOf) {
    tree.file("Legal-en.json", edition(true).dump());
    const FolderResourceBundle bundle(tree.root(), {},
                                      {{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "5"}});
    LegalPrivacyPage page(AppSettings::shared(), {}, nullptr, &bundle);
    page.show();
    test::pumpEvents();
    const struct {
        std::string id;
        const char* card;
    } cases[] = {{"privacy", nullptr},
                 {"local", "Save command history between launches"},
                 {"network", "Allow local PHP server"},
                 {"report", "Copy report template"},
                 {"support", "Copy report template"}};
    for (const auto& c : cases) {
        page.findChild<QToolButton*>(QString::fromStdString("legalDocument-" + c.id))->click();
        LegalDocumentSheet* sheet = LegalPrivacyPageTestAccess::shownSheet(page);
        ASSERT_NE(sheet, nullptr) << c.id;
        EXPECT_EQ(sheet->document().id, c.id);
        // Each card must be present exactly when the case names it: network has the PHP card and
        // lacks the other two, privacy lacks all three.
        for (const char* card :
             {"Save command history between launches", "Allow local PHP server", "Copy report template"})
            EXPECT_EQ(buttonTitled(*sheet, card) != nullptr, c.card && std::string(card) == c.card) << c.id << card;
        buttonTitled(*sheet, "Done")->click();
        // Lets the closing finish before checking that the page holds no sheet, which the next
        // case relies on.
        test::pumpEvents();
        EXPECT_EQ(LegalPrivacyPageTestAccess::shownSheet(page), nullptr) << c.id;
    }
}

TEST_F(LegalPrivacyPageTest, ClearingAndCopyingDoWhatTheyAnnounce) {
    const FolderResourceBundle bundle(tree.root(), {},
                                      {{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "5"}});
    AppSettings::shared().setPersistCommandHistory(false);
    // Written straight into the defaults, so that saved history exists although saving has just
    // been turned off.
    UserDefaults::standard().setObject(commandHistoryKey, json::array({"ls -l"}));
    HistoryStore::shared().record("/tmp");
    int clearedNotices = 0;
    auto observation = NotificationCenter::shared().addObserver(commandHistoryClearedNotification,
                                                                [&](const Notification&) { ++clearedNotices; });

    LegalDocumentSheet local({"local", "Local", "1. Data"}, AppSettings::shared(), bundle, nullptr);
    answerNextAlert("Cancel");
    buttonTitled(local, "Clear saved and session command history…")->click();
    EXPECT_TRUE(UserDefaults::standard().hasKey(commandHistoryKey));
    EXPECT_FALSE(local.cleared());

    answerNextAlert("Delete");
    buttonTitled(local, "Clear saved and session command history…")->click();
    EXPECT_FALSE(UserDefaults::standard().hasKey(commandHistoryKey)) << "cleared although saving is off";
    // Counts both attempts: the cancelled one posted nothing.
    EXPECT_EQ(clearedNotices, 1);
    EXPECT_TRUE(local.cleared());

    answerNextAlert("Delete");
    buttonTitled(local, "Clear recent folder history…")->click();
    EXPECT_TRUE(HistoryStore::shared().recent().empty());
    // The list in memory and its stored copy must both go.
    EXPECT_FALSE(UserDefaults::standard().hasKey(HistoryStore::defaultsKey));
    EXPECT_TRUE(local.folderCleared());

    LegalDocumentSheet report({"report", "Report", "1. Reports"}, AppSettings::shared(), bundle, nullptr);
    buttonTitled(report, "Copy report template")->click();
    EXPECT_TRUE(report.copiedReport());
    EXPECT_EQ(QApplication::clipboard()->text(),
              "Skerro Duvane 1.2 · Build 5\nSteps to reproduce:\n\nExpected result:\n\nObserved result:\n\nImpact:\n");

    // A new sheet starts without confirmation lines.
    LegalDocumentSheet again({"local", "Local", "1. Data"}, AppSettings::shared(), bundle, nullptr);
    // The first sheet still exists with its flags set, so they belong to a sheet and not to the
    // settings.
    EXPECT_FALSE(again.cleared());
    EXPECT_FALSE(again.folderCleared());
}

}  // namespace
}  // namespace skerro
