#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace skerro {

// The viewer's modes, in the order of its tabs and its Ctrl+1 to Ctrl+4 keys.
enum class ViewerMode { text = 0, hex = 1, preview = 2, fourth = 3 };

// What the fourth tab of a file is, if it has one: Database for an SQLite file, Web for web pages
// and PHP sources. A file keeps it for the life of its window.
enum class ViewerFourthMode { none, database, web };

// The extensions that open in Preview mode, and those of the web preview; lower case.
bool isPreviewExtension(std::string_view lowerExtension);
bool isWebPreviewExtension(std::string_view lowerExtension);
bool isPHPExtension(std::string_view lowerExtension);
// The extension after the last "." of the file name, lower-cased (ASCII letters only); "" for none.
std::string lowerExtension(const std::filesystem::path& path);

// The fourth mode: Database when the file has the SQLite header (whatever its name), else Web by the
// extension.
ViewerFourthMode viewerFourthMode(bool isSQLite, std::string_view lowerExtension);

// The mode a viewer starts in: Database or Web (but a PHP source starts in Text), then Preview by
// extension, then Hex for bytes that look binary, else Text.
ViewerMode initialViewerMode(ViewerFourthMode fourth, std::string_view lowerExtension, bool looksBinary);

// The tab strip's hint: "Text / Hex / Preview (Ctrl+1 / Ctrl+2 / Ctrl+3)" and its four-mode forms.
std::string viewerModeHint(ViewerFourthMode fourth);

// The database view's status after a page: "Rows 1–200 · 3 columns · Offline / read-only"; the first
// row is 0 for an empty page.
std::string databasePageStatus(std::int64_t offset, std::int64_t rows, std::int64_t columns);

}  // namespace skerro
