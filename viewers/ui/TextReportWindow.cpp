/*
 * Builds a window once from three strings, cleaning each to valid UTF-8 before Qt sees it, and
 * hands the finished widget tree to the base class.
 */
#include "viewers/ui/TextReportWindow.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "platform/TextHelpers.h"

namespace skerro {

TextReportWindow::TextReportWindow(const std::string& title, const std::string& heading, const std::string& text)
    : ToolWindowController(QString::fromStdString(sanitizedUTF8(title)), QSize(720, 520)) {
    // Has no parent yet; installRootView() receives it at the end, once heading and text are in
    // its layout.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);

    heading_ = new QLabel(QString::fromStdString(sanitizedUTF8(heading)));
    // Keeps a heading with angle brackets literal.
    heading_->setTextFormat(Qt::PlainText);
    QFont headingFont = heading_->font();
    headingFont.setPointSize(13);
    headingFont.setWeight(QFont::DemiBold);
    heading_->setFont(headingFont);
    heading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(heading_);

    text_ = new QPlainTextEdit;
    text_->setReadOnly(true);
    // Must follow setReadOnly(), which sets interaction flags of its own and would overwrite
    // these.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The text wraps at the window's width, in a bezel.
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setFrameShape(QFrame::StyledPanel);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    text_->setFont(mono);
    text_->document()->setDocumentMargin(6);
    text_->setPlainText(QString::fromStdString(sanitizedUTF8(text)));
    // The stretch gives extra height to the text, not the heading.
    layout->addWidget(text_, 1);

    installRootView(content);
}

}  // namespace skerro
