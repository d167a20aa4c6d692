/*
 * Sets up an empty preview above an empty label, then fills both on the first showItem() from the
 * file's name, its stat data and the shared previewer.
 */
#include "viewers/ui/ViewerPreviewCard.h"

#include <sys/stat.h>

#include <QLabel>
#include <QMimeDatabase>
#include <QVBoxLayout>

#include "platform/Clock.h"
#include "platform/TextHelpers.h"
#include "platform/ui/Preview.h"
#include "settings/Formatters.h"
#include "settings/ui/Controls.h"

namespace skerro {

ViewerPreviewCard::ViewerPreviewCard(std::filesystem::path url, QWidget* parent)
    : QWidget(parent), url_(std::move(url)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    preview_ = new PreviewView(this);
    // The label below lists the facts, so the previewer must not repeat them.
    preview_->setShowsFacts(false);
    layout->addWidget(preview_, 1);
    facts_ = new QLabel(this);
    facts_->setTextFormat(Qt::PlainText);
    facts_->setAlignment(Qt::AlignCenter);
    facts_->setFont(systemFont(13));
    facts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(facts_);
}

void ViewerPreviewCard::showItem() {
    if (hasItem_) return;
    // Set before any reading, so a file that fails is not tried again by a later call.
    hasItem_ = true;
    QStringList lines;
    lines << QString::fromStdString(sanitizedUTF8(url_.filename().native()));
    struct stat status {};
    // If stat fails, the label shows just the name, and the previewer is still given the path.
    if (::stat(url_.c_str(), &status) == 0) {
        lines << QString::fromStdString(formatSize(static_cast<std::int64_t>(status.st_size)));
        static const QMimeDatabase database;
        // By name only: the content is not read for a fact card.
        lines << database
                     .mimeTypeForFile(QString::fromStdString(sanitizedUTF8(url_.filename().native())),
                                      QMimeDatabase::MatchExtension)
                     .comment();
        // Joins whole seconds and nanoseconds: 10 s and 500,000,000 ns give 10.5.
        const double seconds = static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec / 1e9;
        lines << QString::fromStdString(listDateFormatter().string(dateFromSecondsSince1970(seconds)));
    }
    facts_->setText(lines.join(QLatin1Char('\n')));
    preview_->showFile(url_);
}

}  // namespace skerro
