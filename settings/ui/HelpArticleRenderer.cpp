/*
 * Turns help markup into a QTextDocument: parseHelpArticle splits the text into paragraphs,
 * helpTextStyle gives each kind its sizes and weights, and one cursor appends the blocks in order.
 * Pictures are stored in the document itself as resources, and the inserted image formats refer to
 * them by name. The colour is written into the character formats, so a theme change can go through
 * recolorHelpArticle without rendering again.
 */
#include "settings/ui/HelpArticleRenderer.h"

#include <QFont>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include "settings/HelpArticleMarkup.h"
#include "settings/ui/Controls.h"

namespace skerro {

namespace {

QFont::Weight qtWeight(HelpTextStyle::Weight weight) {
    switch (weight) {
        case HelpTextStyle::Weight::regular: return QFont::Normal;
        case HelpTextStyle::Weight::medium: return QFont::Medium;
        case HelpTextStyle::Weight::semibold: return QFont::DemiBold;
        // Bold leaves the switch so that the function returns a weight on every path, also for a
        // value outside the enum.
        case HelpTextStyle::Weight::bold: break;
    }
    return QFont::Bold;
}

QTextCharFormat characterFormat(double pointSize, HelpTextStyle::Weight weight, const QColor& color) {
    // Sized like every other window text: in proportion to the desktop's font.
    QFont font = systemFont(pointSize, qtWeight(weight));
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    return format;
}

QTextBlockFormat blockFormat(const HelpTextStyle& style) {
    QTextBlockFormat format;
    // LineDistanceHeight adds the spacing to the natural line height; with none given, the block
    // keeps Qt's single line height.
    if (style.lineSpacing > 0) format.setLineHeight(style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    format.setBottomMargin(style.paragraphSpacing);
    return format;
}

}  // namespace

QImage helpPicture(const std::string& name) {
    return QImage(QStringLiteral(":/help/") + QString::fromStdString(name) + QStringLiteral(".png"));
}

std::unique_ptr<QTextDocument> renderHelpArticle(std::string_view text, const QColor& textColor) {
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    bool firstBlock = true;
    // The document starts with one empty block: the first paragraph takes it over, every later one
    // starts a block of its own.
    auto startBlock = [&](const QTextBlockFormat& block, const QTextCharFormat& characters) {
        if (firstBlock) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(characters);
            firstBlock = false;
        } else {
            cursor.insertBlock(block, characters);
        }
    };

    for (const HelpParagraph& paragraph : parseHelpArticle(text)) {
        const HelpTextStyle style = helpTextStyle(paragraph.kind);
        const QTextBlockFormat block = blockFormat(style);
        const QTextCharFormat base = characterFormat(style.fontSize, style.weight, textColor);
        if (paragraph.kind == HelpParagraph::Kind::picture) {
            if (!paragraph.pictureName.empty()) {
                const QImage image = helpPicture(paragraph.pictureName);
                // Without a size there is no picture block and no resource, and the paragraph goes
                // on to its caption.
                if (const auto size = helpPictureSize(image.isNull() ? 0 : image.width(), image.height())) {
                    const QUrl url(QStringLiteral("help-picture:") + QString::fromStdString(paragraph.pictureName));
                    // The resource is stored under the same URL that the image format names below,
                    // which is how the document finds the image when it draws the text.
                    document->addResource(QTextDocument::ImageResource, url, image);
                    QTextImageFormat picture;
                    picture.setName(url.toString());
                    picture.setWidth(size->width);
                    picture.setHeight(size->height);
                    startBlock(block, base);
                    cursor.insertImage(picture);
                }
            }
            // This runs with or without a picture: a picture that was found makes two blocks,
            // image and caption, a missing one makes one.
            startBlock(block, base);
            cursor.insertText(QString::fromStdString(paragraph.caption), base);
            continue;
        }
        startBlock(block, base);
        const QTextCharFormat bold = characterFormat(style.fontSize, style.boldWeight, textColor);
        for (const HelpTextRun& run : paragraph.runs)
            cursor.insertText(QString::fromStdString(run.text), run.bold ? bold : base);
    }
    return document;
}

void recolorHelpArticle(QTextDocument& document, const QColor& color) {
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(color);
    // Merging touches the foreground alone; setting the format instead would also replace the
    // fonts, and with them the sizes and bold runs.
    cursor.mergeCharFormat(format);
}

}  // namespace skerro
