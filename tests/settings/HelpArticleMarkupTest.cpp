/*
 * Checks the small markup of the help texts from single lines up to positions in the displayed
 * text. parseHelpArticle makes paragraphs from lines, helpPlainText joins these into the text as
 * shown, and helpSections looks the section headings up in that text. The local helpers flatten
 * each paragraph into one string, so kind, bold runs and pictures can be compared together.
 */
#include <gtest/gtest.h>

#include "settings/HelpArticleMarkup.h"

using namespace skerro;

namespace skerro {
// GoogleTest finds this by argument-dependent lookup, which is why it stands in the namespace
// skerro and not in the unnamed one below. Without it a failed comparison would show the bytes of
// the struct.
void PrintTo(const HelpSection& section, std::ostream* out) {
    *out << "'" << section.title << "' at " << section.location << " +" << section.length;
}
}  // namespace skerro

namespace {

using Kind = HelpParagraph::Kind;

// Puts the kind in front and bold runs in brackets: a body line "a **b**" becomes "body:a [b]". A
// picture returns early, because what counts there is its caption and name, not its runs.
std::string describe(const HelpParagraph& paragraph) {
    std::string text;
    switch (paragraph.kind) {
        case Kind::title: text = "title:"; break;
        case Kind::section: text = "section:"; break;
        case Kind::picture: return "picture:" + paragraph.caption + "|" + paragraph.pictureName;
        case Kind::body: text = "body:"; break;
    }
    for (const HelpTextRun& run : paragraph.runs) text += run.bold ? "[" + run.text + "]" : run.text;
    return text;
}

// Keeps the order of the paragraphs, so comparing the whole vector also checks how many there are.
std::vector<std::string> describeAll(std::string_view text) {
    std::vector<std::string> described;
    for (const HelpParagraph& paragraph : parseHelpArticle(text)) described.push_back(describe(paragraph));
    return described;
}

}  // namespace

TEST(HelpArticleMarkupTest, EachLineIsOneParagraphOfItsKind) {
    struct Case {
        const char* line;
        std::string expected;  // bold runs in brackets
    };
    // Blanks at the ends go before the kind is decided. The text is then split at "**" and the
    // pieces are counted from 0, the odd ones being bold: "**a** b **" gives an empty piece, "a",
    // " b " and another empty one. The blank after b stays, since it was not at the end of the
    // line when the trimming was done. A picture keeps its name only if that begins with "Help-".
    for (const Case& c : std::initializer_list<Case>{
             {"# Skerro Duvane – Getting started", "title:Skerro Duvane – Getting started"},
             {"## Safe workflow", "section:Safe workflow"},
             {"## **Copy** first", "section:Copy first"},  // marks vanish in headings
             {"# **Bold** title", "title:Bold title"},
             {"### Three hashes", "body:### Three hashes"},
             {"#No blank", "body:#No blank"},
             {"##No blank", "body:##No blank"},
             {"1. Activate the left or right file pane.", "body:1. Activate the left or right file pane."},
             {"• **Copy** preserves source files; **Move** removes a source only after a successful transfer.",
              "body:• [Copy] preserves source files; [Move] removes a source only after a successful transfer."},
             {"**Alone**", "body:[Alone]"},
             {"plain **open bold", "body:plain [open bold]"},   // odd marks: the last piece is bold
             {"**a** b **", "body:[a] b "},                     // the empty last piece is skipped
             {"a ****b", "body:a b"},                           // empty bold piece, b is piece 2
             {"   \tindented text \t ", "body:indented text"},  // blanks and tabs at the ends go
             {"  ## Indented section", "section:Indented section"},
             {"", "body:"},
             {"![Marks before and after inversion](Help-selection-en)",
              "picture:Marks before and after inversion|Help-selection-en"},
             {"  ![Indented](Help-sync-en)  ", "picture:Indented|Help-sync-en"},
             {"![Not ours](Other-picture)", "picture:Not ours|"},  // caption only
             {"![](Help-x-en)", "picture:|Help-x-en"},
             {"![a](Help-b](c)", "picture:a|Help-b](c"},  // the first "](" splits
             {"![No closing](Help-x-en) tail", "body:![No closing](Help-x-en) tail"},
             {"![Only bracket]", "body:![Only bracket]"},
             {"!Not a [picture](Help-x)", "body:!Not a [picture](Help-x)"},
         }) {
        const std::vector<std::string> described = describeAll(c.line);
        // Comparing with a vector of one element also makes sure that a line, even an empty one,
        // gives exactly one paragraph.
        EXPECT_EQ(described, std::vector<std::string>{c.expected}) << "line: '" << c.line << "'";
    }
}

TEST(HelpArticleMarkupTest, EveryNewlineCharacterEndsALine) {
    EXPECT_EQ(describeAll("# A\n## B\nc"), (std::vector<std::string>{"title:A", "section:B", "body:c"}));
    // The literals are cut after the escapes because a hex escape takes in every hex digit that
    // follows: "\x0bc" would be read as one character.
    EXPECT_EQ(describeAll("a\rb\x0b"
                          "c\x0c"
                          "d"),
              (std::vector<std::string>{"body:a", "body:b", "body:c", "body:d"}));
    // These are the UTF-8 forms of next line (U+0085), line separator (U+2028) and paragraph
    // separator (U+2029). The dash in "Größe – ok" below shares its first two bytes with the last
    // two, so a line may be ended only on a match of the full sequence.
    EXPECT_EQ(describeAll("a\xC2\x85"
                          "b\xE2\x80\xA8"
                          "c\xE2\x80\xA9"
                          "d"),
              (std::vector<std::string>{"body:a", "body:b", "body:c", "body:d"}));
    // An empty line is an empty paragraph, a final newline one more.
    EXPECT_EQ(describeAll("a\n\nb\n"), (std::vector<std::string>{"body:a", "body:", "body:b", "body:"}));
    // Non-ASCII text is not taken for a line ending.
    EXPECT_EQ(describeAll("Größe – ok"), (std::vector<std::string>{"body:Größe – ok"}));
}

