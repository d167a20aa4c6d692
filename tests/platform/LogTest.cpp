/*
 * Checks that rendering a log message puts public values into the text and replaces private ones
 * with a fixed marker.
 */
#include <gtest/gtest.h>

#include "platform/Log.h"

using namespace skerro;

// Paths, names and typed text reach the system log only as "<private>" unless marked public.
TEST(LogTest, RenderFillsPlaceholdersAndRedactsPrivateValues) {
    struct Case {
        const char* format;
        std::vector<LogArg> args;
        const char* expected;
    };
    // A LogArg built from a bare text counts as private, so forgetting to mark a value hides it. A
    // placeholder without an argument is kept.
    const Case cases[] = {
        {"Copied %@ files", {LogArg::publicValue("12")}, "Copied 12 files"},
        {"Cannot open %@", {LogArg::privateValue("/home/ann/secret.txt")}, "Cannot open <private>"},
        {"Cannot open %@", {LogArg{"/home/ann/secret.txt"}}, "Cannot open <private>"},
        {"%@ failed: %@", {LogArg::publicValue("rename"), LogArg::privateValue("a.txt")}, "rename failed: <private>"},
        {"No argument for %@", {}, "No argument for %@"},
    };
    for (const Case& c : cases) EXPECT_EQ(Log::render(c.format, c.args), c.expected) << c.format;
}
