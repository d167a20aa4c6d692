#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skerro {

// What the clipboard commands put on the desktop's clipboard and read back from it, in the formats
// Linux desktops exchange files in: "text/uri-list" (every program), "x-special/gnome-copied-files"
// (copy or cut, which file managers of the GNOME family honour) and a private type holding a random
// token of ours. A desktop clipboard has no change counter, so the token says whether the clipboard
// still holds what we wrote: anyone else writing to it replaces the token with nothing.
//
// Paths are bytes, percent-encoded in the URIs, so names that are not UTF-8 travel unchanged.
struct ClipboardContents {
    static constexpr const char* uriListType = "text/uri-list";
    static constexpr const char* gnomeCopiedFilesType = "x-special/gnome-copied-files";
    static constexpr const char* tokenType = "application/x-skerro-duvane-clipboard-token";

    std::vector<std::filesystem::path> files;
    bool cut = false;                  // what gnome-copied-files says; only written, never trusted on reading
    std::optional<std::string> token;  // our private type's text, when it is there

    // One "file://" URI per line, each line ended by CR LF (RFC 2483).
    std::string uriList() const;
    // "copy" or "cut", then one URI per line, separated by LF.
    std::string gnomeCopiedFiles() const;

    // The contents a clipboard offers, each type's bytes when it has the type: the local files of the
    // uri-list (URIs of other schemes or hosts are left out), else those of gnome-copied-files.
    static ClipboardContents read(const std::optional<std::string>& uriList,
                                  const std::optional<std::string>& gnomeCopiedFiles,
                                  const std::optional<std::string>& token);

    // A new random token (a version 4 UUID's text).
    static std::string newToken();
};

// "file://" and the absolute path with every byte outside letters, digits, "-._~/" percent-encoded.
std::string fileURI(const std::filesystem::path& path);
// The local path of a "file:" URI ("file:///p", "file://localhost/p" or "file:/p"), "." and ".." removed
// and no trailing "/"; none for another scheme or host, a bad escape, a NUL byte or a relative path.
std::optional<std::filesystem::path> pathFromFileURI(std::string_view uri);

}  // namespace skerro