TEST(HelpArticleMarkupTest, AnOverviewLikeTextGivesHeadingParagraphsAndSections) {
    const char* text =
        "# Skerro Duvane – Getting started\n"
        "Two panels, one keyboard.\n"
        "## Start safely\n"
        "• Press **Tab** to switch panels.\n"
        "• F5 copies.\n"
        "## Contextual help\n"
        "Press F1.";
    EXPECT_EQ(describeAll(text), (std::vector<std::string>{
                                     "title:Skerro Duvane – Getting started",
                                     "body:Two panels, one keyboard.",
                                     "section:Start safely",
                                     "body:• Press [Tab] to switch panels.",
                                     "body:• F5 copies.",
                                     "section:Contextual help",
                                     "body:Press F1.",
                                 }));
    // The title is not among the sections.
    EXPECT_EQ(helpSectionTitles(text), (std::vector<std::string>{"Start safely", "Contextual help"}));
    // The titles follow the parser's rules: indentation and bold marks go, while three hashes or a
    // missing blank make no section.
    EXPECT_EQ(helpSectionTitles("# T\n  ## **Copy** and move \n### not\n##not"),
              (std::vector<std::string>{"Copy and move"}));
}

TEST(HelpArticleMarkupTest, KindsAreSetInTheirFontsAndPicturesAre410PointsWide) {
    using Weight = HelpTextStyle::Weight;
    EXPECT_EQ(helpTextStyle(Kind::title), (HelpTextStyle{25, Weight::bold, Weight::bold, 5, 16}));
    EXPECT_EQ(helpTextStyle(Kind::section), (HelpTextStyle{20, Weight::semibold, Weight::semibold, 5, 10}));
    EXPECT_EQ(helpTextStyle(Kind::body), (HelpTextStyle{16, Weight::regular, Weight::semibold, 5, 7}));
    EXPECT_EQ(helpTextStyle(Kind::picture), (HelpTextStyle{13, Weight::medium, Weight::medium, 0, 9}));

    // The width is brought to 410 and the height follows in proportion: 820 by 400 is halved to
    // 200 high, and 205 by 300 is doubled to 600, so small pictures are enlarged. A width of zero
    // or less gives no size, as there is no ratio to scale by.
    EXPECT_EQ(helpPictureSize(820, 400), (HelpPictureSize{410, 200}));
    EXPECT_EQ(helpPictureSize(205, 300), (HelpPictureSize{410, 600}));
    EXPECT_EQ(helpPictureSize(0, 400), std::nullopt);  // caption only
    EXPECT_EQ(helpPictureSize(-3, 400), std::nullopt);
}

TEST(HelpArticleMarkupTest, SectionsPointAtTheirHeadingsInTheRenderedText) {
    const char* source =
        "# Größe – sizes\n"
        "The Limits of 𝄞 music.\n"
        "![Queue](Help-queue-en)\n"
        "## **Limits**\n"
        "## Missing\n"
        "## Limits\n";
    const std::vector<HelpParagraph> paragraphs = parseHelpArticle(source);

    // The callback says whether a picture can be shown. If so, an object replacement character
    // (U+FFFC) takes a line of its own before the caption; if not, the caption stands alone. The
    // source ends with a newline, which makes one more empty paragraph and hence the second
    // newline at the end.
    const std::string withPicture =
        helpPlainText(paragraphs, [](const std::string& name) { return name == "Help-queue-en"; });
    EXPECT_EQ(withPicture, "Größe – sizes\nThe Limits of 𝄞 music.\n\xEF\xBF\xBC\nQueue\nLimits\nMissing\nLimits\n\n");
    EXPECT_EQ(helpPlainText(paragraphs, [](const std::string&) { return false; }),
              "Größe – sizes\nThe Limits of 𝄞 music.\nQueue\nLimits\nMissing\nLimits\n\n");

    // "Limits" in the running text comes first: the search finds it there (as the text view would),
    // then the next heading is searched after it. Locations count UTF-16 units: "𝄞" is two.
    const std::vector<HelpSection> sections = helpSections(source, withPicture);
    // "Größe – sizes" and its newline take 14 units and "The " four more, which gives 18. The
    // search for "Missing" goes on from 24 and finds it at 53, past the first real heading
    // "Limits" at 46. The last "Limits" then follows at 61.
    EXPECT_EQ(sections, (std::vector<HelpSection>{{"Limits", 18, 6}, {"Missing", 53, 7}, {"Limits", 61, 6}}));

    // A heading missing from the rendered text gives no entry.
    EXPECT_EQ(helpSections("## Gone\n## Here", "Here\n"), (std::vector<HelpSection>{{"Here", 0, 4}}));
    // A title is no section, even though its text can be found.
    EXPECT_TRUE(helpSections("# Only a title", "Only a title\n").empty());
}
