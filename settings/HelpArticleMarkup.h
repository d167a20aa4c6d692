#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skerro {

// The line-based markup of help articles, parsed into paragraphs that the help window styles:
//   "# Title"             the article's heading (its first line)
//   "## Section"          a section heading, also an entry of the "In this article" list
//   "![Caption](Help-x)"  a picture with its caption, on a line of its own
//   anything else         running text, "**" around bold parts; an empty line is an empty paragraph.
// Blanks and tabs at either end of a line carry no meaning.

struct HelpTextRun {
    std::string text;
    bool bold = false;

    bool operator==(const HelpTextRun&) const = default;
};

struct HelpParagraph {
    enum class Kind { title, section, picture, body };
    Kind kind = Kind::body;
    // Title, section and body: the text in order, never an empty run. Bold only in body text; the
    // "**" marks of headings simply disappear.
    std::vector<HelpTextRun> runs;
    // Picture: the caption always shows; the image only when `pictureName` is set (a name beginning with
    // "Help-") and the resources hold it.
    std::string caption;
    std::string pictureName;
};

// How a kind of paragraph is set, in points; the colour is always the theme's text colour.
struct HelpTextStyle {
    enum class Weight { regular, medium, semibold, bold };
    double fontSize = 16;
    Weight weight = Weight::regular;
    Weight boldWeight = Weight::semibold;  // of the bold runs
    double lineSpacing = 0;
    double paragraphSpacing = 0;

    bool operator==(const HelpTextStyle&) const = default;
};
HelpTextStyle helpTextStyle(HelpParagraph::Kind kind);

// Pictures are shown 410 points wide, keeping their proportions; nothing for an image without width.
struct HelpPictureSize {
    double width = 0;
    double height = 0;

    bool operator==(const HelpPictureSize&) const = default;
};
std::optional<HelpPictureSize> helpPictureSize(double imageWidth, double imageHeight);

// Every character of the newline set ends a line, so a text of n line endings gives n + 1 paragraphs.
std::vector<HelpParagraph> parseHelpArticle(std::string_view text);

// The article's section headings as they render (without "**"), in order.
std::vector<std::string> helpSectionTitles(std::string_view text);

// The plain text of a rendered article: each paragraph's text and a line feed; a picture that is shown
// adds its attachment character (U+FFFC) and a line feed before its caption.
std::string helpPlainText(const std::vector<HelpParagraph>& paragraphs,
                          const std::function<bool(const std::string& pictureName)>& pictureShown);

// An entry of the "In this article" list and where its heading stands in the rendered text, in UTF-16
// code units as the text view counts them.
struct HelpSection {
    std::string title;
    std::size_t location = 0;
    std::size_t length = 0;

    bool operator==(const HelpSection&) const = default;
};

// Each section heading of the source found in the plain text, searching on after the previous one;
// a heading not found gives no entry.
std::vector<HelpSection> helpSections(std::string_view sourceText, std::string_view plainText);

}  // namespace skerro
