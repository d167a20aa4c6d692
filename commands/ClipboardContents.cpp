/*
 * Converts a list of local files to and from two clipboard text forms: a list of file URIs, and a
 * list headed by a line saying cut or copy. Writing percent-encodes each path byte by byte;
 * reading splits the text into lines, decodes each URI and drops those that don't name a local
 * absolute path. The reader takes the operation from the second form only, but prefers the files
 * of the first.
 */
#include "commands/ClipboardContents.h"

#include <cctype>

#include "platform/Uuid.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

bool isUnreserved(unsigned char byte) {
    return std::isalnum(byte) != 0 || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// The prefix must be given in lower case, since only the text is folded.
bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t index = 0; index < prefix.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(text[index])) != prefix[index]) return false;
    return true;
}

// The lines of a text, split at LF with a CR before it dropped; blank lines left out.
std::vector<std::string_view> lines(std::string_view text) {
    // The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> result;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) result.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

std::vector<fs::path> localFiles(const std::vector<std::string_view>& uris) {
    std::vector<fs::path> files;
    for (std::string_view uri : uris) {
        if (uri.starts_with('#')) continue;  // a comment of the uri-list
        if (std::optional<fs::path> path = pathFromFileURI(uri)) files.push_back(std::move(*path));
    }
    return files;
}

}  // namespace

std::string fileURI(const fs::path& path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Bytes are read as unsigned so that the shift below gives an index from 0 to 15 even above
    // 0x7F; a space (0x20) becomes %20.
    for (unsigned char byte : path.native()) {
        if (isUnreserved(byte)) {
            uri += static_cast<char>(byte);
        } else {
            uri += '%';
            uri += digits[byte >> 4];
            uri += digits[byte & 0x0F];
        }
    }
    return uri;
}

std::optional<fs::path> pathFromFileURI(std::string_view uri) {
    if (!startsWithCaseless(uri, "file:")) return std::nullopt;
    uri.remove_prefix(5);
    if (uri.starts_with("//")) {
        uri.remove_prefix(2);
        const std::size_t slash = uri.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = uri.substr(0, slash);
        // An empty host or localhost means this machine. The length check is needed because the
        // prefix test alone would also accept a longer name that begins with localhost.
        if (!host.empty() && !(host.size() == 9 && startsWithCaseless(host, "localhost"))) return std::nullopt;
        uri.remove_prefix(slash);
    }
    if (!uri.starts_with('/')) return std::nullopt;

    std::string bytes;
    bytes.reserve(uri.size());
    for (std::size_t index = 0; index < uri.size(); ++index) {
        if (uri[index] != '%') {
            bytes += uri[index];
            continue;
        }
        // Both hex digits must lie inside the text: "%41" at the very end passes, "%4" rejects the
        // whole URI.
        if (index + 2 >= uri.size()) return std::nullopt;
        const int high = hexValue(uri[index + 1]);
        const int low = hexValue(uri[index + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        index += 2;
    }
    // A decoded %00 would end the path early in system calls that take C strings.
    if (bytes.find('\0') != std::string::npos) return std::nullopt;

    // Normalizing is purely textual: "/a/../b/" becomes "/b/", then loses its trailing slash
    // below, while the root "/" stays. Symbolic links are not resolved.
    fs::path path = fs::path(bytes).lexically_normal();
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

std::string ClipboardContents::uriList() const {
    std::string text;
    for (const fs::path& file : files) text += fileURI(file) + "\r\n";
    return text;
}

std::string ClipboardContents::gnomeCopiedFiles() const {
    std::string text = cut ? "cut" : "copy";
    for (const fs::path& file : files) text += "\n" + fileURI(file);
    return text;
}

ClipboardContents ClipboardContents::read(const std::optional<std::string>& uriList,
                                          const std::optional<std::string>& gnomeCopiedFiles,
                                          const std::optional<std::string>& token) {
    ClipboardContents contents;
    contents.token = token;
    std::optional<std::string_view> operation;
    std::vector<std::string_view> gnomeLines;
    if (gnomeCopiedFiles) {
        gnomeLines = lines(*gnomeCopiedFiles);
        if (!gnomeLines.empty()) {
            // The first non-blank line is taken as the operation and removed, so it is never
            // parsed as a file.
            operation = gnomeLines.front();
            gnomeLines.erase(gnomeLines.begin());
        }
    }
    // Without an operation the comparison is false, so anything but an exact "cut" counts as a
    // copy.
    contents.cut = operation == std::string_view("cut");
    if (uriList) contents.files = localFiles(lines(*uriList));
    // Used also when the URI list was present but gave no local file.
    if (contents.files.empty()) contents.files = localFiles(gnomeLines);
    return contents;
}

std::string ClipboardContents::newToken() { return Uuid::random().uuidString(); }

}  // namespace skerro
