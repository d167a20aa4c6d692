/*
 * Exercises the FileItem value type: its extension text, its identity in comparisons and hash
 * sets, the JSON form of a sort setting, and the lookup of owner names. The small builders make
 * items without touching the disk. The owner test is the exception: it replaces /etc/passwd inside
 * a child process with its own mount namespace, so the rest of the run keeps the real file.
 */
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
    // The path depends on the name alone, so two items built with the same name share an identity
    // whatever their size or date.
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

Date at(int seconds) { return dateFromSecondsSince1970(1'700'000'000 + seconds); }

}  // namespace

TEST(FileItemTest, ExtensionColumnText) {
    struct Case {
        FileItem item;
        const char* extension;
    };
    // The text keeps its case and its raw bytes, and a leading or trailing dot starts no
    // extension. A plain folder has none even with a dot in its name; only a package folder shows
    // one.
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
    // a and b collapse into one entry, while parent differs by its flag and "y" by its path, which
    // leaves 3.
    std::unordered_set<FileItem> set{a, b, parent, file("y")};
    EXPECT_EQ(set.size(), 3u);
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
    // In order: an unknown column, a missing direction, a missing column, a number for the flag, a
    // number for the column, and an array in place of an object.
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
    // The child reports through its exit status: 77 means the mounts could not be set up, 10 to 12
    // name the check that failed.
    int status = skerro::test::runInChild([&] {
        if (ownerName(54321).has_value()) return 10;  // not known yet
        if (::unshare(CLONE_NEWNS) != 0) return 77;
        // Making the mounts private first keeps the bind mount below from spreading to the parent
        // namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        if (::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) return 77;
        if (ownerName(54321) != "latecomer") return 11;  // a miss was not remembered
        if (::umount("/etc/passwd") != 0) return 77;
        // With the real file back, a fresh lookup would find nobody, so the name can only come
        // from the cache.
        if (ownerName(54321) != "latecomer") return 12;  // a hit is remembered
        return 0;
    });
    if (status == 77) SKERRO_SKIP_WITHOUT_FIXTURE("mount namespace", "no mount namespace here");
    EXPECT_EQ(status, 0);
}
