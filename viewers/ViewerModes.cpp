/*
 * Decides from an extension and two findings about a file's content (an SQLite header, a binary
 * look) which fourth tab a viewer offers and which mode it starts in, and words the texts shown
 * with them. The functions keep no state and build on each other: lowerExtension yields the form
 * the extension tests compare with, viewerFourthMode settles the fourth tab from it, and
 * initialViewerMode and viewerModeHint take that answer, so it has to be computed first.
 */
#include "viewers/ViewerModes.h"

#include <algorithm>
#include <array>

#include "platform/Localizer.h"

namespace skerro {

namespace {

template <std::size_t Count>
bool contains(const std::array<std::string_view, Count>& list, std::string_view value) {
    // The comparison is exact: "PNG" is not found in a list that holds "png".
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

bool isPreviewExtension(std::string_view extension) {
    static constexpr std::array<std::string_view, 24> extensions = {
        "png", "jpg", "jpeg", "gif", "heic", "tiff", "tif", "bmp",   "webp",    "pdf",  "mp4",  "mov",
        "m4v", "mp3", "m4a",  "wav", "aiff", "svg",  "key", "pages", "numbers", "docx", "xlsx", "pptx"};
    return contains(extensions, extension);
}

bool isWebPreviewExtension(std::string_view extension) {
    static constexpr std::array<std::string_view, 4> extensions = {"html", "htm", "xhtml", "svg"};
    return contains(extensions, extension);
}

bool isPHPExtension(std::string_view extension) { return extension == "php"; }

std::string lowerExtension(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    const std::size_t dot = name.rfind('.');
    // A dot in first place does not start an extension: ".profile" gives "", while "a.tar.GZ"
    // gives "gz".
    if (dot == std::string::npos || dot == 0) return {};
    std::string extension = name.substr(dot + 1);
    for (char& character : extension)
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    return extension;
}

ViewerFourthMode viewerFourthMode(bool isSQLite, std::string_view extension) {
    if (isSQLite) return ViewerFourthMode::database;
    if (isWebPreviewExtension(extension) || isPHPExtension(extension)) return ViewerFourthMode::web;
    return ViewerFourthMode::none;
}

ViewerMode initialViewerMode(ViewerFourthMode fourth, std::string_view extension, bool looksBinary) {
    if (fourth == ViewerFourthMode::database) return ViewerMode::fourth;
    // Asked before the preview test because "svg" is in both lists: with the Web tab it starts
    // there, not in Preview.
    if (fourth == ViewerFourthMode::web && !isPHPExtension(extension)) return ViewerMode::fourth;
    if (isPreviewExtension(extension)) return ViewerMode::preview;
    if (looksBinary) return ViewerMode::hex;
    return ViewerMode::text;
}

std::string viewerModeHint(ViewerFourthMode fourth) {
    switch (fourth) {
        case ViewerFourthMode::database:
            return localized("Text / Hex / Preview / Database (Ctrl+1 / Ctrl+2 / Ctrl+3 / Ctrl+4)");
        case ViewerFourthMode::web: return localized("Text / Hex / Preview / Web (Ctrl+1 / Ctrl+2 / Ctrl+3 / Ctrl+4)");
        case ViewerFourthMode::none: break;
    }
    return localized("Text / Hex / Preview (Ctrl+1 / Ctrl+2 / Ctrl+3)");
}

std::string databasePageStatus(std::int64_t offset, std::int64_t rows, std::int64_t columns) {
    // Offsets count from 0 and the shown rows from 1: offset 200 with 50 rows reads 201–250.
    return localizedFormat("Rows %ld–%ld · %ld columns · Offline / read-only",
                           {rows == 0 ? std::int64_t{0} : offset + 1, offset + rows, columns});
}

}  // namespace skerro
