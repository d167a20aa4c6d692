/*
 * Records which file a path names and in what state, and finds the main executable inside an
 * application bundle. HexFileStamp::capture() makes a stamp from a single lstat, so two stamps can
 * be compared to tell a replaced or rewritten file. resolveHexEditorTarget() resolves the bundle,
 * reads the executable's name from its property list with the helpers above it, and then checks
 * the resulting path before returning it. Whatever goes wrong in those steps ends in the same
 * refusal.
 */
#include "hexeditor/HexFileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <optional>
#include <string>

#include "core/DuvaneError.h"
#include "core/PathRoutines.h"
#include "engine/FileSystemSupport.h"
#include "engine/OpenDescriptor.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// An information file is a few KiB; anything far larger is not one we read.
constexpr std::size_t infoFileLimit = 1 << 20;

// Gives nothing for a file that cannot be opened or read, is not regular or is too large; the
// caller treats these alike.
std::optional<std::string> readBounded(const fs::path& path) {
    OpenDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat status {};
    // Checked on the open descriptor rather than the path, so the file examined is the one read
    // below.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // One byte of room beyond the limit tells a file that is too large: exactly 1 MiB fills all
    // but that byte and passes, one byte more fills it and is refused.
    std::string text(infoFileLimit + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > infoFileLimit) return std::nullopt;
    text.resize(filled);
    return text;
}

// Works in one pass, so replaced text is not looked at again: "&amp;lt;" becomes "&lt;" and not
// "<".
std::string xmlUnescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out.push_back(text[i]);
            continue;
        }
        static constexpr std::pair<std::string_view, char> entities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool matched = false;
        for (const auto& [entity, character] : entities)
            if (text.substr(i, entity.size()) == entity) {
                out.push_back(character);
                // The loop's own increment takes the last character of the entity.
                i += entity.size() - 1;
                matched = true;
                break;
            }
        // An entity outside the table, such as a numeric one, is copied as it stands.
        if (!matched) out.push_back('&');
    }
    return out;
}

// The string value of `key` in an XML property list (the common form of Info.plist).
std::optional<std::string> plistString(std::string_view plist, std::string_view key) {
    // A plain text search for the first such key, not an XML parse: "<key>K</key>
    // <string>Tool</string>" gives "Tool" for K. A binary property list or a value of another type
    // gives nothing.
    const std::string keyElement = "<key>" + std::string(key) + "</key>";
    const std::size_t at = plist.find(keyElement);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t next = at + keyElement.size();
    while (next < plist.size() && std::isspace(static_cast<unsigned char>(plist[next]))) ++next;
    constexpr std::string_view open = "<string>";
    if (plist.substr(next, open.size()) != open) return std::nullopt;
    const std::size_t start = next + open.size();
    const std::size_t end = plist.find("</string>", start);
    if (end == std::string_view::npos) return std::nullopt;
    return xmlUnescaped(plist.substr(start, end - start));
}

}  // namespace

HexFileStamp HexFileStamp::capture(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw posixError(path);
    if (!S_ISREG(status.st_mode) || status.st_size < 0)
        throw DuvaneError::general(localized("Only regular local files can be opened in the hex editor."));
    // Replacing the file by a rename changes the inode, and rewriting it in place normally changes
    // the modification time even at the same size. A hard link added or removed also makes the
    // stamps differ.
    return HexFileStamp{
        .size = static_cast<std::int64_t>(status.st_size),
        .inode = static_cast<std::uint64_t>(status.st_ino),
        .device = static_cast<std::uint64_t>(status.st_dev),
        .changedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec),
        .changedNanos = static_cast<std::int64_t>(status.st_mtim.tv_nsec),
        .links = static_cast<std::int64_t>(status.st_nlink),
    };
}

fs::path resolveHexEditorTarget(const fs::path& bundle) {
    const auto refuse = [] {
        return DuvaneError::general(localized("No readable main executable was found in this application bundle."));
    };
    std::error_code error;
    // The bundle itself may be given through a link; the name is checked on the real directory.
    const fs::path resolved = fs::canonical(bundle, error).lexically_normal();
    if (error || !isApplicationBundleName(lastPathComponent(resolved))) throw refuse();
    const std::optional<std::string> plist = readBounded(resolved / "Contents" / "Info.plist");
    if (!plist) throw refuse();
    const std::optional<std::string> name = plistString(*plist, "CFBundleExecutable");
    if (!name || name->empty()) throw refuse();
    const fs::path executable = (resolved / "Contents" / "MacOS" / *name).lexically_normal();
    const fs::path real = fs::canonical(executable, error).lexically_normal();
    // `resolved` holds no links any more, so a difference here means a link lies further down, in
    // Contents, MacOS or the executable itself. A missing file sets `error`.
    if (error || real != executable) throw refuse();
    const std::string inside = resolved.native() + "/";
    // The name comes from the bundle and may hold ".." or be absolute; "../../../Other" in
    // /Apps/X.app normalizes to /Apps/Other and is refused. The slash at the end of `inside` keeps
    // /Apps/X.app2 from passing as part of /Apps/X.app.
    if (executable.native().compare(0, inside.size(), inside) != 0) throw refuse();
    try {
        // Called only for what it throws: a directory or other special file is refused here, and
        // the stamp is not kept.
        HexFileStamp::capture(executable);
    } catch (const std::exception&) {
        throw refuse();
    }
    return executable;
}

}  // namespace skerro
