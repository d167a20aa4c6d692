/*
 * Renders help markup into a QTextDocument and reads back its blocks, character formats and
 * pictures. The first two tests use small made-up articles and compare exact fonts, margins and
 * sizes; the last two run over the real articles and their picture resources. Block numbers in the
 * expectations follow the order of the source lines, and section locations are used as character
 * positions in the rendered document.
 */
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include "settings/ContextHelp.h"
#include "settings/HelpArticle.h"
#include "settings/HelpArticleMarkup.h"
#include "settings/ui/Controls.h"
#include "settings/ui/HelpArticleRenderer.h"

using namespace skerro;

namespace {

// An unusual colour, so text left in a default black or white can't pass for themed text.
const QColor ink(0x12, 0x34, 0x56);

std::vector<QTextBlock> blocksOf(const QTextDocument& document) {
    std::vector<QTextBlock> blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) blocks.push_back(block);
    return blocks;
}

// One run of text with a single character format, cut down to what the tests compare.
struct Fragment {
    std::string text;
    double size;
    int weight;
};

// Qt starts a new fragment where the character format changes, so a bold word within a line splits
// it: "Press **F5** to copy." comes back as three fragments. An empty block gives an empty list.
std::vector<Fragment> fragmentsOf(const QTextBlock& block) {
    std::vector<Fragment> fragments;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QFont font = fragment.charFormat().font();
        fragments.push_back({fragment.text().toStdString(), font.pointSizeF(), font.weight()});
    }
    return fragments;
}

}  // namespace

