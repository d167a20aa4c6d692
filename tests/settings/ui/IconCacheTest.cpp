/*
 * Checks the kind text and the icon chosen for made-up file entries, and which folders have an
 * icon of their own. The entries go to one shared IconCache, while a small theme of plain colours
 * stands in for the desktop's, so the colour of a result tells which icon was picked. That theme
 * has to be installed before the icons are asked for.
 */
#include <gtest/gtest.h>

#include "platform/StandardPaths.h"
#include "settings/ui/IconCache.h"
#include "support/UiTesting.h"

using namespace skerro;
using skerro::test::iconColor;
using skerro::test::sameColor;

namespace {

// Takes everything from the arguments and never looks at the disk, so the paths need not exist. A
// folder gets the size -1, a file 0.
FileItem item(const std::filesystem::path& path, bool directory = false, bool symlink = false) {
    FileItem entry;
    entry.url = path;
    entry.name = path.filename().native();
    entry.isDirectory = directory;
    entry.isSymlink = symlink;
    entry.size = directory ? -1 : 0;
    return entry;
}

FileItem parentEntry() {
    FileItem entry = item("/data/..", true);
    entry.name = "..";
    entry.isParentLink = true;
    return entry;
}

}  // namespace

TEST(IconCacheTest, KindTexts) {
    IconCache& cache = IconCache::shared();
    struct Case {
        FileItem entry;
        const char* kind;
    };
    // The flags decide before the name does: "photos.d" stays a folder and "link.txt" a symbolic
    // link. A leading dot starts no extension, so ".profile" is a plain "File", while an unknown
    // extension is shown in capitals.
    for (const Case& c : std::initializer_list<Case>{
             {parentEntry(), ""},
             {item("/data/README"), "File"},
             {item("/data/.profile"), "File"},
             {item("/data/data.zzq"), "ZZQ"},
             {item("/data/Data.Zzq"), "ZZQ"},
             {item("/data/photos", true), "Folder"},
             {item("/data/photos.d", true), "Folder"},
             {item("/data/link", false, true), "Symbolic link"},
             {item("/data/link.txt", false, true), "Symbolic link"},
             {item("/data/folder-link", true, true), "Folder (link)"},
         }) {
        EXPECT_EQ(cache.typeName(c.entry), c.kind) << c.entry.url;
    }
    // The wording comes from the desktop and can differ between systems, so the test only asks
    // that it exists, is not the bare extension and is the same for another .txt file.
    const std::string text = cache.typeName(item("/data/notes.txt"));
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, "TXT") << "the desktop describes known types";
    EXPECT_EQ(cache.typeName(item("/other/more.txt")), text);
}

TEST(IconCacheTest, IconsByKindExtensionAndSpecialFolder) {
    test::installIconTheme({{"folder", Qt::blue},
                            {"folder-documents", Qt::red},
                            {"text-x-generic", Qt::gray},
                            {"text-plain", Qt::yellow},
                            {"inode-symlink", Qt::green},
                            {"go-up", Qt::cyan}});
    IconCache& cache = IconCache::shared();
    const std::filesystem::path home = StandardPaths::home();
    struct Case {
        FileItem entry;
        bool individual;
        QColor expected;
    };
    // "Documents" turns from red to blue when no individual icon is wanted. A link with a known
    // extension takes that type's icon, though its kind text says otherwise, and unknown types
    // fall back to the generic gray.
    for (const Case& c : std::initializer_list<Case>{
             {parentEntry(), true, Qt::cyan},
             {item(home / "Documents", true), true, Qt::red},
             {item(home / "Documents", true), false, Qt::blue},
             {item(home / "Projects", true), true, Qt::blue},
             {item("/data/notes.txt"), false, Qt::yellow},
             {item("/data/NOTES.TXT"), false, Qt::yellow},
             {item("/data/data.zzq"), false, Qt::gray},
             {item("/data/README"), false, Qt::gray},
             {item("/data/link", false, true), false, Qt::green},
             {item("/data/link.txt", false, true), false, Qt::yellow},
         }) {
        EXPECT_TRUE(sameColor(iconColor(cache.icon(c.entry, c.individual)), c.expected))
            << c.entry.url << (c.individual ? " (individual)" : "") << ": "
            << iconColor(cache.icon(c.entry, c.individual)).name().toStdString();
    }
    // Folders with an icon of their own are cached by path; others never are.
    EXPECT_EQ(cache.pathCacheCount(), 1u);
    test::removeIconTheme();
}

TEST(IconCacheTest, CustomFolderIconsBelongToTheHomeFolderAndItsStandardFolders) {
    const std::filesystem::path home = StandardPaths::home();
    struct Case {
        std::filesystem::path folder;
        bool custom;
    };
    // The whole path has to match, including case: "Documents" counts directly under home, but not
    // under /tmp or inside another "Documents". A trailing slash, which leaves std::filesystem an
    // empty last component, must make no difference.
    for (const Case& c : std::initializer_list<Case>{
             {home, true},
             {home / "Documents", true},
             {home / "Documents/", true},
             {home / "Movies", true},
             {home / "Library", true},
             {"/Applications", true},
             {home / "documents", false},
             {home / "Projects", false},
             {home / "Documents/Documents", false},
             {"/tmp/Documents", false},
             {"/", false},
         }) {
        EXPECT_EQ(hasCustomFolderIcon(c.folder), c.custom) << c.folder;
    }
}
