#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skerro {

struct MountedVolume;

// A network share as its address names it, and as a mounted volume says it serves it: the kind,
// the host (lower case) and, for SMB and AFP, the share or volume (the first path component), for
// WebDAV the folder path.
struct ShareAddress {
    enum class Kind { smb, afp, webdav };
    Kind kind = Kind::smb;
    std::string host;
    std::string share;  // SMB share, AFP volume, or WebDAV path without a trailing "/"

    // "smb://[user@]host[:port]/share/...", "cifs://...", "afp://host/volume", "http(s)://", "dav(s)://"
    // or "webdav(s)://" addresses; nothing for anything else.
    static std::optional<ShareAddress> fromURL(std::string_view url);
    // The share a mounted volume serves: a kernel SMB mount ("//host/share"), a davfs mount (its URL),
    // or a share folder of the desktop's virtual file system ("smb-share:server=host,share=name",
    // "dav:host=...,prefix=...", "afp-volume:host=...,volume=..."); nothing for a local disk.
    static std::optional<ShareAddress> ofMountedVolume(const MountedVolume& volume);

    // Whether a mounted share is this one: the same kind and host, the same SMB share or AFP volume
    // (letter case ignored, as those servers do), or a WebDAV folder that is this path or contains it.
    bool isServedBy(const ShareAddress& mounted) const;
};

// The connection code asked the system to mount a share: the first volume that appears within two
// minutes and serves that share opens in the active panel. Other volumes mounted meanwhile (a USB
// disk, another share) are not taken for it.
struct PendingMountNavigation {
    static constexpr double window = 120;

    double startedAt = 0;  // monotonic seconds
    ShareAddress share;

    // Before 120 seconds have passed.
    bool isWaiting(double now) const { return now - startedAt < window; }
    // Waiting, and the volume serves the share.
    bool accepts(const MountedVolume& volume, double now) const;
};

}  // namespace skerro