TEST(HelpArticleRendererTest, HeadingsBodyAndBoldRunsTakeTheirFontsAndTheThemeColour) {
    const auto document = renderHelpArticle(
        "# Skerro Duvane – Getting started\n"
        "Two panels.\n"
        "## Start safely\n"
        "   • Press **F5** to copy.\n"
        "**Alone**\n"
        "## **Bold** heading\n"
        "\n"
        "### not a heading",
        ink);
    const std::vector<QTextBlock> blocks = blocksOf(*document);
    // One block for each of the eight source lines; the blank line counts too, as block 6. The
    // cases below index into this vector, so a wrong count has to end the test.
    ASSERT_EQ(blocks.size(), 8u);

    struct Case {
        std::size_t block;
        std::vector<std::tuple<std::string, double, int>> fragments;
    };
    // Sizes in points relative to the desktop font, as every window text.
    auto pt = [](double points) { return systemFont(points).pointSizeF(); };
    // The table fixes some edge cases: the spaces before the bullet are dropped, bold marks inside
    // a heading vanish without splitting it, since the heading has that weight anyway, and three
    // hash signs are plain body text with the marks kept.
    const std::vector<Case> cases = {
        {0, {{"Skerro Duvane – Getting started", pt(25), QFont::Bold}}},
        {1, {{"Two panels.", pt(16), QFont::Normal}}},
        {2, {{"Start safely", pt(20), QFont::DemiBold}}},
        {3,
         {{"• Press ", pt(16), QFont::Normal}, {"F5", pt(16), QFont::DemiBold}, {" to copy.", pt(16), QFont::Normal}}},
        {4, {{"Alone", pt(16), QFont::DemiBold}}},
        {5, {{"Bold heading", pt(20), QFont::DemiBold}}},
        {6, {}},
        {7, {{"### not a heading", pt(16), QFont::Normal}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("block " + std::to_string(c.block));
        std::vector<std::tuple<std::string, double, int>> actual;
        for (const Fragment& fragment : fragmentsOf(blocks[c.block]))
            actual.emplace_back(fragment.text, fragment.size, fragment.weight);
        EXPECT_EQ(actual, c.fragments);
        for (auto it = blocks[c.block].begin(); !it.atEnd(); ++it)
            EXPECT_EQ(it.fragment().charFormat().foreground().color(), ink);
    }
    // Bottom margins by kind of line: block 0 is the title, block 2 a section heading and block 1
    // body text.
    EXPECT_DOUBLE_EQ(blocks[0].blockFormat().bottomMargin(), 16);
    EXPECT_DOUBLE_EQ(blocks[2].blockFormat().bottomMargin(), 10);
    EXPECT_DOUBLE_EQ(blocks[1].blockFormat().bottomMargin(), 7);
    EXPECT_DOUBLE_EQ(blocks[1].blockFormat().lineHeight(), 5);

    const auto empty = renderHelpArticle("", ink);
    ASSERT_EQ(empty->blockCount(), 1);
    EXPECT_DOUBLE_EQ(empty->begin().charFormat().font().pointSizeF(), systemFont(16).pointSizeF())
        << "an empty text is one body line";
}

TEST(HelpArticleRendererTest, APictureIs410PointsWideAboveItsCaptionAndAMissingOneLeavesTheCaption) {
    const QImage image = helpPicture("Help-selection-en");
    ASSERT_FALSE(image.isNull());
    const auto document = renderHelpArticle(
        "# T\n"
        "![Shown](Help-selection-en)\n"
        "![Missing](Help-nothing-en)\n"
        "![Not help](selection-en)",
        ink);
    const std::vector<QTextBlock> blocks = blocksOf(*document);
    // The title is one block and the picture that resolves makes two, itself and its caption. The
    // other two pictures leave one caption each: 1 + 2 + 1 + 1 = 5.
    ASSERT_EQ(blocks.size(), 5u);
    const QTextCharFormat attachment = blocks[1].begin().fragment().charFormat();
    ASSERT_TRUE(attachment.isImageFormat());
    EXPECT_DOUBLE_EQ(attachment.toImageFormat().width(), 410);
    // The height follows the picture's own proportions: one of 820 by 600 pixels would be shown
    // 410 by 300.
    EXPECT_DOUBLE_EQ(attachment.toImageFormat().height(), 410.0 * image.height() / image.width());
    // An inline picture takes up exactly one character in the document, so it shifts the positions
    // of all text after it by one.
    EXPECT_EQ(blocks[1].text(), QString(QChar::ObjectReplacementCharacter));
    // The three captions look alike, whether or not a picture stands above them.
    for (std::size_t index = 2; index < 5; ++index) {
        const std::vector<Fragment> fragments = fragmentsOf(blocks[index]);
        ASSERT_EQ(fragments.size(), 1u);
        EXPECT_DOUBLE_EQ(fragments[0].size, systemFont(13).pointSizeF()) << fragments[0].text;
        EXPECT_EQ(fragments[0].weight, QFont::Medium) << fragments[0].text;
    }
    EXPECT_EQ(blocks[2].text().toStdString(), "Shown");
    EXPECT_EQ(blocks[3].text().toStdString(), "Missing");
    EXPECT_EQ(blocks[4].text().toStdString(), "Not help");
}

// Every picture an article names, in either language, is in the resources, and the "In this article"
// ranges point at the section headings of the rendered text.
TEST(HelpArticleRendererTest, EveryArticlesPicturesResolveAndItsSectionsPointAtTheirHeadings) {
    for (const HelpArticle& article : helpArticles()) {
        for (bool german : {false, true}) {
            const std::string& text = article.text(german);
            SCOPED_TRACE(article.id + (german ? " (de)" : " (en)"));
            const std::vector<HelpParagraph> paragraphs = parseHelpArticle(text);
            for (const HelpParagraph& paragraph : paragraphs) {
                if (paragraph.kind != HelpParagraph::Kind::picture) continue;
                const QImage picture = helpPicture(paragraph.pictureName);
                EXPECT_FALSE(picture.isNull()) << paragraph.pictureName;
                // A narrower picture would have to be enlarged to fill the 410 points it is shown
                // at.
                EXPECT_GE(picture.width(), 410) << paragraph.pictureName;
            }
            const auto document = renderHelpArticle(text, ink);
            // The callback answers true for every picture, which fits the check above that each
            // one resolves. The plain text has to match the rendered document character for
            // character, because locations counted in it are looked up there.
            const std::string plain = helpPlainText(paragraphs, [](const std::string&) { return true; });
            const std::vector<HelpSection> sections = helpSections(text, plain);
            // Without this comparison, a section that got lost would merely shorten the loop
            // below.
            EXPECT_EQ(sections.size(), helpSectionTitles(text).size());
            for (const HelpSection& section : sections) {
                const QTextBlock block = document->findBlock(static_cast<int>(section.location));
                // findBlock returns the block that contains a position, even one in its middle, so
                // only equal positions prove that the location is the start of the heading.
                EXPECT_EQ(block.position(), static_cast<int>(section.location)) << section.title;
                EXPECT_EQ(block.text().toStdString(), section.title);
            }
        }
    }
}

// Each German picture is its own drawing, not a copy of the English one under another name.
TEST(HelpArticleRendererTest, TheGermanPicturesDifferFromTheEnglishOnes) {
    std::size_t pairs = 0;
    for (const HelpArticle& article : helpArticles()) {
        for (const HelpParagraph& paragraph : parseHelpArticle(article.enText)) {
            if (paragraph.kind != HelpParagraph::Kind::picture) continue;
            // Cuts off the three characters of the language ending: "Help-selection-en" becomes
            // "Help-selection".
            const std::string base = paragraph.pictureName.substr(0, paragraph.pictureName.size() - 3);
            SCOPED_TRACE(base);
            const QImage english = helpPicture(base + "-en");
            const QImage german = helpPicture(base + "-de");
            ASSERT_FALSE(german.isNull());
            EXPECT_EQ(german.size(), english.size());
            // Both are brought to one pixel format first, since QImage can call pictures unequal
            // merely because their formats differ.
            EXPECT_NE(german.convertToFormat(QImage::Format_ARGB32), english.convertToFormat(QImage::Format_ARGB32));
            ++pairs;
        }
    }
    // Counts mentions, not distinct names, and fails if the loops found no pictures at all.
    EXPECT_EQ(pairs, 11u);
}
