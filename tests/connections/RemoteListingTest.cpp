/*
 * Checks the parsers that turn remote directory listings into FileItem values: Unix long lines,
 * DOS lines, whole sftp transcripts and the FTP answers to LIST, NLST and MLSD. The parsers of a
 * single line return nothing for text they cannot read, while those of a whole sftp or LIST answer
 * throw DuvaneError and give no partial result. Dates without a year are resolved against `now`,
 * so the tests that read them pass a fixed one. Expected local times are built with localTime(),
 * which keeps them independent of the time zone the tests run in.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "connections/RemoteListing.h"
#include "core/DuvaneError.h"

namespace skerro {
namespace {

// Takes the month as 1 to 12; std::tm counts months from 0 and years from 1900.
Date localTime(int year, int month, int day, int hour, int minute) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    // -1 leaves it to mktime whether daylight saving time applies on that day; a fixed 0 would
    // move summer times by an hour in zones that have it.
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

TEST(RemoteListingTest, ReadsLsLongLines) {
    const Date now = localTime(2024, 6, 1, 12, 0);
    // "Mar 3 14:05" has no year and lies before `now`, June 1 2024, so it is read as 2024.
    std::optional<FileItem> folder =
        parseLsLongLine("drwxr-xr-x    5 alice    staff         160 Mar  3 14:05 Documents", "/home", now);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name, "Documents");
    EXPECT_EQ(folder->url, "/home/Documents");
    EXPECT_TRUE(folder->isDirectory);
    // A folder's size column, 160 here, is not taken over; -1 stands in its place.
    EXPECT_EQ(folder->size, -1);
    EXPECT_EQ(folder->owner, "alice");
    EXPECT_EQ(folder->posixPermissions, 0755);
    EXPECT_EQ(folder->modified, localTime(2024, 3, 3, 14, 5));
    // A recent date more than a day ahead belongs to last year.
    EXPECT_EQ(parseListingDate("Dec 24 10:00", now), localTime(2023, 12, 24, 10, 0));
    // The name ends at " -> " and the rest is the target. Unlike a folder, a link keeps its size
    // column: 11 is the length of "private/tmp".
    std::optional<FileItem> link =
        parseLsLongLine("lrwxr-xr-x 1 root wheel 11 Jan 1 2020 tmp -> private/tmp", "/", now);
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymlink);
    EXPECT_FALSE(link->isDirectory);
    EXPECT_EQ(link->linkTarget, "private/tmp");
    EXPECT_EQ(link->size, 11);
    // Several oddities in one line: the "s" counts as the owner's execute bit while set-user-ID
    // itself is not kept, which leaves 0755; the "+" after the mode and a "?" as link count are
    // accepted; and just one blank separates date and name, so the second belongs to the name.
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
    // Devices show a major and a minor number where other lines have the size, so "8, 0" takes two
    // fields and the size becomes 0. The last device is named "3", which must not be mistaken for
    // a part of its date or number.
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
            // Records the failure and goes on, where an ASSERT would leave the test at the first
            // bad row.
            ADD_FAILURE() << c.line;
            continue;
        }
        EXPECT_EQ(item->name, c.name) << c.line;
        EXPECT_EQ(item->isSpecialFile, c.special) << c.line;
        EXPECT_FALSE(item->isDirectory) << c.line;
        EXPECT_FALSE(item->isSymlink) << c.line;
        EXPECT_EQ(item->size, c.size) << c.line;
    }
    // The first line has an unknown type letter, the second a malformed number pair.
    for (const char* line : {"xrw-r--r-- 1 u g 0 Jan 1 2020 what", "prw-r--r-- 1 u g 1,, 2 Jan 1 2020 odd"})
        EXPECT_FALSE(parseLsLongLine(line, "/x", now)) << line;
    const std::string withPipe =
        "sftp> ls -la\n-rw-r--r-- 1 u g 5 Jan 1 2020 a\nprw------- 1 u g 0 Jan 1 2020 fifo\n"
        "srwx------ 1 u g 0 Jan 1 2020 sock\n";
    // The prompt line is no entry, while the pipe and the socket count like the plain file: a,
    // fifo and sock make 3.
    EXPECT_EQ(parseSFTPListing(withPipe, "/x", now, false).size(), 3u);
}

TEST(RemoteListingTest, ReadsDOSLines) {
    // DOS lines carry month, day and year, so no `now` is passed, and the year 24 means 2024.
    // "03:04PM" here and "15:04" below are two spellings of one time and must give the same date.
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
    // The echoed commands and the entries "." and ".." do not count, which leaves only "a".
    EXPECT_EQ(parseSFTPListing(ok, "/x", now, false).size(), 1u);
    // One bad line fails the whole listing: an unknown type letter, a control character in a name,
    // or a name that comes twice. The last two texts hold no entry at all, which is refused too
    // while the last argument is false.
    for (const std::string& bad : {
             std::string("xrw-r--r-- 1 u g 5 Jan 1 2020 tty\n"),
             std::string("-rw-r--r-- 1 u g 5 Jan 1 2020 a\x01z\n"),
             std::string("-rw-r--r-- 1 u g 5 Jan 1 2020 a\n-rw-r--r-- 1 u g 5 Jan 1 2020 a\n"),
             std::string("total 8\n"),
             std::string(""),
         }) {
        EXPECT_THROW(parseSFTPListing(bad, "/x", now, false), DuvaneError) << bad;
    }
    // With the last argument true, a transcript of nothing but echoes is an empty folder and no
    // error.
    EXPECT_TRUE(parseSFTPListing("sftp> cd \"/x\"\nsftp> ls -la\nsftp> bye\n", "/x", now, true).empty());
    // Blank lines and the prompts with the two given commands or "bye" are no output; the single
    // "x" in the next text is.
    EXPECT_TRUE(isEchoOnlyOutput("sftp> cd \"/x\"\nsftp> ls -la\n\nsftp> bye\n", "cd \"/x\"", "ls -la"));
    EXPECT_FALSE(isEchoOnlyOutput("sftp> cd \"/x\"\nsftp> ls -la\nx\nsftp> bye\n", "cd \"/x\"", "ls -la"));
    // FTP: a first total line is skipped; an empty line inside is a line feed of a name or target.
    EXPECT_TRUE(parseFTPListing("total 0\r\n", "/", now).empty());
    EXPECT_THROW(parseFTPListing("total 0\n\r\n", "/", now), DuvaneError);
    EXPECT_THROW(parseFTPListing("   \n", "/", now), DuvaneError);
    // The dot entries and the blank line at the end are dropped, a name keeps its inner blank, and
    // a line may end in "\n" alone.
    EXPECT_EQ(parseFTPNameListing("a\r\n.\r\n..\r\nb c\n\r\n"), (std::vector<std::string>{"a", "b c"}));
}

// A name's or a link target's line feed reaches a LIST answer as it is and forges lines. The name
// list is matched line for line, in order: a forged line's name is only a part of that line, which
// the name list holds whole, so no forged line passes, whatever real names stand beside it.
TEST(RemoteListingTest, FTPListingsAgreeWithTheNameListLineForLine) {
    const Date now = localTime(2024, 6, 1, 12, 0);
    // Complete up to the name, which each row appends. Put twice in a row, as in file + file, the
    // second copy becomes part of the name, so a real file can be called like a whole listing
    // line.
    const std::string file = "-rw-r--r-- 1 0 0 5 Jan 01 2024 ";
    const std::string link = "lrwxrwxrwx 1 0 0 1 Jan 01 2024 ";
    struct Case {
        const char* what;
        std::string listing;
        std::string names;
        // Chooses the parser for `listing`: MLSD when true, LIST when false.
        bool machine;
        std::optional<std::vector<std::string>> expected;  // none: refused
    };
    // Order matters as much as the names do. In the row with the forged total line, skipping that
    // line would leave a, b, "total 1" from the long listing, against a, "total 1", b in the name
    // list: the same names, yet refused.
    const std::vector<Case> cases{
        {"plain, a total line first and dot entries",
         "total 3\r\ndrwxr-xr-x 2 0 0 6 Jan 01 2024 .\r\n" + file + "a b\r\n" + link + "l -> a b\r\n", "a b\r\nl\r\n",
         false, std::vector<std::string>{"a b", "l"}},
        {"an empty folder", "", "", false, std::vector<std::string>{}},
        {"the same names in another order", file + "a\r\n" + file + "b\r\n", "b\r\na\r\n", false, std::nullopt},
        {"a name the long listing lacks", file + "a\r\n", "a\r\nb\r\n", false, std::nullopt},
        // The same multiset of names on both sides: "a" and "total 1" do not exist, "b" points elsewhere.
        {"a forged total line and a link target forging an entry",
         file + "a\ntotal 1\r\n" + link + "b -> t\n" + file + "total 1\r\n", "a\ntotal 1\r\nb\r\n", false,
         std::nullopt},
        {"a link target ending in a line feed", file + "a\r\n" + link + "b -> t\n\r\n", "a\r\nb\r\n", false,
         std::nullopt},
        {"a forged line whose name a real file has", file + "foo\n" + file + "ghost\r\n" + file + file + "ghost\r\n",
         "foo\n" + file + "ghost\r\n" + file + "ghost\r\n", false, std::nullopt},
        {"MLSD with its folder lines and facts",
         "type=cdir;modify=20240101000000; .\r\ntype=pdir; ..\r\n"
         "type=file;size=5;modify=20240102030405;UNIX.mode=0640;UNIX.ownername=ada; a; b\r\n"
         "type=dir;modify=20240101000000; sub\r\nType=OS.unix=slink:/etc/x; l\r\n",
         "a; b\r\nsub\r\nl\r\n", true, std::vector<std::string>{"a; b", "sub", "l"}},
        {"MLSD with a name forging a line", "type=file;size=1; a\r\ntype=file;size=99; ghost\r\n",
         "a\r\ntype=file;size=99; ghost\r\n", true, std::nullopt},
        {"MLSD line without facts", "a\r\n", "a\r\n", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the parser and the comparison with the name list may refuse, so both calls stand
        // inside the try block.
        try {
            const std::vector<FileItem> items = checkedFTPListing(
                c.machine ? parseFTPMachineListing(c.listing, "/d") : parseFTPListing(c.listing, "/d", now), c.names);
            std::vector<std::string> names;
            for (const FileItem& item : items) names.push_back(item.name);
            // Where a refusal is expected, `expected` is empty and never equals a list of names,
            // so an accepted listing fails here. The opposite mistake, a refusal of a good
            // listing, fails in the catch block.
            EXPECT_EQ(std::optional(names), c.expected);
        } catch (const DuvaneError& error) {
            EXPECT_FALSE(c.expected) << "refused: " << error.what();
        }
    }

    // Index 7 is the MLSD row with its folder lines and facts; a row added before it moves this
    // index.
    const std::vector<FileItem> facts = parseFTPMachineListing(cases[7].listing, "/d");
    ASSERT_EQ(facts.size(), 3u);
    // The facts end at the first blank, so the semicolon inside "a; b" belongs to the name. The
    // cdir and pdir lines give no items, hence three.
    EXPECT_EQ(facts[0].url, "/d/a; b");
    EXPECT_EQ(facts[0].size, 5);
    EXPECT_EQ(facts[0].posixPermissions, 0640);
    EXPECT_EQ(facts[0].owner, "ada");
    // 1704164645 is 2024-01-02 03:04:05 UTC, the modify fact 20240102030405. MLSD times are in
    // UTC, so localTime() would be wrong here.
    EXPECT_EQ(facts[0].modified, std::chrono::system_clock::from_time_t(1704164645));
    EXPECT_TRUE(facts[1].isDirectory);
    // The link is recognized by "OS.unix=slink:", with the fact name written "Type" and the target
    // after the colon.
    EXPECT_TRUE(facts[2].isSymlink);
    EXPECT_EQ(facts[2].linkTarget, "/etc/x");
}

// A server may list any year. A date the clock cannot hold is no date at all, in every reader alike: a
// wrapped one would make a file of the year 1000 look newer than today's.
TEST(RemoteListingTest, DatesOutsideWhatTheClockHoldsAreNoDatesInEveryReader) {
    struct Case {
        int year;
        int month;  // 1..12
        int day;
        bool kept;
    };
    // A 64-bit count of nanoseconds from 1970, as in libstdc++'s system_clock, reaches from
    // September 1677 to April 2262. January 1677 and December 2262 therefore fall outside, while
    // December 1677 and January 2262 still fit.
    const std::vector<Case> cases{
        {1000, 1, 1, false}, {1600, 1, 1, false},   {1677, 1, 1, false},   {1677, 12, 31, true},
        {1678, 1, 1, true},  {1970, 1, 1, true},    {2024, 6, 15, true},   {2261, 12, 31, true},
        {2262, 1, 1, true},  {2262, 12, 31, false}, {9999, 12, 31, false},
    };
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const Date now = localTime(2024, 6, 1, 12, 0);
    const auto twoDigits = [](int value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    // The calendar day a read date names, in UTC or in the local time zone as its reader reads it.
    const auto dayOf = [](Date date, bool utc) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
        std::tm fields{};
        // The zone has to be the reader's: a local midnight shown in UTC can fall on the day
        // before or after.
        utc ? gmtime_r(&seconds, &fields) : localtime_r(&seconds, &fields);
        return std::to_string(fields.tm_year + 1900) + "-" + std::to_string(fields.tm_mon + 1) + "-" +
               std::to_string(fields.tm_mday);
    };
    for (const Case& c : cases) {
        const std::string day = std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
        // `month` counts from 1, the table from 0.
        const std::string lsDate =
            std::string(months[c.month - 1]) + " " + std::to_string(c.day) + " " + std::to_string(c.year);
        const std::string lsLine = "-rw-r--r-- 1 u g 5 " + lsDate + " a";
        // The year is written with four digits, as two could not tell 1677 from 1977.
        const std::string dosLine =
            twoDigits(c.month) + "-" + twoDigits(c.day) + "-" + std::to_string(c.year) + "  11:00AM 5 a";
        struct Reader {
            const char* name;
            bool utc;
            std::function<std::vector<FileItem>()> read;
        };
        // Each reader returns a vector, so parsers of one line and of a whole listing go through
        // the same checks. For a refused line, value() throws, which the catch block below
        // reports. The lambdas refer to strings of this round and are called only within it.
        const std::vector<Reader> readers{
            {"MLSD", true,
             [&] {
                 return parseFTPMachineListing("type=file;size=5;modify=" + std::to_string(c.year) +
                                                   twoDigits(c.month) + twoDigits(c.day) + "120000; a\r\n",
                                               "/d");
             }},
            {"FTP LIST", false, [&] { return parseFTPListing(lsLine + "\r\n", "/d", now); }},
            {"FTP LIST, DOS lines", false, [&] { return parseFTPListing(dosLine + "\r\n", "/d", now); }},
            {"SFTP ls -l", false, [&] { return parseSFTPListing("sftp> ls -la\n" + lsLine + "\n", "/d", now, false); }},
            {"ls -l line", false, [&] { return std::vector<FileItem>{parseLsLongLine(lsLine, "/d", now).value()}; }},
            {"DOS line", false, [&] { return std::vector<FileItem>{parseDOSLine(dosLine, "/d").value()}; }},
            {"listing date", false,
             [&] {
                 FileItem item;
                 // This reader gives only a date, so it is put into an otherwise empty item.
                 item.modified = parseListingDate(lsDate, now);
                 return std::vector<FileItem>{item};
             }},
        };
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(reader.name) + " of " + day);
            std::vector<FileItem> items;
            try {
                items = reader.read();
            } catch (const std::exception& error) {
                // A date that cannot be held costs the entry its date and nothing more, so a
                // refusal is a failure even in the rows where `kept` is false.
                ADD_FAILURE() << "refused: " << error.what();
                continue;
            }
            // Exactly one entry is needed before front() may be used; on an empty vector it is
            // undefined.
            if (items.size() != 1) {
                ADD_FAILURE() << items.size() << " entries";
                continue;
            }
            EXPECT_EQ(items.front().modified.has_value(), c.kept);
            if (items.front().modified) {
                // Having a date is not enough: a wrapped one would be present too but name another
                // day.
                EXPECT_EQ(dayOf(*items.front().modified, reader.utc), day);
            }
        }
    }
}

}  // namespace
}  // namespace skerro
