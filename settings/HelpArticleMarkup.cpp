/*
 * Turns the text of a help article into paragraphs, and those into flat text with the positions of
 * its section headings. parseHelpArticle makes one paragraph from each trimmed line, and
 * helpPlainText joins the paragraphs again. helpSections takes the headings from the source, not
 * from the paragraphs, and looks them up in the flat text. That works only while parseHelpArticle
 * and helpSectionTitles trim lines and drop "**" in the same way.
 */
#include "settings/HelpArticleMarkup.h"

namespace skerro {

namespace {

// The length of the line ending at `at`, or 0: LF, VT, FF, CR, NEL, LINE and PARAGRAPH SEPARATOR.
std::size_t lineEndLength(std::string_view text, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    // Bytes of a multi-byte UTF-8 character are all 0x80 or above, so this cannot cut one in half.
    // CR LF counts as two endings and gives an extra empty line.
    if (c >= 0x0A && c <= 0x0D) return 1;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

// The views point into `text`, which must outlive them. Empty text gives one empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = lineEndLength(text, i)) {
            lines.push_back(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::string_view trimmedBlanksAndTabs(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

bool isPictureLine(std::string_view line) {
    return line.starts_with("![") && line.find("](", 2) != std::string_view::npos && line.ends_with(")");
}

// Needs a line that isPictureLine accepted. In "![Map](Help-a)" split is 5: the caption is the 3
// characters from 2, the name the 6 from 7, stopping before the closing bracket.
HelpParagraph pictureParagraph(std::string_view line) {
    const std::size_t split = line.find("](", 2);
    HelpParagraph paragraph;
    paragraph.kind = HelpParagraph::Kind::picture;
    paragraph.caption = std::string(line.substr(2, split - 2));
    const std::string_view name = line.substr(split + 2, line.size() - 1 - (split + 2));
    if (name.starts_with("Help-")) paragraph.pictureName = std::string(name);
    return paragraph;
}

// An odd number of marks leaves the text after the last one bold when its piece is odd-numbered.
std::vector<HelpTextRun> runsOf(std::string_view line, bool boldAllowed) {
    std::vector<HelpTextRun> runs;
    std::size_t start = 0;
    // Pieces are counted from 0, so in "a**b**c" only piece 1, "b", is bold. Empty pieces are
    // dropped but still counted, which keeps "**b**" bold at the start of a line.
    for (std::size_t piece = 0;; ++piece) {
        const std::size_t mark = line.find("**", start);
        const std::string_view text = line.substr(start, mark == std::string_view::npos ? mark : mark - start);
        if (!text.empty()) runs.push_back({std::string(text), boldAllowed && piece % 2 == 1});
        if (mark == std::string_view::npos) break;
        start = mark + 2;
    }
    return runs;
}

std::string withoutBoldMarks(std::string_view text) {
    std::string result;
    for (const HelpTextRun& run : runsOf(text, false)) result += run.text;
    return result;
}

// Expects valid UTF-8: "ü" has two bytes but one lead byte, so it counts 1, while a four-byte
// emoji counts 2.
std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (const char byte : utf8) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c & 0xC0) != 0x80) ++units;  // a lead byte starts a character
        if (c >= 0xF0) ++units;           // beyond the basic plane: a surrogate pair
    }
    return units;
}

}  // namespace

std::vector<HelpParagraph> parseHelpArticle(std::string_view text) {
    std::vector<HelpParagraph> paragraphs;
    for (std::string_view rawLine : splitLines(text)) {
        const std::string_view line = trimmedBlanksAndTabs(rawLine);
        if (isPictureLine(line)) {
            paragraphs.push_back(pictureParagraph(line));
            continue;
        }
        HelpParagraph paragraph;
        std::string_view content = line;
        // A "## " line cannot match here, as its second character is not a blank. A bare "# " has
        // lost its blank in trimming and stays body text.
        if (line.starts_with("# ")) {
            paragraph.kind = HelpParagraph::Kind::title;
            content.remove_prefix(2);
        } else if (line.starts_with("## ")) {
            paragraph.kind = HelpParagraph::Kind::section;
            content.remove_prefix(3);
        }
        paragraph.runs = runsOf(content, paragraph.kind == HelpParagraph::Kind::body);
        paragraphs.push_back(std::move(paragraph));
    }
    return paragraphs;
}

HelpTextStyle helpTextStyle(HelpParagraph::Kind kind) {
    using Weight = HelpTextStyle::Weight;
    switch (kind) {
        case HelpParagraph::Kind::title: return {25, Weight::bold, Weight::bold, 5, 16};
        case HelpParagraph::Kind::section: return {20, Weight::semibold, Weight::semibold, 5, 10};
        case HelpParagraph::Kind::picture: return {13, Weight::medium, Weight::medium, 0, 9};
        case HelpParagraph::Kind::body: break;
    }
    return {16, Weight::regular, Weight::semibold, 5, 7};
}

std::optional<HelpPictureSize> helpPictureSize(double imageWidth, double imageHeight) {
    constexpr double shownWidth = 410;
    // The negated test turns away NaN as well as zero and negative widths. An 820 by 600 image
    // gives 410 by 300.
    if (!(imageWidth > 0)) return std::nullopt;
    return HelpPictureSize{shownWidth, shownWidth * imageHeight / imageWidth};
}

std::vector<std::string> helpSectionTitles(std::string_view text) {
    std::vector<std::string> titles;
    for (std::string_view rawLine : splitLines(text)) {
        const std::string_view line = trimmedBlanksAndTabs(rawLine);
        if (line.starts_with("## ")) titles.push_back(withoutBoldMarks(line.substr(3)));
    }
    return titles;
}

std::string helpPlainText(const std::vector<HelpParagraph>& paragraphs,
                          const std::function<bool(const std::string& pictureName)>& pictureShown) {
    std::string text;
    for (const HelpParagraph& paragraph : paragraphs) {
        if (paragraph.kind == HelpParagraph::Kind::picture) {
            // The answer must match what the view displays, since each shown picture moves the
            // later section positions by two units.
            if (!paragraph.pictureName.empty() && pictureShown(paragraph.pictureName)) text += "\xEF\xBF\xBC\n";
            text += paragraph.caption;
        } else {
            for (const HelpTextRun& run : paragraph.runs) text += run.text;
        }
        text += '\n';
    }
    return text;
}

std::vector<HelpSection> helpSections(std::string_view sourceText, std::string_view plainText) {
    std::vector<HelpSection> sections;
    std::size_t searchStart = 0;
    for (std::string& title : helpSectionTitles(sourceText)) {
        const std::size_t found = plainText.find(title, searchStart);
        // searchStart stays where it was, so one missing heading does not hide those after it.
        if (found == std::string_view::npos) continue;
        searchStart = found + title.size();
        // find counts bytes: after "Grüße" and a line feed a heading is at byte 8 but at location
        // 6.
        const std::size_t location = utf16Length(plainText.substr(0, found));
        // Measured before the title is moved into the entry below.
        const std::size_t length = utf16Length(title);
        sections.push_back({std::move(title), location, length});
    }
    return sections;
}

}  // namespace skerro
