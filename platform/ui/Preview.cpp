#include "platform/ui/Preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "platform/TextHelpers.h"
#include "platform/ui/ThumbnailGenerator.h"
#include "platform/ui/Workspace.h"

namespace fs = std::filesystem;

namespace skerro {

namespace {

QString qt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The first bytes of a regular file; none for anything else.
std::optional<std::string> head(const fs::path& file, std::int64_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<std::string> result;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        std::string bytes(static_cast<std::size_t>(std::min<std::int64_t>(limit, status.st_size)), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
        result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

// Text when it holds no NUL byte and is UTF-8 (a character cut at the end of the head is allowed).
bool looksLikeText(const std::string& bytes) {
    if (bytes.find('\0') != std::string::npos) return false;
    if (isValidUTF8(bytes)) return true;
    for (std::size_t cut = 1; cut <= 3 && cut <= bytes.size(); ++cut)
        if (isValidUTF8(std::string_view(bytes).substr(0, bytes.size() - cut))) return true;
    return false;
}

}  // namespace

PreviewContent PreviewContent::of(const fs::path& file) {
    PreviewContent content;
    struct stat status {};
    const bool found = ::lstat(file.c_str(), &status) == 0;
    content.facts = sanitizedUTF8(file.filename().string());
    if (found) content.facts += "\n" + std::to_string(static_cast<long long>(status.st_size)) + " bytes";
    if (!found || !S_ISREG(status.st_mode)) return content;
    if (auto image = ThumbnailGenerator::thumbnail(file, QSize(imageSide, imageSide))) {
        content.kind = Kind::image;
        content.image = std::move(image);
        return content;
    }
    if (std::optional<std::string> bytes = head(file, headBytes); bytes && looksLikeText(*bytes)) {
        content.kind = Kind::text;
        content.text = sanitizedUTF8(*bytes);
    }
    return content;
}

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(objectNameForTests);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setFont(QFont("monospace"));
    facts_ = new QLabel(this);
    facts_->setTextFormat(Qt::PlainText);
    facts_->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture_, 1);
    layout->addWidget(text_, 1);
    layout->addWidget(facts_);
    resize(640, 480);
}

void PreviewWindow::showFile(const fs::path& file) {
    content_ = PreviewContent::of(file);
    setWindowTitle(qt(sanitizedUTF8(file.filename().string())));
    picture_->setVisible(content_.kind != PreviewContent::Kind::text);
    text_->setVisible(content_.kind == PreviewContent::Kind::text);
    switch (content_.kind) {
        case PreviewContent::Kind::image: picture_->setPixmap(QPixmap::fromImage(*content_.image)); break;
        case PreviewContent::Kind::text: text_->setPlainText(qt(content_.text)); break;
        case PreviewContent::Kind::facts: picture_->setPixmap(Workspace::icon(file).pixmap(128, 128)); break;
    }
    facts_->setText(qt(content_.facts));
    show();
    raise();
    activateWindow();
}

bool PreviewWindow::isPlainSpace(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_Space && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    if (isPlainSpace(event->key(), event->modifiers()) || event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (onClosed) {
        auto closed = onClosed;
        closed();
    }
}

}  // namespace skerro
