/*
 * Fills a column with a name, a preview or a large icon, and fact lines, all taken from the state
 * PreviewPaneState::decide returns for an item. Each show call passes in the path kept from the
 * call before and stores the one that comes back, so a repeat can be told from a new file. The
 * widgets must exist before applyTheme runs, because it writes into the palettes of both text
 * labels.
 */
#include "panels/ui/PreviewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "panels/PreviewPaneState.h"
#include "platform/ui/Preview.h"
#include "settings/ui/Controls.h"
#include "settings/ui/IconCache.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

void setLabelTextColor(QLabel* label, const QColor& color) {
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
}

}  // namespace

PreviewController::PreviewController(QWidget* parent) : QWidget(parent) {
    setMinimumWidth(220);
    titleLabel_ = new QLabel(this);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setFont(systemFont(13, QFont::DemiBold));
    // Ignored drops the text's width from the layout's sums, so a long name can't widen the
    // column.
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    preview_ = new PreviewView(this);
    preview_->setShowsFacts(false);  // the pane's own lines say it
    preview_->setStartsPlayback(true);
    applicationIcon_ = new QLabel(this);
    applicationIcon_->setAlignment(Qt::AlignCenter);
    applicationIcon_->hide();
    info_ = new QLabel(this);
    info_->setTextFormat(Qt::PlainText);
    info_->setFont(systemFont(11));
    info_->setWordWrap(true);
    info_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(titleLabel_);
    // show() leaves only one of the preview and the icon visible, and a layout skips hidden
    // widgets, so the visible one takes the spare height.
    layout->addWidget(preview_, 1);
    layout->addWidget(applicationIcon_, 1);
    layout->addWidget(info_);
    applyTheme();
}

void PreviewController::show(const std::optional<FileItem>& item, bool isLocal) {
    const PreviewPaneState state = PreviewPaneState::decide(item, isLocal, currentURL_);
    titleLabel_->setText(QString::fromStdString(state.title));
    info_->setText(QString::fromStdString(state.info));
    const bool icon = state.content == PreviewPaneState::Content::applicationIcon;
    applicationIcon_->setVisible(icon);
    preview_->setVisible(!icon);
    if (icon)
        applicationIcon_->setPixmap(IconCache::shared().icon(*item, true).pixmap(96, 96));
    else
        applicationIcon_->clear();
    // A preview state without reload matches neither branch, and the view keeps what it already
    // holds. A state that asks for a reload must carry a currentURL, as it is dereferenced here.
    if (state.content != PreviewPaneState::Content::preview) {
        preview_->clear();
    } else if (state.reload) {
        preview_->showFile(*state.currentURL);
    }
    currentURL_ = state.currentURL;
}

void PreviewController::applyTheme() {
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    QPalette colors = palette();
    colors.setColor(QPalette::Window, chrome.raised);
    setPalette(colors);
    setAutoFillBackground(true);
    setLabelTextColor(titleLabel_, chrome.text);
    setLabelTextColor(info_, chrome.secondary);
}

}  // namespace skerro
