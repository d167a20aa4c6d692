/*
 * Checks UUIDs, Base64 and the clock functions through their public calls alone. UUIDs are drawn,
 * printed, parsed back and collected in sets, where a repeat shows as a size that is too small.
 * The fork test sends a child's draws through a pipe so that the parent can compare them with its
 * own. The tests share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
        // The text is laid out 8-4-4-4-12 with hyphens at 8, 13, 18 and 23. Index 14 therefore
        // opens the third group and holds the version digit, while index 19 opens the fourth,
        // whose top two bits are fixed at 10, leaving 8, 9, A or B.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
        EXPECT_EQ(Uuid::fromString(text), uuid);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

// UUIDs name journal records and working files, so no two may ever be equal: not across the
// kernel's pages of random bytes they are drawn from, not across threads, and not between a
// process and a child it forks (crash tests and tools fork), which starts out with its parent's
// memory.
TEST(UuidTest, NoTwoAreEqualAcrossPagesThreadsAndForks) {
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(Uuid::random());
    std::vector<Uuid> fromThread;
    // The thread is joined in the same statement, so the vector has no writer left when it is read
    // below.
    std::thread([&] {
        for (int i = 0; i < 1000; ++i) fromThread.push_back(Uuid::random());
    }).join();
    seen.insert(fromThread.begin(), fromThread.end());
    EXPECT_EQ(seen.size(), 2000u);

    for (int round = 0; round < 3; ++round) {
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(channel[0]);
            // Eight draws make 128 bytes, which a pipe buffers without a reader, so the child can
            // finish before the parent reads. It leaves through _exit so that it neither runs the
            // rest of the test program nor flushes output buffers copied from the parent.
            for (int i = 0; i < 8; ++i) {
                const Uuid drawn = Uuid::random();
                if (::write(channel[1], drawn.bytes().data(), drawn.bytes().size()) != 16) ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(channel[1]);
        std::vector<Uuid> parent;
        for (int i = 0; i < 8; ++i) parent.push_back(Uuid::random());
        for (int i = 0; i < 8; ++i) {
            std::array<std::uint8_t, 16> bytes{};
            // The parent has closed its own write end, so a child that died early makes this read
            // return 0 and fail the assertion instead of blocking for good.
            ASSERT_EQ(::read(channel[0], bytes.data(), bytes.size()), 16) << "round " << round;
            std::string text;
            for (const std::uint8_t byte : bytes) text += static_cast<char>(byte);
            for (const Uuid& mine : parent)
                EXPECT_NE(std::string(mine.bytes().begin(), mine.bytes().end()), text)
                    << "round " << round << ": the child drew what the parent drew";
        }
        ::close(channel[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
}

TEST(UuidTest, ParsingRefusesMalformedTexts) {
    EXPECT_TRUE(Uuid::fromString("0f8fad5b-d9cb-469f-a165-70867728950e").has_value());
    // One digit short; 36 characters long but with the first hyphen missing; a letter that is no
    // hex digit; underscores for hyphens.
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
        // Bytes are added after the check, so the first pass covers empty input and the last
        // covers 19 bytes, with every remainder modulo 3 met on the way. The values wrap in the
        // cast: 200, 237, then 274 becomes 18.
        bytes.push_back(static_cast<std::uint8_t>(length * 37 + 200));
    }
    // Three bytes fill "Zm9v"; the fourth is left alone and needs two padding signs.
    EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
    // A length that is no multiple of four, a character outside the alphabet, padding inside a
    // group, and data after padding.
    for (const char* bad : {"Zm9", "Zm9v!g==", "Z=9v", "Zg==Zg=="}) EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(ClockTest, DatesRoundTripThroughSeconds) {
    // A quarter is exact in binary, so the fraction itself adds no rounding error to the round
    // trip.
    Date date = dateFromSecondsSince1970(1700000000.25);
    EXPECT_DOUBLE_EQ(secondsSince1970(date), 1700000000.25);
    double before = monotonicSeconds();
    EXPECT_GE(monotonicSeconds(), before);
}
