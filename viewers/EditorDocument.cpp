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
    const std::optional<SafeFileIdentity> first = SafeFileIdentity::capture(path);
    if (!first || !first->isRegularFile())
        throw DuvaneError::general(localized("Only regular local files can be opened in the editor."));

    // O_NOFOLLOW and O_NONBLOCK: whatever took the name since the capture must not be a link we follow
    // or a pipe that blocks; the second capture then tells that the file changed.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) throw std::system_error(errno, std::generic_category(), path.string());
    EditorDocument document;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_ino) != first->inode) {
        ::close(descriptor);
        throw DuvaneError::general(localized(changedMessage));
    }
    document.bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(status.st_size, sizeLimit + 1)));
    std::size_t done = 0;
    while (done < document.bytes.size()) {
        const ssize_t got = ::read(descriptor, document.bytes.data() + done, document.bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(descriptor);
            throw std::system_error(error, std::generic_category(), path.string());
        }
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
    result.text = strict ? std::move(*strict) : decodeUTF8Lenient(bytes);
    result.form.lineEnd = firstLineEnd(result.text);
    return result;
}

std::string EditorDocument::encodeForSaving(std::u16string_view editorText, const TextForm& form) {
    std::u16string text;
    text.reserve(editorText.size());
    for (const char16_t character : editorText) {
        if (character == u'\u2029')
            text += form.lineEnd;
        else
            text += character;
    }
    std::optional<std::string> bytes = encodeText(text, form);
    if (!bytes)
        throw DuvaneError::general(
            localized("The text contains characters that cannot be saved in the file's encoding."));
    return std::move(*bytes);
}

}  // namespace skerro
