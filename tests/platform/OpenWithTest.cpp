// Open With: the applications of a file's type from the desktop entries, and a chosen one started
// with the file as one argument, never through a shell.
#include "platform/OpenWith.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/DuvaneError.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;

// The started application runs on its own after open() returns, so its record has to be polled
// for. The steady clock keeps the 20 second limit independent of changes to the system time.
bool waitForOpenedFile(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        if (fs::exists(path, error) && fs::file_size(path, error) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A part counts only once its NUL is reached, so bytes after the last NUL are dropped while empty
// arguments are kept: "2", "a" and "", each ended by NUL, give three parts.
std::vector<std::string> splitAtNul(const std::string& bytes) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : bytes) {
        if (c == '\0') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

// Two applications for plain text, each recording its arguments (count first, each ended by a NUL
// byte). GIO reads the desktop's variables once per process, so each case runs in a fresh one (a
// death test), which finds this test's folder through a variable.
class OpenWithTest : public ::testing::Test {
protected:
    static constexpr const char* rootVariable = "SKERRO_OPEN_WITH_TEST_ROOT";

    // In the "threadsafe" style the death test's child starts the program anew and runs this
    // function again, with a new tree of its own. The variable is therefore set without
    // overwriting, and the child keeps the path of the parent's tree.
    void SetUp() override {
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        for (const std::string name : {"alpha", "beta"}) {
            const fs::path record = tree.path(name + ".args");
            // The script writes to a temporary name and renames it when done, so a record that
            // exists under its final name is complete.
            const fs::path script = tree.file(name,
                                              "#!/bin/sh\nout='" + record.string() +
                                                  "'\nprintf '%s\\0' \"$#\" \"$@\" >> \"$out.tmp\"\n"
                                                  "mv \"$out.tmp\" \"$out\"\n",
                                              0755);
            tree.file("data/applications/" + name + ".desktop",
                      "[Desktop Entry]\nType=Application\nName=" + std::string(name == "alpha" ? "Alpha" : "Beta") +
                          "\nExec=" + script.string() + " %F\nMimeType=text/plain;\n");
        }
        // What update-desktop-database writes: GIO matches types to entries through it.
        tree.file("data/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=beta.desktop;alpha.desktop;\n");
        // The cache above names beta first, so alpha can lead the list only through this default.
        tree.file("config/mimeapps.list", "[Default Applications]\ntext/plain=alpha.desktop\n");
        tree.file("home/.keep");
        ::setenv(rootVariable, tree.root().c_str(), 0);
    }
    // Needed because SetUp() does not overwrite: a value left behind would point the next test at
    // this test's tree.
    void TearDown() override { ::unsetenv(rootVariable); }

    // For the child only, and before its first use of GIO. Children must work with the returned
    // root, since their own tree member is a different folder from the one the parent checks.
    static fs::path useTestDesktop() {
        const fs::path root = std::getenv(rootVariable);
        ::setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "home/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "i3", 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::chdir((root / "home").c_str());
        return root;
    }

    test::TempTree tree{{"docs/"}};
};

TEST_F(OpenWithTest, ListsTheApplicationsOfTheTypeDefaultFirstAndHonoursTheLimit) {
    tree.file("docs/notes.txt", "plain words\n");
    // The child passes its findings back through a file. It closes the stream itself because
    // _Exit() runs no destructors and would lose buffered output.
    EXPECT_EXIT(
        {
            const fs::path root = useTestDesktop();
            std::ofstream out(root / "listed");
            for (const OpenWith::Application& application : OpenWith::applicationsFor(root / "docs/notes.txt"))
                out << application.identifier << "=" << application.displayName << "\n";
            out << "limit1=" << OpenWith::applicationsFor(root / "docs/notes.txt", 1).size() << "\n";
            out.close();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string listed = tree.read("listed");
    EXPECT_EQ(listed.rfind("alpha.desktop=Alpha\n", 0), 0u) << "the default first: " << listed;
    EXPECT_NE(listed.find("beta.desktop=Beta\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("limit1=1\n"), std::string::npos) << listed;
}

TEST_F(OpenWithTest, HostileNamesArriveAsOneArgumentEachAndNothingElseRuns) {
    const fs::path dash = tree.file("docs/-rf", "text\n");
    const fs::path shelly = tree.file("docs/a b;$(touch x)", "text\n");
    // The child exits with 0 only after both records have appeared, and with 2 if either is still
    // absent when its wait ends.
    EXPECT_EXIT(
        {
            const fs::path root = useTestDesktop();
            OpenWith::open(root / "docs/-rf", "beta.desktop");
            OpenWith::open(root / "docs/a b;$(touch x)", "alpha.desktop");
            std::_Exit(waitForOpenedFile(root / "beta.args") && waitForOpenedFile(root / "alpha.args") ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    // The leading "1" is the script's own argument count; a name split at its space would raise
    // it.
    EXPECT_EQ(splitAtNul(tree.read("beta.args")), (std::vector<std::string>{"1", dash.string()}));
    EXPECT_EQ(splitAtNul(tree.read("alpha.args")), (std::vector<std::string>{"1", shelly.string()}));
    // The child's working directory is home, where a relative "touch x" would land; the root and
    // docs are checked as well.
    EXPECT_FALSE(tree.exists("x") || tree.exists("home/x") || tree.exists("docs/x")) << "no shell ran the name";
}

TEST_F(OpenWithTest, AnUnknownApplicationIsAnError) {
    tree.file("docs/notes.txt", "plain words\n");
    EXPECT_EXIT(
        {
            const fs::path root = useTestDesktop();
            try {
                OpenWith::open(root / "docs/notes.txt", "missing.desktop");
            } catch (const DuvaneError& error) {
                // Code 3 stands for the expected kind of error, 4 for another kind, and 0 for an
                // open() that returned normally.
                std::_Exit(error.kind() == DuvaneError::Kind::general ? 3 : 4);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace skerro
