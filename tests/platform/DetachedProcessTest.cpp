/*
 * Starts real programs through spawnDetached and checks what reaches them and how a failed start
 * is reported. The started script leaves its findings as files in a temporary tree, and the test
 * runs the main queue until the marker file appears before it reads them.
 */
#include "platform/DetachedProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "platform/Dispatch.h"
#include "platform/DuvaneError.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;

// Waits (at most ten seconds) until the started program has written its whole record.
std::string waitForDetachedRecord(const test::TempTree& tree) {
    Dispatch::main().runUntil([&] { return tree.exists("done"); }, 10);
    // After a timeout without a record this gives an empty string, so the caller's comparison
    // fails with a readable message.
    return tree.exists("record.txt") ? tree.read("record.txt") : std::string();
}

TEST(DetachedProcessTest, StartsTheProgramInItsFolderWithItsArgumentsUnparsedAndNoInput) {
    test::TempTree tree;
    const fs::path folder = tree.folder("a folder; with $(odd) 'name'");
    // The script prints its working folder, each argument on its own line and then whatever cat
    // reads from stdin. It touches done last, so that file's existence means record.txt is
    // complete.
    const fs::path program =
        tree.file("bin/record",
                  "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; cat; } > '" +
                      tree.path("record.txt").string() + "'\ntouch '" + tree.path("done").string() + "'\n",
                  0755);
    spawnDetached({program.string(), "one two", "$(three)"}, folder);
    EXPECT_EQ(waitForDetachedRecord(tree), folder.string() + "\none two\n$(three)\n") << "stdin reads as empty";
}

TEST(DetachedProcessTest, AProgramThatCannotStartIsAnErrorWithTheSystemsCode) {
    test::TempTree tree;
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool searchPath;
        DuvaneError::Kind kind;
        int code;
    };
    const fs::path notExecutable = tree.file("plain.txt", "text", 0644);
    // Only the third case sets searchPath, as its bare name has to be looked up; the other two
    // give full paths.
    for (const Case& c : std::initializer_list<Case>{
             {"missing program", {tree.path("missing").string()}, false, DuvaneError::Kind::notFound, ENOENT},
             {"not executable", {notExecutable.string()}, false, DuvaneError::Kind::permissionDenied, EACCES},
             {"a name on no path entry", {"skerro-no-such-program"}, true, DuvaneError::Kind::notFound, ENOENT},
         }) {
        try {
            spawnDetached(c.arguments, std::nullopt, c.searchPath);
            // Not fatal, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": started";
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.what << ": " << error.description();
            EXPECT_EQ(error.code(), std::error_code(c.code, std::generic_category())) << c.what;
        }
    }
}

}  // namespace
}  // namespace skerro
