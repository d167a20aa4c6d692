/*
 * Compares typed paths with their expansions, reading root's home from the password database
 * instead of assuming where it is.
 */
#include <pwd.h>

#include <gtest/gtest.h>

#include "platform/StandardPaths.h"

namespace skerro {
namespace {

TEST(StandardPathsTest, ExpandsALeadingTildeThroughHomeAndThePasswordDatabase) {
    const std::string home = StandardPaths::home().string();
    const passwd* root = getpwnam("root");
    ASSERT_NE(root, nullptr);
    // Copied at once, because a later lookup may overwrite the record getpwnam returns.
    const std::string rootHome = root->pw_dir;
    struct Case {
        std::string typed;
        std::string expanded;
    };
    // If root's home is "/", "~root/x" must give "/x", not "//x". Unknown users and tildes past
    // the start stay as typed.
    for (const Case& c : std::initializer_list<Case>{
             {"~", home},
             {"~/Documents/a b", home + "/Documents/a b"},
             {"~root", rootHome},
             {"~root/x", (rootHome == "/" ? "" : rootHome) + "/x"},
             {"~no-such-user-4711/x", "~no-such-user-4711/x"},
             {"a/~", "a/~"},
             {"/tmp/~x", "/tmp/~x"},
             {"", ""},
         }) {
        EXPECT_EQ(StandardPaths::expandTilde(c.typed), c.expanded) << c.typed;
    }
}

}  // namespace
}  // namespace skerro
