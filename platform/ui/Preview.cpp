/*
 * Turns a file into something to look at and shows it. PreviewContent::of() settles on an image,
 * text, media or the bare facts, reading through head() for documents, drawings and text; media is
 * only recognised there and is opened later by a MediaPreview inside the view. PreviewView either
 * loads through backgroundCall() in showFile() or takes finished content in display(), and both
 * end in showFacts(), which sets the widgets from content_. The counter request_ ties a result to
 * the latest request. PreviewWindow wraps one view and uses the direct way.
 */
#include "platform/ui/Preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <QBuffer>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "platform/BackgroundCall.h"
#include "platform/Regex.h"
#include "platform/TextHelpers.h"
#include "platform/ui/MediaPreview.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ThumbnailGenerator.h"
#include "platform/ui/Workspace.h"

namespace fs = std::filesystem;

namespace skerro {

namespace {

// The first bytes of a regular file; none for anything else or when `whole` is asked and the file
// is larger than the limit.
std::optional<std::string> head(const fs::path& file, std::int64_t limit, bool whole = false) {
    // O_NONBLOCK keeps a named pipe without a writer from blocking here, and O_NOFOLLOW refuses a
    // final symbolic link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<std::string> result;
    // With `whole` an oversized file gives nothing rather than a cut one, because a parser needs
    // the complete document.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && !(whole && status.st_size > limit)) {
        std::string bytes(static_cast<std::size_t>(std::min<std::int64_t>(limit, status.st_size)), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            // End of file and a read error both stop the loop. If the file shrank after fstat, the
            // string is cut below to what was really read.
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
    // A UTF-8 character has at most four bytes, so a cut one leaves one to three. A head ending in
    // E2 82, the start of a euro sign, passes once two bytes are dropped.
    for (std::size_t cut = 1; cut <= 3 && cut <= bytes.size(); ++cut)
        if (isValidUTF8(std::string_view(bytes).substr(0, bytes.size() - cut))) return true;
    return false;
}

QImage blankCanvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be filled before anything is drawn over it.
    image.fill(Qt::white);
    return image;
}

// Scales up as well as down until one side reaches imageSide: 200 x 100 becomes imageSide wide and
// half as high. An empty size stays empty, and a very thin one can round to an empty size, so
// callers check the result.
QSize fitted(QSizeF natural) {
    if (natural.isEmpty()) return {};
    return natural.scaled(PreviewContent::imageSide, PreviewContent::imageSide, Qt::KeepAspectRatio).toSize();
}

// The first page of a PDF, drawn within the image bounds.
std::optional<QImage> pdfPage(const fs::path& file) {
    const auto bytes = head(file, PreviewContent::documentBytes, true);
    if (!bytes) return std::nullopt;
    QByteArray data(bytes->data(), static_cast<qsizetype>(bytes->size()));
    // The document reads through the buffer and the buffer from the data, so they are declared in
    // this order and destroyed in reverse.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    // A damaged or password-protected file does not reach Ready and gives no picture.
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) return std::nullopt;
    const QSize size = fitted(document.pagePointSize(0));
    if (size.isEmpty()) return std::nullopt;
    QImage page = document.render(0, size);
    if (page.isNull()) return std::nullopt;
    return page;
}

// An SVG drawn within the image bounds. Entity declarations (the "billion laughs") and images that
// name anything but inline data (a file, even a named pipe) are not drawn at all.
std::optional<QImage> drawing(const fs::path& file) {
    const auto bytes = head(file, PreviewContent::drawingBytes, true);
    if (!bytes) return std::nullopt;
    static const Regex entities("<!ENTITY", Regex::Options{.caseInsensitive = true});
    // The match stops at an href whose value does not begin with a quote and "data:". So
    // <svg:image xlink:href="a.png"> matches and the drawing is refused, while
    // href="data:image/png;..." does not match.
    static const Regex outsideImages(R"(<(?:[\w.-]+:)?image\b[^>]*?href\s*=\s*(?!["']\s*data:))",
                                     Regex::Options{.caseInsensitive = true});
    if (entities.matches(*bytes) || outsideImages.matches(*bytes)) return std::nullopt;
    QSvgRenderer renderer(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
    if (!renderer.isValid()) return std::nullopt;
    const QSize size = fitted(renderer.defaultSize());
    if (size.isEmpty()) return std::nullopt;
    QImage image = blankCanvas(size);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

}  // namespace

PreviewContent PreviewContent::of(const fs::path& file) {
    PreviewContent content;
    struct stat status {};
    // lstat looks at the link itself, so a symbolic link is not a regular file here and returns
    // with its facts only.
    const bool found = ::lstat(file.c_str(), &status) == 0;
    content.facts = sanitizedUTF8(file.filename().string());
    if (found) content.facts += "\n" + std::to_string(static_cast<long long>(status.st_size)) + " bytes";
    if (!found || !S_ISREG(status.st_mode)) return content;
    // Decided by name before any reading, so a media file is not loaded into memory here.
    if (MediaPreview::kindOf(file) != MediaPreview::Kind::none) {
        content.kind = Kind::media;
        return content;
    }
    const std::string name = file.filename().string();
    const auto extension = [&](const char* suffix) {
        const std::string lowered = QString::fromStdString(name).toLower().toStdString();
        // Something must stand before the suffix: "A.PDF" matches ".pdf", but a file named just
        // ".pdf" does not.
        return lowered.size() > std::strlen(suffix) && lowered.ends_with(suffix);
    };
    std::optional<QImage> picture;
    if (extension(".pdf"))
        picture = pdfPage(file);
    else if (extension(".svg") || extension(".svgz"))
        picture = drawing(file);
    else
        picture = ThumbnailGenerator::thumbnail(file, QSize(imageSide, imageSide));
    if (picture) {
        content.kind = Kind::image;
        content.image = std::move(picture);
        return content;
    }
    // A PDF or SVG that could not be drawn keeps its facts instead of being shown as source text.
    if (extension(".pdf") || extension(".svg")) return content;
    // A long text file is shown by its first headBytes only, since `whole` is not asked for.
    if (std::optional<std::string> bytes = head(file, headBytes); bytes && looksLikeText(*bytes)) {
        content.kind = Kind::text;
        content.text = sanitizedUTF8(*bytes);
    }
    return content;
}

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setMinimumSize(1, 1);
    // The picture's size hint is ignored so that a large pixmap cannot push the window wider.
    picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setFont(QFont("monospace"));
    text_->hide();
    facts_ = new QLabel(this);
    facts_->setTextFormat(Qt::PlainText);
    facts_->setAlignment(Qt::AlignCenter);
    facts_->setWordWrap(true);
    notice_ = new QLabel(this);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->hide();
    layout->addWidget(picture_, 1);
    layout->addWidget(text_, 1);
    layout->addWidget(facts_);
    layout->addWidget(notice_);
}

void PreviewView::showFile(const fs::path& file) {
    file_ = file;
    loading_ = true;
    ++loadCount_;
    const std::uint64_t request = ++request_;
    // The view may be destroyed before the result arrives; the QPointer is then null and the
    // result is dropped.
    QPointer<PreviewView> weak(this);
    backgroundCall(
        QualityOfService::userInitiated, [file] { return PreviewContent::of(file); }, {},
        [weak, file, request](CallResult<PreviewContent> content) {
            // If file A is request 1 and file B becomes request 2 before A is done, A's result
            // finds request_ at 2 and is discarded. loading_ stays true until B's result arrives.
            if (!weak || weak->request_ != request) return;
            weak->loading_ = false;
            weak->display(file, std::move(content.value()));
            emit weak->loaded();
        });
}

void PreviewView::display(const fs::path& file, PreviewContent content) {
    file_ = file;
    content_ = std::move(content);
    dropMedia();
    if (content_.kind == PreviewContent::Kind::media) {
        media_ = new MediaPreview(this);
        // Index 2 puts the player after the picture and the text and before the facts. The cast is
        // needed because QLayout has no insertWidget().
        static_cast<QVBoxLayout*>(layout())->insertWidget(2, media_, 1);
        if (media_->open(file, startsPlayback_)) {
            // A failure after open() has succeeded arrives here and ends like an immediate one:
            // the file's icon, its facts and the reason as a notice.
            connect(media_, &MediaPreview::failed, this, [this](const QString& reason) {
                content_.kind = PreviewContent::Kind::facts;
                content_.notice = reason.toStdString();
                dropMedia();
                showFacts();
            });
        } else {
            content_.kind = PreviewContent::Kind::facts;
            content_.notice = media_->failure().toStdString();
            dropMedia();
        }
    }
    showFacts();
}

void PreviewView::dropMedia() {
    if (!media_) return;
    // Disconnected first, so that a late failed() cannot change the content shown next.
    media_->disconnect(this);
    // Hiding a visible player pauses it at once through its hideEvent(), while the deletion waits
    // for the event loop.
    media_->hide();
    // It may be the sender of the signal being handled.
    media_->deleteLater();
    media_ = nullptr;
}

void PreviewView::showFacts() {
    picture_->setVisible(content_.kind == PreviewContent::Kind::image || content_.kind == PreviewContent::Kind::facts);
    text_->setVisible(content_.kind == PreviewContent::Kind::text);
    notice_->setText(qt(content_.notice));
    notice_->setVisible(!content_.notice.empty());
    switch (content_.kind) {
        case PreviewContent::Kind::image: {
            QPixmap pixmap = QPixmap::fromImage(*content_.image);
            // The bound is the smaller of label and pixmap, so a picture is not enlarged: 1000 x
            // 500 in a 400 x 300 label becomes 400 x 200. Before the label has a size, the pixmap
            // is set unscaled.
            const QSize room = picture_->size().boundedTo(pixmap.size());
            picture_->setPixmap(room.isEmpty() ? pixmap
                                               : pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            break;
        }
        case PreviewContent::Kind::text: text_->setPlainText(qt(content_.text)); break;
        case PreviewContent::Kind::media: picture_->clear(); break;
        case PreviewContent::Kind::facts:
            picture_->setPixmap(file_ ? Workspace::icon(*file_).pixmap(128, 128) : QPixmap());
            break;
    }
    facts_->setText(qt(content_.facts));
}

void PreviewView::setShowsFacts(bool shows) { facts_->setVisible(shows); }

void PreviewView::clear() {
    // Makes a load still under way stale, so its result cannot fill the cleared view.
    ++request_;
    loading_ = false;
    file_.reset();
    content_ = PreviewContent();
    dropMedia();
    notice_->clear();
    notice_->hide();
    picture_->clear();
    text_->clear();
    text_->hide();
    // The empty picture stays visible to hold the stretching space in the layout.
    picture_->setVisible(true);
    facts_->clear();
}

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(objectNameForTests);
    // Closing only hides the window, so showFile() can bring the same one back.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    view_ = new PreviewView(this);
    layout->addWidget(view_);
    resize(640, 480);
}

// Goes through display(), so the view's loaded() is not emitted and the content is complete on
// return.
void PreviewWindow::showFile(const fs::path& file) {
    // The inspector's files are its own extracted copies, bounded already: read them at once.
    view_->display(file, PreviewContent::of(file));
    setWindowTitle(qt(sanitizedUTF8(file.filename().string())));
    show();
    raise();
    activateWindow();
}

const PreviewContent& PreviewWindow::content() const { return view_->content(); }

// Shift is not tested, so Shift+Space counts as plain too.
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
        // The callback runs from a copy, so it may replace or clear onClosed while it is running.
        auto closed = onClosed;
        closed();
    }
}

}  // namespace skerro
