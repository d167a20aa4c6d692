/*
 * Runs parseByteSize over a table of texts and compares the byte count, or the missing value where
 * a text is no size.
 */
#include "search/ParseByteSize.h"

#include <gtest/gtest.h>

namespace skerro {
namespace {

TEST(ParseByteSizeTest, ReadsDecimalUnitsAndRefusesWhatIsNoSize) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> bytes;
    };
    // Units step by 1000 in either letter case, and a comma works as a decimal point: "2,5 GB" is
    // 2.5 × 1,000,000,000. An exponent is applied before the unit, so "1.5e3 KB" is 1500 × 1000.
    // Fractions of a byte are cut, so "0.9" gives 0. A number needs no unit, but a unit needs a
    // number.
    for (const Case& c : std::initializer_list<Case>{
             {"1 KB", 1000},
             {"700K", 700000},
             {"2,5 GB", 2500000000},
             {"1.5e3 KB", 1500000},
             {"10 b", 10},
             {"42", 42},
             {"0.9", 0},
             {"-1 KB", -1000},
             {" \t3 mb\t ", 3000000},
             {"1 TB", 1000000000000},
             {"2G", 2000000000},
             {"9223372036854775807", std::nullopt},  // rounds to 2^63 as a double: outside the range
             {"9e18", 9000000000000000000},
             {"1e30 TB", std::nullopt},
             {"-1e30", std::nullopt},
             {"inf", std::nullopt},
             {"nan KB", std::nullopt},
             {"", std::nullopt},
             {"   ", std::nullopt},
             {"KB", std::nullopt},
             {"B", std::nullopt},
             {"abc", std::nullopt},
             {"5 XB", std::nullopt},
             {"1 KiB", std::nullopt},
             {"0x10", std::nullopt},
             {"1.2.3 MB", std::nullopt},
         }) {
        EXPECT_EQ(parseByteSize(c.text), c.bytes) << "\"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace skerro
