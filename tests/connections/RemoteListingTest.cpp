#include <gtest/gtest.h>

#include <ctime>

#include "connections/RemoteListing.h"
#include "core/DuvaneError.h"

namespace skerro {
namespace {

Date localTime(int year, int month, int day, int hour, int minute) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

TEST(RemoteListingTest, ReadsLsLongLines) {
    const Date now = localTime(2024, 6, 1, 12, 0);
    std::optional<FileItem> folder =
        parseLsLongLine("drwxr-xr-x    5 alice    staff         160 Mar  3 14:05 Documents", "/home", now);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name, "Documents");
    EXPECT_EQ(folder->url, "/home/Documents");
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_EQ(folder->size, -1);
    EXPECT_EQ(folder->owner, "alice");
    EXPECT_EQ(folder->posixPermissions, 0755);
    EXPECT_EQ(folder->modified, localTime(2024, 3, 3, 14, 5));
    // A recent date more than a day ahead belongs to last year.
    EXPECT_EQ(parseListingDate("Dec 24 10:00", now), localTime(2023, 12, 24, 10, 0));
    std::optional<FileItem> link =
        parseLsLongLine("lrwxr-xr-x 1 root wheel 11 Jan 1 2020 tmp -> private/tmp", "/", now);
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymlink);
    EXPECT_FALSE(link->isDirectory);
    EXPECT_EQ(link->linkTarget, "private/tmp");
    EXPECT_EQ(link->size, 11);
    std::optional<FileItem> special = parseLsLongLine("-rwsr-xr-x+ ? u g 5 Jan 1 2020  spaced", "/", now);
    ASSERT_TRUE(special);
    EXPECT_EQ(special->posixPermissions, 0755);
    EXPECT_EQ(special->name, " spaced");
}

// Pipes, sockets and devices are items of their own kind; lines that do not parse still fail.
TEST(RemoteListingTest, SpecialFilesAreListedAsItemsThatAreNeitherFoldersNorFiles) {
    const Date now = localTime(2024, 6, 1, 12, 0);
    struct Case {
        const char* line;
        const char* name;
        bool special;
        std::int64_t size;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"prw-r--r-- 1 u g 0 Jan 1 2020 queue", "queue", true, 0},
             {"srwxr-xr-x 1 u g 0 Jan 1 2020 agent.sock", "agent.sock", true, 0},
             {"crw-rw-rw- 1 root root 0 Jan 1 2020 null", "null", true, 0},
             {"brw-rw---- 1 root disk 8, 0 Jan 1 2020 sda", "sda", true, 0},
             {"crw--w---- 1 root tty 136, 3 Mar  3 14:05 3", "3", true, 0},
             {"-rw-r--r-- 1 u g 7 Jan 1 2020 plain", "plain", false, 7},
         }) {
        const std::optional<FileItem> item = parseLsLongLine(c.line, "/x", now);
        if (!item) {
            ADD_FAILURE() << c.line;
            continue;
        }
        EXPECT_EQ(item->name, c.name) << c.line;
        EXPECT_EQ(item->isSpecialFile, c.special) << c.line;
        EXPECT_FALSE(item->isDirectory) << c.line;
        EXPECT_FALSE(item->isSymlink) << c.line;
        EXPECT_EQ(item->size, c.size) << c.line;
    }
    for (const char* line : {"xrw-r--r-- 1 u g 0 Jan 1 2020 what", "prw-r--r-- 1 u g 1,, 2 Jan 1 2020 odd"})
        EXPECT_FALSE(parseLsLongLine(line, "/x", now)) << line;
    const std::string withPipe =
        "sftp> ls -la\n-rw-r--r-- 1 u g 5 Jan 1 2020 a\nprw------- 1 u g 0 Jan 1 2020 fifo\n"
        "srwx------ 1 u g 0 Jan 1 2020 sock\n";
    EXPECT_EQ(parseSFTPListing(withPipe, "/x", now, false).size(), 3u);
}

TEST(RemoteListingTest, ReadsDOSLines) {
    std::optional<FileItem> folder = parseDOSLine("01-15-24  03:04PM       <DIR>          Photos", "/");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_EQ(folder->modified, localTime(2024, 1, 15, 15, 4));
    std::optional<FileItem> file = parseDOSLine("01-15-24  15:04 1024 notes.txt", "/");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, 1024);
    EXPECT_EQ(file->modified, localTime(2024, 1, 15, 15, 4));
}

TEST(RemoteListingTest, SFTPListingIsTakenWholeOrNotAtAll) {
    const Date now = std::chrono::system_clock::now();
    const std::string ok =
        "sftp> cd \"/x\"\nsftp> ls -la\ndrwxr-xr-x 2 u g 4096 Jan 1 2020 .\n"
        "drwxr-xr-x 2 u g 4096 Jan 1 2020 ..\n-rw-r--r-- 1 u g 5 Jan 1 2020 a\nsftp> bye\n";
    EXPECT_EQ(parseSFTPListing(ok, "/x", now, false).size(), 1u);
    for (const std::string& bad : {
             std::string("xrw-r--r-- 1 u g 5 Jan 1 2020 tty\n"),
             std::string("-rw-r--r-- 1 u g 5 Jan 1 2020 a\x01z\n"),
             std::string("-rw-r--r-- 1 u g 5 Jan 1 2020 a\n-rw-r--r-- 1 u g 5 Jan 1 2020 a\n"),
             std::string("total 8\n"),
             std::string(""),
         }) {
        EXPECT_THROW(parseSFTPListing(bad, "/x", now, false), DuvaneError) << bad;
    }
    EXPECT_TRUE(parseSFTPListing("sftp> cd \"/x\"\nsftp> ls -la\nsftp> bye\n", "/x", now, true).empty());
    EXPECT_TRUE(isEchoOnlyOutput("sftp> cd \"/x\"\nsftp> ls -la\n\nsftp> bye\n", "cd \"/x\"", "ls -la"));
    EXPECT_FALSE(isEchoOnlyOutput("sftp> cd \"/x\"\nsftp> ls -la\nx\nsftp> bye\n", "cd \"/x\"", "ls -la"));
    // FTP: total lines and bare carriage returns are skipped there; blanks are not.
    EXPECT_TRUE(parseFTPListing("total 0\n\r\n", "/", now).empty());
    EXPECT_THROW(parseFTPListing("   \n", "/", now), DuvaneError);
    EXPECT_EQ(parseFTPNameListing("a\r\n.\r\n..\r\nb c\n\r\n"), (std::vector<std::string>{"a", "b c"}));
}

}  // namespace
}  // namespace skerro
