// The desktop's opener gets the file as its one argument, never a shell line, and is not waited for.
#include "platform/Launcher.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;

// Waits (bounded) until a file exists; the opener runs detached from the test.
bool waitForFile(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        if (fs::exists(path, error) && fs::file_size(path, error) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class LauncherTest : public ::testing::Test {
protected:
    // An opener that writes its argument count and its arguments, each ended by a NUL byte, and
    // then a "done" line.
    fs::path recordingOpener(const std::string& name) {
        const fs::path record = tree.path(name + ".args");
        return tree.file(name,
                         "#!/bin/sh\n"
                         "out='" +
                             record.string() +
                             "'\n"
                             "printf '%s\\0' \"$#\" \"$@\" > \"$out.tmp\"\n"
                             "mv \"$out.tmp\" \"$out\"\n",
                         0755);
    }

    static std::vector<std::string> splitAtNul(const std::string& bytes) {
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

    test::TempTree tree{{"docs/"}};
};

TEST_F(LauncherTest, TheOpenerGetsTheFilesPathAsOneArgumentUntouchedByAShell) {
    const fs::path opener = recordingOpener("opener");
    const fs::path file = tree.file("docs/a'b $(touch x) `touch y`; *.txt", "text");
    auto launcher = Launcher::makeSystem({{tree.path("missing-opener"), {}}, {opener, {"open"}}});

    launcher->open(file);
    ASSERT_TRUE(waitForFile(tree.path("opener.args"))) << "the opener after the missing one was started";
    const std::vector<std::string> arguments = splitAtNul(tree.read("opener.args"));
    EXPECT_EQ(arguments, (std::vector<std::string>{"2", "open", file.string()}));
    EXPECT_FALSE(tree.exists("docs/x") || tree.exists("x") || tree.exists("y")) << "nothing ran the name's commands";
}

TEST_F(LauncherTest, ARelativePathReachesTheOpenerAbsolute) {
    const fs::path opener = recordingOpener("opener");
    auto launcher = Launcher::makeSystem({{opener, {}}});
    const fs::path saved = fs::current_path();
    fs::current_path(tree.path("docs"));
    launcher->open("-n.txt");
    fs::current_path(saved);
    ASSERT_TRUE(waitForFile(tree.path("opener.args")));
    EXPECT_EQ(splitAtNul(tree.read("opener.args")),
              (std::vector<std::string>{"1", (fs::canonical(tree.path("docs")) / "-n.txt").string()}))
        << "a name that starts with '-' is never read as an option";
}

TEST_F(LauncherTest, NoOpenerThatCanBeStartedFailsWithTheUsersMessage) {
    const fs::path notExecutable = tree.file("not-executable", "#!/bin/sh\n", 0644);
    auto launcher = Launcher::makeSystem({{tree.path("missing"), {}}, {notExecutable, {}}, {"relative-opener", {}}});
    try {
        launcher->open(tree.path("docs"));
        FAIL() << "nothing could open it";
    } catch (const Launcher::Failure& failure) {
        EXPECT_STREQ(failure.what(), "No application could be started to open the file.");
    }
}

TEST_F(LauncherTest, CopiesFromServersAndArchivesBecomePrivateAndRunnableKindsAreRefused) {
    std::string windowsProgram = "MZ" + std::string(0x3A, '\0');
    windowsProgram += std::string("\x40\0\0\0", 4) + "PE" + std::string(2, '\0');
    struct Case {
        const char* name;
        std::string contents;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"notes.txt", "hello", false},
        {"photo.jpg", "\xff\xd8\xff\xe0", false},
        {"mz.txt", "MZ is where this text starts, and it is long enough to reach the PE offset field....", false},
        {"no-extension", "plain words", false},
        {"tool",
         "\x7f"
         "ELF\x02\x01",
         true},
        {"script", "#!/bin/sh\necho hi\n", true},
        {"run.txt", "#!/usr/bin/python3\n", true},
        {"app.desktop", "anything", true},
        {"looks-like-text.txt", "# a comment\n\n  [Desktop Entry]\nExec=xterm\n", true},
        {"prog.dat", windowsProgram, true},
        {"setup.exe", "data", true},
        {"install.SH", "echo", true},
        {"game.AppImage", "data", true},
        {"lib.jar", "PK", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path copy = tree.file(std::string("docs/") + c.name, c.contents, 0755);
        bool refused = false;
        try {
            Launcher::prepareUntrustedCopy(copy);
        } catch (const Launcher::Failure& failure) {
            refused = true;
            EXPECT_EQ(std::string(failure.what()),
                      std::string("\u201C") + c.name +
                          "\u201D could run a program when it is opened, so it is not opened from a server or an "
                          "archive. Copy it to a local folder first if you trust it.");
        }
        EXPECT_EQ(refused, c.refused);
        struct stat status {};
        ASSERT_EQ(::lstat(copy.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << "never executable, refused or not";
    }
}

TEST_F(LauncherTest, LinksAndFoldersAreRefusedWithoutTouchingWhatTheyLeadTo) {
    const fs::path target = tree.file("target.txt", "text", 0755);
    const fs::path link = tree.symlink("docs/link.txt", target);
    EXPECT_THROW(Launcher::prepareUntrustedCopy(link), Launcher::Failure);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u) << "the link's target keeps its mode";
    EXPECT_THROW(Launcher::prepareUntrustedCopy(tree.path("docs")), Launcher::Failure);
    try {
        Launcher::prepareUntrustedCopy(tree.path("docs/missing.txt"));
        FAIL();
    } catch (const Launcher::Failure& failure) {
        EXPECT_STREQ(failure.what(), "The local copy of \u201Cmissing.txt\u201D cannot be read.");
    }
}

}  // namespace
}  // namespace skerro
