// The external editor gets the file as its one argument and runs on its own.
#include "platform/ExternalEditor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/DuvaneError.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;

TEST(ExternalEditorTest, AnExecutableGetsTheFileAsOneArgument) {
    test::TempTree tree;
    const fs::path record = tree.path("args");
    // The script writes the argument count and each argument, all ended by a NUL, to a temporary
    // file and then renames it. The waiting loop therefore never sees a half-written record.
    const fs::path editor = tree.file("editor",
                                      "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > '" + record.string() + ".tmp'\nmv '" +
                                          record.string() + ".tmp' '" + record.string() + "'\n",
                                      0755);
    // The leading dash, the spaces and the $(...) would each show a mistake: splitting changes the
    // count, and a shell would create the file x.
    const fs::path file = tree.file("-rf $(touch x)", "text");
    ExternalEditor::open(file, editor);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The explicit length 2 keeps the NUL after the "1".
    EXPECT_EQ(tree.read("args"), std::string("1\0", 2) + file.string() + std::string(1, '\0'));
    EXPECT_FALSE(tree.exists("x"));
}

TEST(ExternalEditorTest, PathsThatAreNoEditorAreRefused) {
    test::TempTree tree;
    const fs::path file = tree.file("a.txt", "text");
    const fs::path plain = tree.file("notes", "not a program", 0644);
    // An empty path, a missing one, a file without execute permission and a folder.
    for (const fs::path& editor : {fs::path(), tree.path("missing"), plain, tree.root()}) {
        EXPECT_THROW(ExternalEditor::open(file, editor), DuvaneError) << editor;
    }
}

}  // namespace
}  // namespace skerro
