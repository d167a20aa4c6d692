/*
 * Reads a regular file whole between two captures of its identity, turns its bytes into UTF-16
 * text with flags that say whether a save could reproduce them, and turns an edited buffer back
 * into bytes. Decoding needs only the bytes, so it can run apart from the reading. For a save,
 * encodeLines() feeds an Encoder each line's characters and the break before the next line, then
 * finishes it. The Encoder collects UTF-16 in pending_ and passes encoded pieces to the sink in
 * order, so a failure to encode can come after earlier pieces have been delivered.
 */
#include "viewers/EditorDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/DuvaneError.h"
#include "platform/Localizer.h"
#include "platform/Translatable.h"

namespace skerro {

namespace {

const char* const changedMessage = translatable("The file changed externally. Reopen it before editing.");

}  // namespace

EditorDocument EditorDocument::read(const std::filesystem::path& path) {
    // This identity is the reference: the opened descriptor's inode and the capture taken after
    // reading are both compared with it.
    const std::optional<SafeFileIdentity> first = SafeFileIdentity::capture(path);
    if (!first || !first->isRegularFile())
        throw DuvaneError::general(localized("Only regular local files can be opened in the editor."));

    // O_NOFOLLOW and O_NONBLOCK: whatever took the name since the capture must not be a link we follow
    // or a pipe that blocks; the second capture then tells that the file changed.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) throw std::system_error(errno, std::generic_category(), path.string());
    EditorDocument document;
    struct stat status {};
    // fstat describes the file that was opened, not the name, so a file swapped in after the
    // capture is caught before a byte is read.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_ino) != first->inode) {
        ::close(descriptor);
        throw DuvaneError::general(localized(changedMessage));
    }
    // One byte above sizeLimit is enough to show that a file is too large without reading it
    // whole: a 40 MiB file yields 33554433 bytes and no error here.
    document.bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(status.st_size, sizeLimit + 1)));
    std::size_t done = 0;
    while (done < document.bytes.size()) {
        const ssize_t got = ::read(descriptor, document.bytes.data() + done, document.bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Saved first, because close() may overwrite errno.
            const int error = errno;
            ::close(descriptor);
            throw std::system_error(error, std::generic_category(), path.string());
        }
        // The file ended before the size fstat gave; the resize below drops the unread zero bytes.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    document.bytes.resize(done);

    const std::optional<SafeFileIdentity> second = SafeFileIdentity::capture(path);
    if (!second || !(*second == *first)) throw DuvaneError::general(localized(changedMessage));
    document.identity = *first;
    return document;
}

EditorDocument::Text EditorDocument::decode(std::string_view bytes) {
    Text result;
    result.form = detectTextForm(bytes);
    result.looksBinary = looksBinary(bytes);
    std::optional<std::u16string> strict = decodeText(bytes, result.form.encoding);
    result.damagedBytes = !strict;
    // The fallback reads the bytes as UTF-8 whatever encoding was detected, while form keeps the
    // detected one.
    result.text = strict ? std::move(*strict) : decodeUTF8Lenient(bytes);
    result.form.lineEnd = firstLineEnd(result.text);
    result.unkeptCharacters = result.text.find_first_of(u"\u2029\uFDD0\uFDD1") != std::u16string::npos;
    return result;
}

std::string EditorDocument::Text::readOnlyReason() const {
    // Damaged bytes are reported first when both flags are set; looksBinary alone gives no reason.
    if (damagedBytes)
        return localized("The file holds bytes that are not valid in its encoding; saving would change them.");
    if (unkeptCharacters)
        return localized(
            "The file holds characters the editor cannot keep (U+2029, U+FDD0 or U+FDD1); saving would change them.");
    return {};
}

namespace {

// About a mebibyte of text per piece: small beside the text, large enough that each piece's
// converter costs nothing.
constexpr std::size_t pieceLength = std::size_t(1) << 19;

std::u16string_view unitsOf(LineEnd end) {
    switch (end) {
        case LineEnd::lf: return u"\n";
        case LineEnd::crlf: return u"\r\n";
        case LineEnd::cr: return u"\r";
        case LineEnd::none: break;
    }
    return {};
}

}  // namespace

EditorDocument::Encoder::Encoder(const TextForm& form, Sink sink)
    : form_(form), sink_(std::move(sink)), aboveEnd_(form_.lineEnd) {
    // Two spare units hold a CR LF that arrives just below the limit: 524287 pending units plus 2
    // make 524289.
    pending_.reserve(pieceLength + 2);
}

void EditorDocument::Encoder::characters(std::u16string_view text) {
    while (!text.empty()) {
        // A flush leaves at most one unit behind, so there is room on every turn and the loop
        // advances. With nothing pending, 1000000 units give one piece of 524288 and leave 475712
        // waiting.
        const std::size_t room = pieceLength > pending_.size() ? pieceLength - pending_.size() : 0;
        const std::size_t taken = std::min(room, text.size());
        pending_.append(text.substr(0, taken));
        text.remove_prefix(taken);
        if (pending_.size() >= pieceLength) flush(false);
    }
}

void EditorDocument::Encoder::lineBreak(LineEnd end) {
    // A known end is remembered for later breaks without one: after a CR LF line, a break of none
    // also writes CR LF. The view refers to a literal, so it stays valid.
    if (end != LineEnd::none) aboveEnd_ = unitsOf(end);
    pending_.append(aboveEnd_);
    if (pending_.size() >= pieceLength) flush(false);
}

void EditorDocument::Encoder::finish() { flush(true); }

void EditorDocument::Encoder::flush(bool all) {
    // A surrogate pair is encoded whole: its first half waits for the next piece.
    std::size_t length = pending_.size();
    if (!all && length > 0 && pending_[length - 1] >= 0xD800 && pending_[length - 1] < 0xDC00) --length;
    // An empty text still writes its byte order mark at finish(); without a mark the sink is not
    // called at all.
    if (length == 0 && !(all && form_.byteOrderMark)) return;
    std::optional<std::string> bytes = encodeText(std::u16string_view(pending_).substr(0, length), form_);
    if (!bytes)
        throw DuvaneError::general(
            localized("The text contains characters that cannot be saved in the file's encoding."));
    form_.byteOrderMark = false;  // only the first piece carries it
    pending_.erase(0, length);
    sink_(*bytes);
}

void EditorDocument::encodeLines(const EditorTextBuffer& buffer, const TextForm& form, const Encoder::Sink& sink) {
    Encoder encoder(form, sink);
    for (std::size_t line = 0; line < buffer.lineCount(); ++line) {
        // The break written before a line is the end of the line above it, so the last line gets
        // none.
        if (line > 0) encoder.lineBreak(buffer.lineEnd(line - 1));
        const std::size_t start = buffer.lineStart(line);
        // The gap may fall inside a surrogate pair; its halves meet again in pending_.
        const auto [before, after] = buffer.views(start, start + buffer.lineLength(line));
        encoder.characters(before);
        encoder.characters(after);
    }
    encoder.finish();
}

}  // namespace skerro
