/*
 * Exercises the help window through its entry points: help buttons of tool windows, showHelp()
 * with a topic, the search field and the topic list. They all lead to one selected topic, and the
 * tests check that list, heading, article, section pull-down and status line agree with it. One
 * window is shared: showHelp() reuses it while it is open and builds a new one after it was
 * closed. SetUp() forces English through the shared settings; a test that switches the language
 * does so before the step whose texts it checks.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include "settings/AppSettings.h"
#include "settings/ui/ContextHelpWindowController.h"
#include "settings/ui/ContextHelpWindowControllerTestAccess.h"
#include "support/UiTesting.h"

using namespace skerro;

namespace {

// Tool windows named like the real ones: the help takes their topic from the class name.
class HexEditorWindowController : public ToolWindowController {
public:
    // The base class supplies the help button that the tests click, so the root view can stay
    // empty.
    HexEditorWindowController() : ToolWindowController(QStringLiteral("Hex"), QSize(400, 300)) {
        installRootView(new QWidget());
    }
};

// Its name is also the end of HexEditorWindowController, so a lookup that tried the shorter name
// first would send the hex editor to the wrong topic.
class EditorWindowController : public ToolWindowController {
public:
    EditorWindowController() : ToolWindowController(QStringLiteral("Editor"), QSize(400, 300)) {
        installRootView(new QWidget());
    }
};

class ContextHelpWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        // The settings object outlives each test, so the language found here is put back in
        // TearDown().
        previousLanguage_ = AppSettings::shared().languageOverride();
        AppSettings::shared().setLanguageOverride("en");
        ContextHelpWindowController::installAsContextHelp();
    }
    void TearDown() override {
        // The hook belongs to the class rather than to one window, so it would otherwise stay set
        // for the tests that follow.
        ToolWindowController::setContextHelp(nullptr, nullptr);
        test::resetUi();
        AppSettings::shared().setLanguageOverride(previousLanguage_);
    }

    static std::size_t helpWindowCount() {
        std::size_t count = 0;
        // openWindows() also lists the editors a test has opened; the cast gives null for those,
        // and each comparison adds 0 or 1.
        for (const auto& entry : ToolWindowController::openWindows())
            count += dynamic_cast<ContextHelpWindowController*>(entry.get()) != nullptr;
        return count;
    }

    static std::vector<std::string> listedArticles(const ContextHelpWindowController& help) {
        std::vector<std::string> ids;
        for (int row = 0; row < ContextHelpWindowControllerTestAccess::topicList(help)->count(); ++row) {
            // Article rows carry their id under Qt::UserRole + 1. Category rows have none and are
            // left out, so the result's size counts articles and not rows.
            const QString id =
                ContextHelpWindowControllerTestAccess::topicList(help)->item(row)->data(Qt::UserRole + 1).toString();
            if (!id.isEmpty()) ids.push_back(id.toStdString());
        }
        return ids;
    }

    // Reads the highlighted row, which the window must keep in step with state().selectedTopic();
    // no current row gives an empty string.
    static std::string currentRowId(const ContextHelpWindowController& help) {
        QListWidgetItem* item = ContextHelpWindowControllerTestAccess::topicList(help)->currentItem();
        return item ? item->data(Qt::UserRole + 1).toString().toStdString() : std::string();
    }

private:
    std::string previousLanguage_;
};

}  // namespace

TEST_F(ContextHelpWindowControllerTest, HelpButtonsOpenOneWindowAtTheTopicOfTheirClass) {
    auto hex = std::make_shared<HexEditorWindowController>();
    auto editor = std::make_shared<EditorWindowController>();
    hex->present();
    editor->present();

    hex->helpButton()->click();
    auto help = ContextHelpWindowController::sharedHelpWindow();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->state().selectedTopic(), "hexeditor") << "the hex editor before the editor";
    EXPECT_EQ(help->window()->windowTitle().toStdString(), "Skerro Duvane – Help");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::heading(*help)->text().toStdString(), "Hex editor");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::eyebrow(*help)->text().toStdString(),
              "Search and inspect  /  Offline guide");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::status(*help)->text().toStdString(),
              "32 topics · Offline guide · F1: contextual help");
    EXPECT_EQ(currentRowId(*help), "hexeditor");
    // Entry 0 is the title of the pull-down, so four entries mean three sections.
    ASSERT_EQ(ContextHelpWindowControllerTestAccess::sections(*help)->count(), 4);
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::sections(*help)->itemText(0).toStdString(), "In this article");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::sections(*help)->itemText(3).toStdString(), "Safety and limits");
    EXPECT_TRUE(ContextHelpWindowControllerTestAccess::articleView(*help)->toPlainText().startsWith(
        QStringLiteral("Hex editor – inspect")));

    // `help` still holds the first window, so the equality below shows that no second one replaced
    // it.
    editor->helpButton()->click();
    EXPECT_EQ(ContextHelpWindowController::sharedHelpWindow(), help) << "the open window turns to the topic";
    EXPECT_EQ(help->state().selectedTopic(), "editor");
    EXPECT_EQ(helpWindowCount(), 1u);

    help->helpButton()->click();
    EXPECT_EQ(help->state().selectedTopic(), "overview") << "the help window's own button";

    // Closed, the next request builds a new window at its topic.
    help->window()->close();
    // The event loop gets a turn to finish closing. The test's own pointer must go as well before
    // the weak pointer can expire, since it alone would keep the window alive.
    test::pumpEvents();
    std::weak_ptr<ContextHelpWindowController> closed = help;
    help.reset();
    EXPECT_TRUE(closed.expired());
    // An id that no article has leads to the overview instead of an empty window.
    ContextHelpWindowController::showHelp("no such topic");
    help = ContextHelpWindowController::sharedHelpWindow();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->state().selectedTopic(), "overview");
    EXPECT_EQ(helpWindowCount(), 1u);
}

TEST_F(ContextHelpWindowControllerTest, SearchKeepsOrMovesTheArticleAndATopicItHidesEmptiesIt) {
    ContextHelpWindowController::showHelp("checksums");
    auto help = ContextHelpWindowController::sharedHelpWindow();
    ASSERT_TRUE(help);
    EXPECT_EQ(listedArticles(*help).size(), 32u);
    // Category rows are listed but cannot be chosen.
    QListWidgetItem* category = ContextHelpWindowControllerTestAccess::topicList(*help)->item(0);
    EXPECT_EQ(category->text().toStdString(), "Getting started");
    EXPECT_FALSE(category->flags() & Qt::ItemIsSelectable);

    // keyClicks() sends one key per character, so the field passes through "s", "sh" and so on, as
    // with a user; setText() further down changes it in one step.
    QTest::keyClicks(ContextHelpWindowControllerTestAccess::searchField(*help), QStringLiteral("sha-256"));
    const std::vector<std::string> matches = listedArticles(*help);
    EXPECT_LT(matches.size(), 32u);
    EXPECT_NE(std::find(matches.begin(), matches.end(), "checksums"), matches.end());
    EXPECT_EQ(help->state().selectedTopic(), "checksums") << "a search that matches the article keeps it";

    // Surrounding blanks are dropped, and * is a plain character, not a wildcard: the selection
    // article has a section "Invert Selection (Num*)". checksums is no longer listed, so the
    // selection has to move.
    ContextHelpWindowControllerTestAccess::searchField(*help)->setText(QStringLiteral("  Num*  "));
    EXPECT_EQ(listedArticles(*help), std::vector<std::string>{"selection"});
    EXPECT_EQ(help->state().selectedTopic(), "selection") << "else the first match";
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::status(*help)->text().toStdString(),
              "1 topics · Offline guide · F1: contextual help");

    // The search for Num* is still active and does not list panels, so showHelp() has to clear it
    // before that row can be made current.
    ContextHelpWindowController::showHelp("panels");
    EXPECT_TRUE(ContextHelpWindowControllerTestAccess::searchField(*help)->text().isEmpty())
        << "the search hid the topic";
    EXPECT_EQ(listedArticles(*help).size(), 32u);
    EXPECT_EQ(currentRowId(*help), "panels");

    // Choosing a row in the list shows its article.
    for (int row = 0; row < ContextHelpWindowControllerTestAccess::topicList(*help)->count(); ++row)
        if (ContextHelpWindowControllerTestAccess::topicList(*help)->item(row)->data(Qt::UserRole + 1).toString() ==
            QStringLiteral("tabs"))
            ContextHelpWindowControllerTestAccess::topicList(*help)->setCurrentRow(row);
    // The row was made current in the list widget alone, so the window must have followed the
    // list.
    EXPECT_EQ(help->state().selectedTopic(), "tabs");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::heading(*help)->text().toStdString(),
              "Tabs, favorites and locations");
}

TEST_F(ContextHelpWindowControllerTest, AWordOnlyTheGermanTextHoldsFindsNothingInEnglish) {
    // A small table given to the constructor takes the place of the built-in articles. An entry
    // holds the id, German title, English title, German text and English text. The order counts:
    // legalprivacy comes first, which the last check below relies on.
    std::vector<HelpArticle> articles = {
        {"legalprivacy", "Rechtliches", "Legal", "# Recht\nDatenschutz", "# Legal\nPrivacy"},
        {"overview", "Erste Schritte", "Getting started", "# Start\nSchlüsselwort hier", "# Start\n## Steps\nText"},
    };
    auto help = std::make_shared<ContextHelpWindowController>("overview", articles);
    help->present();
    // The English overview has the heading "## Steps", so the pull-down starts enabled and the
    // later check sees a real change.
    ASSERT_TRUE(ContextHelpWindowControllerTestAccess::sections(*help)->isEnabled());

    // The word stands in the German text only, and the search looks at the current help language
    // alone. With no match no article is shown, so heading and article view carry the message
    // instead.
    ContextHelpWindowControllerTestAccess::searchField(*help)->setText(QStringLiteral("schlusselwort"));
    EXPECT_TRUE(help->state().showsNoResults());
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::heading(*help)->text().toStdString(), "No results");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::articleView(*help)->toPlainText().toStdString(),
              "No topics match this search. Try another word or check the spelling.");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::status(*help)->text().toStdString(),
              "0 topics · Offline guide · F1: contextual help");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::eyebrow(*help)->text().toStdString(),
              "Getting started  /  Offline guide")
        << "keeps its text";
    EXPECT_FALSE(ContextHelpWindowControllerTestAccess::sections(*help)->isEnabled());
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::topicList(*help)->count(), 0);
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::topicList(*help)->currentItem(), nullptr);

    // The field is changed after the language, so the new search runs over the German texts.
    // Capitals still match "Schlüsselwort", as case is ignored.
    AppSettings::shared().setLanguageOverride("de");
    ContextHelpWindowControllerTestAccess::searchField(*help)->setText(QStringLiteral("SCHLÜSSELWORT"));
    EXPECT_EQ(help->state().selectedTopic(), "overview") << "found in the German text";
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::heading(*help)->text().toStdString(), "Erste Schritte");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::status(*help)->text().toStdString(),
              "1 Themen · Offline-Handbuch · F1: kontextsensitive Hilfe");

    AppSettings::shared().setLanguageOverride("en");
    // The failed search leaves no article to keep, so clearing the field takes the first of the
    // table, although overview was shown before.
    ContextHelpWindowControllerTestAccess::searchField(*help)->setText(QStringLiteral("nothing at all"));
    ContextHelpWindowControllerTestAccess::searchField(*help)->clear();
    EXPECT_EQ(help->state().selectedTopic(), "legalprivacy") << "after no result, the first of the table";
}

TEST_F(ContextHelpWindowControllerTest, ASectionOfThePullDownScrollsToItsHeading) {
    ContextHelpWindowController::showHelp("sftp");
    auto help = ContextHelpWindowController::sharedHelpWindow();
    ASSERT_TRUE(help);
    // The window is made low enough that the article must scroll; with nothing to scroll, the
    // value would stay 0 and a jump could not be seen.
    help->window()->resize(900, 500);
    test::pumpEvents();
    QScrollBar* scroll = ContextHelpWindowControllerTestAccess::articleView(*help)->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the article is taller than its view";
    EXPECT_EQ(scroll->value(), 0);
    const int last = ContextHelpWindowControllerTestAccess::sections(*help)->count() - 1;
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::sections(*help)->itemText(last).toStdString(),
              "Empty or slow directories");
    help->jumpToSection(last);
    EXPECT_GT(scroll->value(), 0);
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::sections(*help)->currentIndex(), 0)
        << "the pull-down shows its title again";
    help->jumpToSection(0);
    // The new article must start at the top, wherever the old one was scrolled to.
    help->select("copy");
    EXPECT_EQ(scroll->value(), 0) << "every article opens at its top";
}

TEST_F(ContextHelpWindowControllerTest, TextsFixedWhenBuiltKeepTheirLanguageAndTheRestFollowsIt) {
    // A tool tip gets its language when its window is built: `english` is made before the switch
    // and `german` after it, and the earlier one does not change with the setting.
    auto english = std::make_shared<HexEditorWindowController>();
    EXPECT_EQ(english->helpButton()->toolTip().toStdString(), "Open contextual help");
    AppSettings::shared().setLanguageOverride("de");
    auto german = std::make_shared<HexEditorWindowController>();
    EXPECT_EQ(german->helpButton()->toolTip().toStdString(), "Kontextsensitive Hilfe öffnen");
    EXPECT_EQ(english->helpButton()->toolTip().toStdString(), "Open contextual help");

    // This window is built in German, which fixes its title and placeholder, while heading and
    // status line are written again when a topic is shown.
    ContextHelpWindowController::showHelp("copy");
    auto help = ContextHelpWindowController::sharedHelpWindow();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->window()->windowTitle().toStdString(), "Skerro Duvane – Hilfe");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::searchField(*help)->placeholderText().toStdString(),
              "Themen und Texte durchsuchen");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::heading(*help)->text().toStdString(),
              "Kopieren, Verschieben, Konflikte");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::eyebrow(*help)->text().toStdString(),
              "Dateien verwalten  /  Offline-Handbuch");

    AppSettings::shared().setLanguageOverride("en");
    // The same window turns to another topic, now in English, which separates what was fixed at
    // construction from what is renewed.
    ContextHelpWindowController::showHelp("delete");
    EXPECT_EQ(help->window()->windowTitle().toStdString(), "Skerro Duvane – Hilfe") << "fixed when built";
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::searchField(*help)->placeholderText().toStdString(),
              "Themen und Texte durchsuchen");
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::heading(*help)->text().toStdString(), "Delete and Trash")
        << "follows the language";
    EXPECT_EQ(ContextHelpWindowControllerTestAccess::status(*help)->text().toStdString(),
              "32 topics · Offline guide · F1: contextual help");
}

namespace {

// An image in a QTextDocument is a character whose format holds the picture's name, so the names
// are collected from the fragments of the blocks, in document order.
std::vector<std::string> shownPictures(const QTextDocument& document) {
    std::vector<std::string> names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names.push_back(it.fragment().charFormat().toImageFormat().name().toStdString());
    return names;
}

// Starts at 1 because entry 0 is the pull-down's own title.
std::vector<std::string> sectionEntries(const ContextHelpWindowController& help) {
    std::vector<std::string> entries;
    for (int index = 1; index < ContextHelpWindowControllerTestAccess::sections(help)->count(); ++index)
        entries.push_back(ContextHelpWindowControllerTestAccess::sections(help)->itemText(index).toStdString());
    return entries;
}

}  // namespace

// German help shows the German text with its German pictures and sections; English help the English ones.
TEST_F(ContextHelpWindowControllerTest, TheArticleItsPicturesAndSectionsFollowTheHelpLanguage) {
    struct Case {
        const char* language;
        const char* topic;
        std::string heading;
        std::vector<std::string> pictures;
        std::vector<std::string> sections;
    };
    // The help window stays open from row to row. The last two rows keep the topic "selection" and
    // change only the language, so showing a topic that is already selected must still rebuild its
    // text, pictures and sections.
    const std::vector<Case> cases = {
        {"de",
         "safecopy",
         "Skerro SafeCopy und Wiederherstellung",
         {"help-picture:Help-safecopy-de", "help-picture:Help-vavozorev-de", "help-picture:Help-recovery-de"},
         {"Skerro VavoZorev", "Skerro Recovery Center", "Grenzen"}},
        {"de",
         "selection",
         "Markieren und Mehrfachauswahl",
         {"help-picture:Help-selection-de"},
         {"Sicherer Ablauf", "Markierung umkehren (Num*)", "Ordner"}},
        {"en",
         "selection",
         "Selection and multi-selection",
         {"help-picture:Help-selection-en"},
         {"Safe workflow", "Invert Selection (Num*)", "Directories"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.topic);
        AppSettings::shared().setLanguageOverride(c.language);
        ContextHelpWindowController::showHelp(c.topic);
        auto help = ContextHelpWindowController::sharedHelpWindow();
        ASSERT_TRUE(help);
        EXPECT_EQ(ContextHelpWindowControllerTestAccess::heading(*help)->text().toStdString(), c.heading);
        // The picture names end in the language, so a German article with an English picture would
        // fail here.
        EXPECT_EQ(shownPictures(*ContextHelpWindowControllerTestAccess::articleView(*help)->document()), c.pictures);
        EXPECT_EQ(sectionEntries(*help), c.sections);
    }
}
