/*
 * Decides whether a volume that has just appeared is the network share being waited for. Addresses
 * typed as URLs and the differing source texts of mounts are both reduced to a ShareAddress
 * through the same helpers, so that isServedBy can compare them field by field. The accepts method
 * checks the time first and then makes that comparison. It changes nothing, so a second fitting
 * volume within the window is accepted too, unless the caller drops the pending navigation.
 */
#include "shell/PendingMountNavigation.h"

#include <algorithm>
#include <vector>

#include "platform/MountWatcher.h"
#include "platform/TextBytes.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

// "/a//b/" to "/a/b"; "" and "/" to "".
std::string folderPath(std::string_view path) {
    std::string result;
    std::size_t start = 0;
    while (start < path.size()) {
        const auto slash = path.find('/', start);
        const std::string_view component =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // The slash goes before each non-empty component, so the result never ends in one. The
        // folder comparison in isServedBy depends on that when it appends its own "/".
        if (!component.empty()) result += "/" + std::string(component);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return result;
}

// "/Media/films" gives "Media": the search starts at 1 to pass the leading slash that folderPath
// wrote. A path without components gives an empty string, which make refuses for SMB and AFP.
std::string firstComponent(std::string_view path) {
    const std::string folder = folderPath(path);
    if (folder.empty()) return {};
    const auto slash = folder.find('/', 1);
    return folder.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
}

// The host of an authority "user@host:port" or "[v6]:port", lower case.
std::string hostOfAuthority(std::string_view authority) {
    // The last "@" counts, so a user name that itself contains one is still removed whole.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // Brackets are handled before the port, because the colons inside an IPv6 address would
    // otherwise end the host early: "[FE80::1]:445" gives "fe80::1".
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        return asciiLowercased(
            authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return asciiLowercased(authority.substr(0, authority.find(':')));
}

// "key=value,key=value" of a virtual file system's share folder name, values percent-decoded.
std::string specValue(std::string_view spec, std::string_view key) {
    std::size_t start = 0;
    while (start <= spec.size()) {
        const auto comma = spec.find(',', start);
        const std::string_view pair =
            spec.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const auto equals = pair.find('=');
        // Decoding comes after the split, so an encoded comma stays in its value:
        // "server=nas,share=a%2Cb" gives "a,b" for "share". The first match wins, and a missing
        // key gives an empty string.
        if (equals != std::string_view::npos && pair.substr(0, equals) == key)
            return percentDecoded(pair.substr(equals + 1));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return {};
}

std::optional<ShareAddress> make(ShareAddress::Kind kind, std::string host, std::string share) {
    if (host.empty()) return std::nullopt;
    // An empty share is valid for WebDAV only, where it means the server's root folder.
    if (kind != ShareAddress::Kind::webdav && share.empty()) return std::nullopt;
    return ShareAddress{kind, std::move(host), std::move(share)};
}

}  // namespace

std::optional<ShareAddress> ShareAddress::fromURL(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string scheme = asciiLowercased(url.substr(0, separator));
    std::string_view rest = url.substr(separator + 3);
    // Query and fragment are cut before decoding, so an encoded "?" or "#" in a folder name
    // survives.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    const std::string host = hostOfAuthority(rest.substr(0, slash));
    const std::string path = slash == std::string_view::npos ? std::string() : percentDecoded(rest.substr(slash));
    if (scheme == "smb" || scheme == "cifs") return make(Kind::smb, host, firstComponent(path));
    if (scheme == "afp") return make(Kind::afp, host, firstComponent(path));
    // These schemes share one kind and the port is dropped, so an "https" address can match a
    // mount that reports "davs".
    if (scheme == "http" || scheme == "https" || scheme == "dav" || scheme == "davs" || scheme == "webdav" ||
        scheme == "webdavs")
        return make(Kind::webdav, host, folderPath(path));
    return std::nullopt;
}

std::optional<ShareAddress> ShareAddress::ofMountedVolume(const MountedVolume& volume) {
    const std::string& type = volume.fileSystemType;
    const std::string_view source = volume.source;
    if (type == "gvfs") {
        const auto colon = source.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const std::string_view kind = source.substr(0, colon);
        const std::string_view spec = source.substr(colon + 1);
        if (kind == "smb-share")
            return make(Kind::smb, asciiLowercased(specValue(spec, "server")), specValue(spec, "share"));
        if (kind == "afp-volume")
            return make(Kind::afp, asciiLowercased(specValue(spec, "host")), specValue(spec, "volume"));
        if (kind == "dav" || kind == "davs")
            return make(Kind::webdav, asciiLowercased(specValue(spec, "host")), folderPath(specValue(spec, "prefix")));
        return std::nullopt;
    }
    if (type == "cifs" || type == "smb3" || type == "smbfs") {
        // "//host/share/inner", sometimes written with backslashes.
        std::string text(source);
        std::replace(text.begin(), text.end(), '\\', '/');
        if (!text.starts_with("//")) return std::nullopt;
        return fromURL("smb:" + text);
    }
    if (type == "davfs" || type == "fuse.davfs" || type == "fuse.davfs2") return fromURL(source);
    if (type.starts_with("fuse.afp") || type == "afpfs") {
        // The URL may follow other text in the source, so it is searched for instead of expected
        // at the start.
        const auto url = source.find("afp://");
        return url == std::string_view::npos ? std::nullopt : fromURL(source.substr(url));
    }
    return std::nullopt;
}

// The test is one-sided for WebDAV: a wanted "/docs/a" is served by a mount of "/docs", but not
// the reverse. The appended "/" keeps a mount of "/doc" from matching "/docs".
bool ShareAddress::isServedBy(const ShareAddress& mounted) const {
    if (kind != mounted.kind || host != mounted.host) return false;
    if (kind != Kind::webdav) return caseInsensitiveCompare(share, mounted.share) == std::weak_ordering::equivalent;
    // The mount serves this folder when it is the folder or one of its parents.
    return mounted.share.empty() || share == mounted.share || share.starts_with(mounted.share + "/");
}

bool PendingMountNavigation::accepts(const MountedVolume& volume, double now) const {
    // `now` must come from the same monotonic clock as `startedAt`. At exactly 120 seconds the
    // wait is over.
    if (!isWaiting(now)) return false;
    const std::optional<ShareAddress> mounted = ShareAddress::ofMountedVolume(volume);
    return mounted && share.isServedBy(*mounted);
}

}  // namespace skerro
