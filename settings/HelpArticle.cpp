#include "settings/HelpArticle.h"

#include <algorithm>

namespace skerro {

namespace {

// The German help shows German titles over the English articles until the translations are written.
HelpArticle article(const char* id, const char* deTitle, const char* enTitle, const char* enText) {
    return HelpArticle{id, deTitle, enTitle, enText, enText};
}

}  // namespace

const std::vector<HelpArticle>& helpArticles() {
    static const std::vector<HelpArticle> articles = {
        article("legalprivacy", "Rechtliches & Datenschutz", "Legal & Privacy",
                "# Legal & Privacy\n"
                "## Local data and connections\n"
                "## Recovery"),
        article("smartdrop", "Drag-and-drop-Verzeichnisnavigation", "Drag-and-drop navigation",
                "# Skerro Smart Drop Navigation\n"
                "## Path bar and tabs\n"
                "## File transfers"),
        article("safecopy", "Skerro SafeCopy und Wiederherstellung", "Skerro SafeCopy and recovery",
                "# Skerro SafeCopy\n"
                "## Skerro VavoZorev\n"
                "## Skerro Recovery Center\n"
                "## Limits"),
        article("hexeditor", "Hexeditor", "Hex editor",
                "# Hex editor – inspect and edit binary files\n"
                "## Navigation and search\n"
                "## Editing\n"
                "## Safety and limits"),
        article("overview", "Erste Schritte", "Getting started",
                "# Skerro Duvane – Getting started\n"
                "## Start safely\n"
                "## Contextual help"),
        article("panels", "Dateifenster und Navigation", "Panels and navigation",
                "# Two file panels\n"
                "## Navigation\n"
                "## Divider\n"
                "## New file (⇧F4)\n"
                "## Views"),
        article("synchronization", "Skerro Devu Zazazi", "Skerro Devu Zazazi",
                "# Skerro Devu Zazazi\n"
                "## Comparison and modes\n"
                "## Review the plan\n"
                "## Filters and safety\n"
                "## SafeCopy, VavoZorev and Recovery\n"
                "## Limits"),
        article("sync-delete", "Synchronisierung: Löschen und Sicherheit", "Sync: deletion and safety",
                "# Safety of deletions"),
        article("copy", "Kopieren, Verschieben, Konflikte", "Copy, move, conflicts", "# Copy and move"),
        article("delete", "Löschen und Papierkorb", "Delete and Trash", "# F8, delete and Trash"),
        article("network", "Netzwerkverbindungen", "Network connections", "# Network connections"),
        article("sftp", "Connection Center – SSH / SFTP", "Connection Center – SSH / SFTP",
                "# Set up a server connection\n"
                "## Authentication and profiles\n"
                "## Test and connect\n"
                "## Server identity\n"
                "## Protected folders and administrative access\n"
                "## Empty or slow directories"),
        article("ssh-key-check", "SSH-Schlüssel prüfen und reparieren", "Check and repair SSH keys",
                "# Unsafe SSH key permissions\n"
                "## Repair\n"
                "## Troubleshooting"),
        article("sizes", "Dateigrößen und Sortierung", "File sizes and sorting",
                "# Sizes\n"
                "## Startup and cache"),
        article("viewer", "Anzeigen, Vorschau, Quick Look", "Viewer, preview, Quick Look",
                "# File viewer (F3)\n"
                "## Web preview"),
        article("editor", "Texteditor und Codierung", "Text editor and encoding",
                "# Built-in editor (F4)\n"
                "## Steps\n"
                "## Encodings and line endings"),
        article("rename", "Umbenennen und Mehrfach-Umbenennen", "Renaming and batch rename",
                "# Rename and batch rename\n"
                "## Steps\n"
                "## Examples\n"
                "## Batch rename"),
        article("search", "Suche und Filter", "Search and filters",
                "# Find files\n"
                "## Steps\n"
                "## Quick filter vs. search\n"
                "## No results?"),
        article("duplicates", "Doppelte Dateien", "Duplicate files", "# Duplicate files"),
        article("compare", "Dateien und Ordner vergleichen", "Compare files and folders",
                "# Compare files and directories\n"
                "## Procedure\n"
                "## Interpreting results"),
        article("archives", "Archive und Packen", "Archives and compression", "# Archives"),
        article("checksums", "Prüfsummen", "Checksums",
                "# SHA-256 checksums\n"
                "## Procedure\n"
                "## Security limitation"),
        article("transfers", "Transferwarteschlange", "Transfer queue",
                "# Transfer queue\n"
                "## Automatic cleanup\n"
                "## Checking the result"),
        article("settings", "Einstellungen und Designs", "Settings and themes",
                "# Settings and appearance\n"
                "## Eleven themes\n"
                "## Layout\n"
                "## Limits"),
        article("keyboard", "Tastatur und Funktionstasten", "Keyboard and function keys", "# Keyboard"),
        article("permissions", "macOS-Berechtigungen und App-Verwaltung", "macOS permissions and App Management",
                "# macOS permissions\n"
                "## App Management"),
        article("troubleshooting", "Fehlersuche", "Troubleshooting", "# Troubleshooting"),
        article("fileShelf", "Skerrokorb – Sammeln, Übertragen und ZIP", "Skerro Basket – collect, transfer and ZIP",
                "# Skerro Basket\n"
                "## Collect\n"
                "## Resize and collapse\n"
                "## Choose a destination and transfer\n"
                "## Automatic clearing\n"
                "## Safety and limitations"),
        article("directoryTree", "Klassischer Verzeichnisbaum", "Classic directory tree",
                "# Directory tree\n"
                "## Using the tree\n"
                "## Limits"),
        article("selection", "Markieren und Mehrfachauswahl", "Selection and multi-selection",
                "# Selecting and marking items\n"
                "## Safe workflow\n"
                "## Invert Selection (Num*)\n"
                "## Directories"),
        article("tabs", "Tabs, Favoriten und Arbeitsorte", "Tabs, favorites and locations",
                "# Tabs and favorite locations\n"
                "## Steps\n"
                "## Important"),
        article("status", "Statuszeilen und Fortschritt verstehen", "Status bars and progress",
                "# Understanding status and progress\n"
                "## Progress is not success\n"
                "## After a transfer\n"
                "## Note"),
    };
    return articles;
}

const std::vector<Category>& helpCategories() {
    static const std::vector<Category> categories = {
        {"Grundlagen",
         "Getting started",
         "book",
         {"overview", "panels", "smartdrop", "directoryTree", "tabs", "selection", "keyboard"}},
        {"Dateien verwalten",
         "File management",
         "folder",
         {"copy", "safecopy", "rename", "delete", "fileShelf", "archives", "transfers"}},
        {"Suchen und prüfen",
         "Search and inspect",
         "magnifyingglass",
         {"search", "duplicates", "sizes", "viewer", "editor", "hexeditor", "checksums"}},
        {"Vergleich und Synchronisierung",
         "Compare and synchronize",
         "arrow.left.arrow.right",
         {"compare", "synchronization", "sync-delete"}},
        {"Netzwerk", "Network", "network", {"network", "sftp", "ssh-key-check"}},
        {"System und Support",
         "System and support",
         "gearshape",
         {"settings", "legalprivacy", "permissions", "status", "troubleshooting"}},
    };
    return categories;
}

const HelpArticle* findHelpArticle(const std::vector<HelpArticle>& articles, std::string_view id) {
    auto found = std::find_if(articles.begin(), articles.end(), [&](const HelpArticle& a) { return a.id == id; });
    return found == articles.end() ? nullptr : &*found;
}

}  // namespace skerro
