#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/FileItem.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
namespace fs = std::filesystem;

namespace {

FileItem file(std::string name, std::int64_t size = 0, std::optional<Date> modified = std::nullopt,
              std::optional<int> permissions = std::nullopt) {
    FileItem item;
    item.url = fs::path("/data") / name;
    item.name = std::move(name);
    item.size = size;
    item.modified = modified;
    item.posixPermissions = permissions;
    return item;
}

FileItem folder(std::string name, bool package = false) {
    FileItem item = file(std::move(name), -1);
    item.isDirectory = true;
    item.isPackage = package;
    return item;
}

FileItem parentEntry() {
    FileItem item = folder("..");
    item.url = "/";
    item.isParentLink = true;
    return item;
}

Date at(int seconds) { return dateFromSecondsSince1970(1'700'000'000 + seconds); }

std::string namesOf(const std::vector<FileItem>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item.name;
    return out;
}

}  // namespace

TEST(FileItemTest, ExtensionColumnText) {
    struct Case {
        FileItem item;
        const char* extension;
    };
    for (const Case& c : std::vector<Case>{
             {file("notes.txt"), "txt"},
             {file("Archive.TAR.GZ"), "GZ"},
             {file(".profile"), ""},
             {file(".hidden.txt"), "txt"},
             {file("README"), ""},
             {file("trailing."), ""},
             {folder("Photos.2024"), ""},
             {folder("Tool.app", true), "app"},
             {file("bad\xff.b\xfe"), "b\xfe"},
         }) {
        EXPECT_EQ(c.item.fileExtension(), c.extension) << c.item.name;
    }
}

TEST(FileItemTest, IdentityIsThePathAndTheParentFlag) {
    FileItem a = file("x", 1, at(0));
    FileItem b = file("x", 99, at(50));
    b.isHidden = true;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<FileItem>()(a), std::hash<FileItem>()(b));
    FileItem parent = a;
    parent.isParentLink = true;
    EXPECT_FALSE(a == parent);
    std::unordered_set<FileItem> set{a, b, parent, file("y")};
    EXPECT_EQ(set.size(), 3u);
}

TEST(FileItemTest, SortOrderPerColumnAndDirection) {
    // 'File 2' and 'File 10' compare by number; plain folders come first in both directions, the
    // package among the files; the parent entry always leads.
    std::vector<FileItem> items = {
        file("File 10.txt", 5, at(20), 0644),
        file("b.md", 5, at(10), 0755),
        file("File 2.txt", 100, std::nullopt),
        folder("beta"),
        folder("Alpha"),
        folder("Tool.app", true),
        parentEntry(),
        file("c.TXT", 7, at(10), 0600),
    };
    auto kind = [](const FileItem& item) {
        if (item.isDirectory && !item.isPackage) return std::string("Folder");
        return item.isPackage ? std::string("Application") : "Document " + item.fileExtension();
    };
    struct Case {
        SortColumn column;
        bool ascending;
        const char* order;
    };
    for (const Case& c : std::initializer_list<Case>{
             {SortColumn::name, true, ".., Alpha, beta, b.md, c.TXT, File 2.txt, File 10.txt, Tool.app"},
             {SortColumn::name, false, ".., beta, Alpha, Tool.app, File 10.txt, File 2.txt, c.TXT, b.md"},
             {SortColumn::ext, true, ".., Alpha, beta, Tool.app, b.md, c.TXT, File 2.txt, File 10.txt"},
             {SortColumn::size, true, ".., Alpha, beta, Tool.app, b.md, File 10.txt, c.TXT, File 2.txt"},
             {SortColumn::size, false, ".., beta, Alpha, File 2.txt, c.TXT, File 10.txt, b.md, Tool.app"},
             {SortColumn::date, true, ".., Alpha, beta, File 2.txt, Tool.app, b.md, c.TXT, File 10.txt"},
             {SortColumn::date, false, ".., beta, Alpha, File 10.txt, c.TXT, b.md, Tool.app, File 2.txt"},
             {SortColumn::type, true, ".., Alpha, beta, Tool.app, b.md, c.TXT, File 2.txt, File 10.txt"},
             {SortColumn::permissions, true, ".., Alpha, beta, File 2.txt, Tool.app, c.TXT, File 10.txt, b.md"},
         }) {
        SortDescriptorSpec spec{c.column, c.ascending};
        std::vector<FileItem> sorted = items;
        std::sort(sorted.begin(), sorted.end(),
                  [&](const FileItem& a, const FileItem& b) { return spec.sortsBefore(a, b, kind); });
        std::string expected = c.order;
        EXPECT_EQ(namesOf(sorted), expected) << rawValue(c.column) << (c.ascending ? " ascending" : " descending");
        std::vector<FileItem> viaSort = items;
        spec.sort(viaSort, kind);
        EXPECT_EQ(namesOf(viaSort), expected) << "sort() of " << rawValue(c.column);
    }
}

// Names are bytes: invalid UTF-8, names equal but for case, and equal keys must still give a
// strict weak order, or std::sort misbehaves.
TEST(FileItemTest, SortIsAStrictWeakOrderEvenForNamesThatAreNotUTF8) {
    std::vector<FileItem> items;
    for (const char* name : {"a", "A", "a\xff", "a\xfe", "\xff", "\xfe\xff", "b", "B", "b.txt", "B.TXT", "a.\xff",
                             "e\xcc\x81", "\xc3\xa9", "10", "9", ""}) {
        items.push_back(file(name, 3, at(1), 0644));
    }
    items.push_back(folder("dir"));
    items.push_back(folder("Dir"));
    auto kind = [](const FileItem& item) { return item.fileExtension().empty() ? "plain" : "typed"; };
    for (SortColumn column : allSortColumns()) {
        for (bool ascending : {true, false}) {
            SortDescriptorSpec spec{column, ascending};
            auto less = [&](const FileItem& a, const FileItem& b) { return spec.sortsBefore(a, b, kind); };
            for (const auto& a : items) {
                EXPECT_FALSE(less(a, a)) << a.name;
                for (const auto& b : items) {
                    if (less(a, b)) {
                        EXPECT_FALSE(less(b, a)) << a.name << " / " << b.name;
                    }
                    for (const auto& c : items) {
                        if (less(a, b) && less(b, c)) {
                            EXPECT_TRUE(less(a, c)) << a.name << " < " << b.name << " < " << c.name;
                        }
                        bool abTie = !less(a, b) && !less(b, a);
                        bool bcTie = !less(b, c) && !less(c, b);
                        if (abTie && bcTie) {
                            EXPECT_TRUE(!less(a, c) && !less(c, a)) << a.name << " ~ " << b.name << " ~ " << c.name;
                        }
                    }
                }
            }
            std::vector<FileItem> expected = items;
            std::stable_sort(expected.begin(), expected.end(), less);
            std::vector<FileItem> viaSort = items;
            spec.sort(viaSort, kind);
            for (std::size_t i = 0; i < items.size(); ++i) {
                // Ties may land in either order; both must be ties of the expected entry.
                EXPECT_FALSE(less(viaSort[i], expected[i]) || less(expected[i], viaSort[i]))
                    << rawValue(column) << " at " << i << ": " << viaSort[i].name << " vs " << expected[i].name;
            }
        }
    }
}

TEST(FileItemTest, SortSpecJson) {
    for (SortColumn column : allSortColumns()) {
        for (bool ascending : {true, false}) {
            SortDescriptorSpec spec{column, ascending};
            nlohmann::json json = spec;
            EXPECT_EQ(json.size(), 2u);
            EXPECT_EQ(json["column"], rawValue(column));
            EXPECT_EQ(json.get<SortDescriptorSpec>(), spec) << json.dump();
        }
    }
    auto decoded = nlohmann::json::parse(R"({"column":"date","ascending":false})").get<SortDescriptorSpec>();
    EXPECT_EQ(decoded, (SortDescriptorSpec{SortColumn::date, false}));
    for (const char* text : {R"({"column":"kind","ascending":true})", R"({"column":"name"})", R"({"ascending":true})",
                             R"({"column":"name","ascending":1})", R"({"column":3,"ascending":true})", "[]"}) {
        EXPECT_THROW(nlohmann::json::parse(text).get<SortDescriptorSpec>(), nlohmann::json::exception) << text;
    }
    EXPECT_EQ(fromRawValue<SortColumn>("permissions"), SortColumn::permissions);
    EXPECT_EQ(fromRawValue<SortColumn>("Name"), std::nullopt);
    EXPECT_EQ(SortDescriptorSpec(), (SortDescriptorSpec{SortColumn::name, true}));
}

TEST(FileItemTest, OwnerNamesAreCachedButMissesAreAskedAgain) {
    EXPECT_EQ(ownerName(0), "root");
    skerro::test::TempTree tree;
    fs::path passwd = tree.file("passwd", "root:x:0:0:root:/root:/bin/sh\nlatecomer:x:54321:54321::/:/bin/sh\n");
    int status = skerro::test::runInChild([&] {
        if (ownerName(54321).has_value()) return 10;  // not known yet
        if (::unshare(CLONE_NEWNS) != 0) return 77;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        if (::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) return 77;
        if (ownerName(54321) != "latecomer") return 11;  // a miss was not remembered
        if (::umount("/etc/passwd") != 0) return 77;
        if (ownerName(54321) != "latecomer") return 12;  // a hit is remembered
        return 0;
    });
    if (status == 77) SKERRO_SKIP_WITHOUT_FIXTURE("mount namespace", "no mount namespace here");
    EXPECT_EQ(status, 0);
}
