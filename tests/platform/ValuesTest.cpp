#include <gtest/gtest.h>

#include <set>

#include "platform/Base64.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

using namespace skerro;

TEST(UuidTest, RandomVersionFourInUpperCaseTextThatParsesBack) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        Uuid uuid = Uuid::random();
        std::string text = uuid.uuidString();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
        EXPECT_EQ(Uuid::fromString(text), uuid);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(UuidTest, ParsingRefusesMalformedTexts) {
    EXPECT_TRUE(Uuid::fromString("0f8fad5b-d9cb-469f-a165-70867728950e").has_value());
    for (const char* bad : {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bd9cb-469f-a165-70867728950e0",
                            "0f8fad5b-d9cb-469f-a165-70867728950g", "0f8fad5b_d9cb_469f_a165_70867728950e"})
        EXPECT_FALSE(Uuid::fromString(bad).has_value()) << bad;
    EXPECT_TRUE(Uuid().isNil());
}

TEST(Base64Test, RoundTripsEveryLengthAndRefusesJunk) {
    std::vector<std::uint8_t> bytes;
    for (int length = 0; length < 20; ++length) {
        auto text = base64Encode(bytes);
        EXPECT_EQ(base64Decode(text), bytes) << text;
        bytes.push_back(static_cast<std::uint8_t>(length * 37 + 200));
    }
    EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
    for (const char* bad : {"Zm9", "Zm9v!g==", "Z=9v", "Zg==Zg=="}) EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(ClockTest, DatesRoundTripThroughSeconds) {
    Date date = dateFromSecondsSince1970(1700000000.25);
    EXPECT_DOUBLE_EQ(secondsSince1970(date), 1700000000.25);
    double before = monotonicSeconds();
    EXPECT_GE(monotonicSeconds(), before);
}
