#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skerro {

// The one rule that turns a drag of a single folder or file into a place to open, shared by the path
// field, the header box, the tab bar and the file list: nothing is copied or moved by such a drop.
namespace DropNavigationPolicy {

// Where the drop lands. Only the file list changes the outcome.
enum class Target { pathBar = 0, tab = 1, newTab = 2, fileList = 3 };

struct Destination {
    std::filesystem::path directory;       // the folder to show
    std::optional<std::string> selection;  // the name to put the cursor on there; none for a dropped folder

    friend bool operator==(const Destination&, const Destination&) = default;
};

// One dragged item: the local path of a file URL, or nothing for any other URL.
using DroppedURL = std::optional<std::filesystem::path>;

// The destination of a drop, or none when it is not a navigation: exactly one file URL; on the file
// list only when it comes from another application, `openExternalDroppedFolders` is on, Option is not
// held, and it is a folder. A folder (also through a symbolic link) opens with its links resolved; a
// file, a link to a file or an ".app" bundle opens its own folder with its name selected. An item
// that cannot be examined gives none.
std::optional<Destination> destination(const std::vector<DroppedURL>& urls, Target target, bool fromOtherApplication,
                                       bool openExternalDroppedFolders, bool optionHeld);

// The items of a "text/uri-list" (lines, "#" comments left out). A "file:" URL with no host or
// "localhost" gives its path, percent escapes decoded to bytes; any other URL (another scheme, a
// remote host, a NUL byte in the path) gives nothing.
std::vector<DroppedURL> parseURIList(std::string_view text);
DroppedURL localPathOfURL(std::string_view url);

}  // namespace DropNavigationPolicy

}  // namespace skerro
