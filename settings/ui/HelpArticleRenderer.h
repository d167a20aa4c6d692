#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <QColor>
#include <QImage>

class QTextDocument;

namespace skerro {

// The picture of a help article from the application's resources (":/help/<name>.png"); a null image
// when the resources hold none of that name.
QImage helpPicture(const std::string& name);

// The styled text of one help article (see HelpArticleMarkup.h): one block per paragraph, set in the
// system font at the paragraph kind's size and weight, every character in `textColor`. A picture the
// resources hold stands in a block of its own, 410 points wide, above its caption; a missing one leaves
// the caption alone. Block positions match helpPlainText, so helpSections' ranges point into it.
std::unique_ptr<QTextDocument> renderHelpArticle(std::string_view text, const QColor& textColor);

// Sets every character of the document in `color`, after a theme change.
void recolorHelpArticle(QTextDocument& document, const QColor& color);

}  // namespace skerro
