/*
 * Carries file lists between ClipboardContents and the system clipboard as QMimeData. Writing
 * stores each type's bytes under its own name; reading collects those bytes and leaves their
 * meaning to ClipboardContents::read.
 */
#include "commands/ui/DesktopClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace skerro {

namespace {

QByteArray bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// An absent type gives nullopt, while a type that is present but holds no bytes gives an empty
// string, so the reader can tell the two apart.
std::optional<std::string> typeBytes(const QMimeData* data, const char* type) {
    const QString name = QString::fromLatin1(type);
    if (data == nullptr || !data->hasFormat(name)) return std::nullopt;
    const QByteArray value = data->data(name);
    return std::string(value.constData(), static_cast<std::size_t>(value.size()));
}

}  // namespace

QMimeData* DesktopClipboard::mimeData(const ClipboardContents& contents) {
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(ClipboardContents::uriListType), bytes(contents.uriList()));
    data->setData(QString::fromLatin1(ClipboardContents::gnomeCopiedFilesType), bytes(contents.gnomeCopiedFiles()));
    if (contents.token) data->setData(QString::fromLatin1(ClipboardContents::tokenType), bytes(*contents.token));
    return data;
}

ClipboardContents DesktopClipboard::contents(const QMimeData* data) {
    return ClipboardContents::read(typeBytes(data, ClipboardContents::uriListType),
                                   typeBytes(data, ClipboardContents::gnomeCopiedFilesType),
                                   typeBytes(data, ClipboardContents::tokenType));
}

void DesktopClipboard::write(const ClipboardContents& contents) {
    // QClipboard takes ownership of the data, so it is not deleted here; a caller that uses
    // mimeData() directly owns the object it gets.
    QApplication::clipboard()->setMimeData(mimeData(contents), QClipboard::Clipboard);
}

ClipboardContents DesktopClipboard::read() {
    return contents(QApplication::clipboard()->mimeData(QClipboard::Clipboard));
}

}  // namespace skerro
