/*
 * Checks the texts made for sizes, transfer rates, permissions and dates, and the reading of typed
 * permissions, largely through tables of input and expected result. The results depend on
 * process-wide settings: locale, time zone, string table and date pattern. The fixture sets US
 * English and UTC before each test and resets the locale and the pattern afterwards, while a test
 * that loads a string table puts it back itself. A date pattern is first stored with
 * setListDateFormat and then put in force with applyDateFormatSetting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Localizer.h"
#include "settings/Formatters.h"

using namespace skerro;
using namespace std::chrono_literals;

namespace {

// Texts depend on the locale and the time zone: fix both.
class FormattersTest : public ::testing::Test {
protected:
    void SetUp() override { setFormattingLocale("en_US", "UTC"); }
    // The date test begins by reading the formatter without setting a pattern, so the initial one
    // has to be in force again after every test, whatever order they run in. The pattern is stored
    // before it is applied.
    void TearDown() override {
        setFormattingLocale({});
        setListDateFormat("dd.MM.yy HH:mm");
        applyDateFormatSetting();
    }
};

// 2026-12-15 15:04:05 UTC.
const Date sampleDate = Date(std::chrono::seconds(1797347045));

}  // namespace

TEST_F(FormattersTest, ByteCountsStepUpAtEachThousand) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // Decimals grow with the unit: none for KB, one for MB, two for GB and above, with trailing
    // zeros dropped. The unit is chosen after rounding: 999,949,999 is 999.9 MB, but 999,950,000
    // would round to 1000.0 MB and so becomes 1 GB.
    for (const Case& c : std::initializer_list<Case>{
             {0, "0 bytes"},
             {1, "1 byte"},
             {999, "999 bytes"},
             {1000, "1 KB"},
             {1499, "1 KB"},
             {999'499, "999 KB"},
             {999'500, "1 MB"},  // rounds to 1000 KB, so it is written in the next unit
             {1'000'000, "1 MB"},
             {1'234'567, "1.2 MB"},
             {999'949'999, "999.9 MB"},
             {999'950'000, "1 GB"},
             {1'234'567'890, "1.23 GB"},
             {1'500'000'000'000, "1.5 TB"},
             {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
         }) {
        EXPECT_EQ(byteCountFormatter().string(c.bytes), c.text) << c.bytes;
    }
}

TEST_F(FormattersTest, SizesFollowTheDisplayModeAndShowADashForFolders) {
    struct Case {
        std::int64_t bytes;
        SizeDisplay display;
        const char* full;
        const char* compact;
    };
    // A negative count stands for a size that is not known and gives a dash in both modes. The
    // compact form drops the unit in exact mode alone; in human mode "0 bytes" keeps it, as the
    // number would otherwise have no scale.
    for (const Case& c : std::initializer_list<Case>{
             {-1, SizeDisplay::exact, "\u2014", "\u2014"},
             {-1, SizeDisplay::human, "\u2014", "\u2014"},
             {0, SizeDisplay::exact, "0 bytes", "0"},
             {0, SizeDisplay::human, "0 bytes", "0 bytes"},
             {1'234'567, SizeDisplay::exact, "1,234,567 bytes", "1,234,567"},
             {1'234'567, SizeDisplay::human, "1.2 MB", "1.2 MB"},
             {999, SizeDisplay::exact, "999 bytes", "999"},
         }) {
        EXPECT_EQ(formatSize(c.bytes, c.display), c.full) << c.bytes << " " << rawValue(c.display);
        EXPECT_EQ(formatSizeCompact(c.bytes, c.display), c.compact) << c.bytes << " " << rawValue(c.display);
    }
}

TEST_F(FormattersTest, NumbersFollowTheLocaleAndUnitsTheStringTable) {
    setFormattingLocale("de_DE", "UTC");
    // The word for bytes comes from the table, the separators from the locale. "MB" has no entry
    // here and stays as it is.
    Localizer::shared().setTable("de", {{"bytes", "Byte"}});
    EXPECT_EQ(formatSize(1'234'567, SizeDisplay::exact), "1.234.567 Byte");
    EXPECT_EQ(formatSize(1'234'567, SizeDisplay::human), "1,2 MB");
    // TearDown resets the locale but not the string table, so the table is put back here.
    Localizer::shared().setTable("en", {});
}

// A size field's text names the bytes exactly, in the locale's numbers and without grouping, so that
// reading it back gives the same size.
TEST_F(FormattersTest, ExactSizesKeepEveryByteInTheLargestUnitThatCan) {
    struct Case {
        std::int64_t bytes;
        const char* english;
        const char* german;
    };
    // The largest unit is used as long as the number stays short: 1,450,000 fits as 1.45 MB, but
    // 1,234,567 would need six decimals in MB and is written as 1234.567 KB. Nothing is rounded.
    // TB is the last step, so 5,000,000,000,000,000 gives 5000 TB.
    for (const Case& c : std::initializer_list<Case>{
             {0, "0 B", "0 B"},
             {999, "999 B", "999 B"},
             {1'000, "1 KB", "1 KB"},
             {1'500, "1.5 KB", "1,5 KB"},
             {1'500'000, "1.5 MB", "1,5 MB"},
             {1'450'000, "1.45 MB", "1,45 MB"},
             {1'234'567, "1234.567 KB", "1234,567 KB"},
             {2'250'000'000, "2.25 GB", "2,25 GB"},
             {1'500'000'000'000, "1.5 TB", "1,5 TB"},
             {5'000'000'000'000'000, "5000 TB", "5000 TB"},
         }) {
        // The locale is switched twice for each case, so this also shows that the formatter
        // follows a change made after its earlier use.
        setFormattingLocale("en_US", "UTC");
        EXPECT_EQ(byteCountFormatter().exactString(c.bytes), c.english) << c.bytes;
        setFormattingLocale("de_DE", "UTC");
        EXPECT_EQ(byteCountFormatter().exactString(c.bytes), c.german) << c.bytes;
    }
}

TEST_F(FormattersTest, TransferRatesUseWholeBytesPerSecond) {
    struct Case {
        double rate;
        const char* text;
    };
    // Zero, negative and non-finite rates give a dash. Other rates lose their fraction before they
    // are formatted: 1.99 counts as 1 and takes the singular "byte". A double beyond the 64-bit
    // range has no defined conversion to an integer, so 1e300 must be limited first.
    for (const Case& c : std::initializer_list<Case>{
             {0, "\u2013"},
             {-5, "\u2013"},
             {std::numeric_limits<double>::infinity(), "\u2013"},
             {std::nan(""), "\u2013"},
             {0.5, "0 bytes/s"},
             {1.99, "1 byte/s"},
             {12'300'000.7, "12.3 MB/s"},
             {1e300, "9.22 EB/s"},  // clamped, not overflowed
         }) {
        EXPECT_EQ(formatTransferRate(c.rate), c.text) << c.rate;
    }
}

TEST_F(FormattersTest, PermissionTextsShowTheNineBitsAfterTheType) {
    struct Case {
        std::optional<mode_t> mode;
        char type;
        const char* text;
    };
    // A missing mode gives an empty text, whereas mode 0 is a real value and gives nine dashes
    // after the type. 04755 reads like 0755, because the set-user-id bit lies above the nine
    // shown.
    for (const Case& c : std::initializer_list<Case>{
             {0755, 'd', "drwxr-xr-x"},
             {0644, '-', "-rw-r--r--"},
             {04755, '-', "-rwxr-xr-x"},  // set-id and sticky bits are not shown
             {0777, 'l', "lrwxrwxrwx"},
             {0, '-', "----------"},
             {std::nullopt, 'd', ""},
         }) {
        EXPECT_EQ(permissionString(c.mode, c.type), c.text) << (c.mode ? *c.mode : -1) << c.type;
    }
}

TEST_F(FormattersTest, TypedPermissionsAreReadAsOctalOrLetters) {
    struct Case {
        const char* text;
        std::optional<mode_t> bits;
    };
    // Two forms are accepted once blanks and tabs at the ends are gone: three or four octal
    // digits, or nine permission letters with an optional type character before them. The type
    // counts as one character even when it takes two bytes in UTF-8. The octal form keeps a fourth
    // digit, so "4755" gives 04755.
    for (const Case& c : std::initializer_list<Case>{
             {" 644\t", 0644},
             {"0644", 0644},
             {"4755", 04755},
             {"rw-r--r--", 0644},
             {"drwxr-xr-x", 0755},
             {"?rwxrwxrwx", 0777},
             {"\u00E4rwx------", 0700},  // any type character, also beyond ASCII
             {"---------", 0},
             {"64", std::nullopt},
             {"12345", std::nullopt},
             {"888", std::nullopt},
             {"7a5", std::nullopt},
             {"rwxrwxrw", std::nullopt},
             {"r-xr-xr-q", std::nullopt},
             {"wrxr-xr-x", std::nullopt},  // letters only in their own positions
             {"RWXR-XR-X", std::nullopt},
             {"rwxr-xr-x\n", std::nullopt},  // line breaks are not trimmed
             {"ddrwxr-xr-x", std::nullopt},
             {"\u00E4\u00E4rwxr-xr", std::nullopt},
             {"", std::nullopt},
         }) {
        auto bits = parsePermissions(c.text);
        EXPECT_EQ(bits, c.bits) << "'" << c.text << "' gave " << (bits ? std::to_string(*bits) : "none");
    }
    // The formatted text carries a type character, so this goes through the ten-character form.
    // The modes stay within 0777, as higher bits would be lost in the text.
    for (mode_t mode : {0000, 0644, 0755, 0777, 0500})
        EXPECT_EQ(parsePermissions(permissionString(mode, 'd')), mode) << mode;
}

TEST_F(FormattersTest, ListDatesFollowTheDateFormatSetting) {
    EXPECT_EQ(listDateFormatter().string(sampleDate), "15.12.26 15:04") << "the initial pattern";
    setListDateFormat("yyyy-MM-dd");
    applyDateFormatSetting();
    EXPECT_EQ(listDateFormatter().string(sampleDate), "2026-12-15");
    EXPECT_EQ(listDateFormatter().pattern(), "yyyy-MM-dd");

    // An empty pattern selects the locale's short styles.
    setListDateFormat("");
    applyDateFormatSetting();
    std::string shortStyle = listDateFormatter().string(sampleDate);
    // Two fragments are compared instead of the whole text, so the separator and the mark for the
    // afternoon may vary with the locale data.
    EXPECT_TRUE(shortStyle.starts_with("12/15/26")) << shortStyle;  // the locale's short date, then its time
    EXPECT_NE(shortStyle.find("3:04"), std::string::npos) << shortStyle;

    // A pattern with a letter that names no date field would give empty dates: the short styles instead.
    EXPECT_FALSE(listDateFormatter().setPattern("yyyy t"));
    EXPECT_EQ(listDateFormatter().string(sampleDate), shortStyle);
    // Quotes make the t literal text, so the same letter that was refused above is now accepted.
    EXPECT_TRUE(listDateFormatter().setPattern("'t' yyyy"));
    EXPECT_EQ(listDateFormatter().string(sampleDate), "t 2026");

    // Tokyo is nine hours ahead of UTC, so 15:04 on the 15th becomes 00:04 on the 16th.
    setFormattingLocale("en_US", "Asia/Tokyo");
    // setPattern above replaced the pattern in force, so it is stored and applied anew.
    setListDateFormat("dd.MM.yy HH:mm");
    applyDateFormatSetting();
    EXPECT_EQ(listDateFormatter().string(sampleDate), "16.12.26 00:04") << "dates are shown in the time zone";
}
