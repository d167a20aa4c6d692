// The desktop's opener gets the file as its one argument, never a shell line, and is not waited for.
#include "platform/Launcher.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;

// Waits (bounded) until a file exists; the opener runs detached from the test.
bool waitForFile(const fs::path& path) {
    // The steady clock does not follow changes to the system time, so a clock adjustment during
    // the run can neither cut the wait short nor stretch it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        // An empty file does not count as a record yet. The overloads taking an error code keep a
        // missing file from throwing, so the loop simply polls again after 10 ms.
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
        // The record lies beside the script: "recorder" writes "recorder.args", the name the tests
        // wait for and read.
        const fs::path record = tree.path(name + ".args");
        // The script writes to a ".tmp" file first and renames it last, so whoever sees the record
        // sees all of it. The record's path stands between single quotes in the script, so the
        // tree's root must not contain one.
        return tree.file(name,
                         "#!/bin/sh\n"
                         "out='" +
                             record.string() +
                             "'\n"
                             "printf '%s\\0' \"$#\" \"$@\" > \"$out.tmp\"\n"
                             "mv \"$out.tmp\" \"$out\"\n",
                         0755);
    }

    // Each NUL closes one part, so empty arguments are kept and bytes after the last NUL are
    // dropped: "2\0a\0b\0" gives {"2", "a", "b"}.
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

    // Google Test builds a new fixture for each test, so no record is left over from an earlier
    // one. The fresh process of a death test gets a tree of its own too, which is why it has to be
    // told the parent's root.
    test::TempTree tree{{"docs/"}};
};

// A desktop of the test's own: one application, set as the default for manual pages and plain
// text, that records its arguments. GIO reads the desktop's variables once per process, so the
// opening runs in a fresh one (a death test that starts the test program again); it finds this
// test's folder through a variable.
class LauncherDesktopTest : public LauncherTest {
protected:
    // Environment variables are inherited by the process the death test starts, which makes this
    // the channel for the root.
    static constexpr const char* rootVariable = "SKERRO_LAUNCHER_TEST_ROOT";

    // This runs in the parent and again in the fresh process, where the files land in that
    // process's own tree and stay unused. The death test style must be chosen before the first
    // EXPECT_EXIT, because only "threadsafe" starts the program anew.
    void SetUp() override {
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        const fs::path recorder = recordingOpener("recorder");
        // GIO replaces %f with one file path, so a correct start records a count of 2: the fixed
        // option, then the file.
        tree.file("data/applications/recorder.desktop",
                  "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                      " --from-desktop %f\nMimeType=application/x-troff-man;text/plain;\n");
        // The defaults take effect because useTestDesktop() makes this folder the configuration
        // folder; the entry itself is found under "data".
        tree.file("config/mimeapps.list",
                  "[Default Applications]\napplication/x-troff-man=recorder.desktop\ntext/plain=recorder.desktop\n");
        // Creates the folder that HOME points to in the fresh process.
        tree.file("home/.keep");
        // The fresh process runs this set-up again: it keeps the parent's folder.
        ::setenv(rootVariable, tree.root().c_str(), 0);
    }
    // SetUp() does not overwrite an existing value, so without this the next test in the same
    // process would hand its child the root of this one.
    void TearDown() override { ::unsetenv(rootVariable); }

    // In the fresh process: the parent test's folder, with the desktop pointed at it.
    static fs::path useTestDesktop() {
        // The variable must be set, since a path cannot be built from a null pointer; SetUp() has
        // seen to that. Call this before anything in the process uses GIO, or the variables below
        // come too late.
        const fs::path root = std::getenv(rootVariable);
        ::setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "home/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "i3", 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        return root;
    }
};

TEST_F(LauncherDesktopTest, TheDefaultApplicationGetsAHostileNameAsOneArgumentUntouchedByAShell) {
    // If a shell read this name unquoted or inside single quotes, the command within it could run
    // and leave a file "pwned".
    const std::string name = "a'$(cd;id>pwned)'.man";
    const fs::path file = tree.file("docs/" + name, ".TH A 1\n");
    // The block runs in the fresh process and reports through its exit code: 0 once the record
    // appears, 2 if the wait runs out. Failed expectations there would not reach the parent, so
    // the contents are compared below.
    EXPECT_EXIT(
        {
            const fs::path root = useTestDesktop();
            Launcher::makeSystem()->open(root / "docs" / name);
            std::_Exit(waitForFile(root / "recorder.args") ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "")
        << "the default application was started";
    EXPECT_EQ(splitAtNul(tree.read("recorder.args")), (std::vector<std::string>{"2", "--from-desktop", file.string()}));
    // A bare "cd" goes to HOME, so the name's command would write home/pwned; the tree's root is
    // checked as well.
    EXPECT_FALSE(tree.exists("home/pwned") || tree.exists("pwned")) << "nothing ran the name's commands";
}

TEST_F(LauncherDesktopTest, ARelativePathReachesTheApplicationAbsolute) {
    tree.file("docs/-n.txt", "text");
    // The working folder changes only in the fresh process, so later tests keep theirs.
    EXPECT_EXIT(
        {
            const fs::path root = useTestDesktop();
            fs::current_path(root / "docs");
            Launcher::makeSystem()->open("-n.txt");
            std::_Exit(waitForFile(root / "recorder.args") ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    // The working folder is reported with symbolic links resolved, so the expected path is made
    // canonical too; otherwise the test would fail where the temporary folder is reached through a
    // link.
    EXPECT_EQ(splitAtNul(tree.read("recorder.args")),
              (std::vector<std::string>{"2", "--from-desktop", (fs::canonical(tree.path("docs")) / "-n.txt").string()}))
        << "a name that starts with '-' is never read as an option";
}

TEST_F(LauncherDesktopTest, ATypeWithoutAnApplicationSaysSo) {
    // The explicit length keeps the NUL among the four bytes; without it the text would end after
    // two.
    tree.file("docs/data.unknownext", std::string("\x01\x02\x00\xff", 4));
    EXPECT_EXIT(
        {
            const fs::path root = useTestDesktop();
            try {
                // Exit code 3 means the expected failure was thrown, and 0 that open() returned
                // normally. The message goes to stderr because EXPECT_EXIT matches its pattern
                // there.
                Launcher::makeSystem()->open(root / "docs/data.unknownext");
            } catch (const Launcher::Failure& failure) {
                std::fprintf(stderr, "%s\n", failure.what());
                std::_Exit(3);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3),
        "There is no application set to open \u201C"
        "data.unknownext\u201D\\.");
    EXPECT_FALSE(tree.exists("recorder.args"));
}

TEST_F(LauncherTest, CopiesFromServersAndArchivesBecomePrivateAndRunnableKindsAreRefused) {
    // "MZ" and 58 zero bytes fill offsets 0 to 0x3B. The next four bytes, at 0x3C, hold 0x40 in
    // little-endian order, and "PE" follows at exactly that offset, as in a real Windows program.
    std::string windowsProgram = "MZ" + std::string(0x3A, '\0');
    windowsProgram += std::string("\x40\0\0\0", 4) + "PE" + std::string(2, '\0');
    struct Case {
        const char* name;
        std::string contents;
        bool refused;
    };
    // Either the name or the contents is enough for a refusal: "setup.exe" holds only "data",
    // while "run.txt" is caught by its first line. Case does not matter ("install.SH"), and
    // "lib.jar" is refused although "archive.zip" starts with the same letters.
    const std::vector<Case> cases = {
        {"notes.txt", "hello", false},
        {"photo.jpg", "\xff\xd8\xff\xe0", false},
        {"dos-program", "MZ\x90\0\x03\0\0\0", true},
        {"mz.txt", "MZ is where this text starts: any such file is a program.", true},
        {"start.jnlp", "<?xml version=\"1.0\"?><jnlp/>", true},
        {"old.kdelnk", "[KDE Desktop Entry]\nExec=xterm\n", true},
        {"bom.txt", "\xEF\xBB\xBF[Desktop Entry]\nExec=xterm\n", true},
        {"tool.perl", "print 1;", true},
        {"tool.awk", "{ print }", true},
        {"tool.py3", "print(1)", true},
        {"package.deb", "!<arch>\ndebian-binary", true},
        {"app.flatpakref", "[Flatpak Ref]\nName=x\n", true},
        {"package.rpm", "data", true},
        {"notes.md", "# Title\nwords", false},
        {"page.html", "<html><body>hi</body></html>", false},
        {"archive.zip", "PK\x03\x04", false},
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
        // Starting from 0755 makes the mode check below meaningful, as the executable bits must
        // really be removed.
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
        // Compared outside the catch block, so a missing refusal fails as well as an unexpected
        // one.
        EXPECT_EQ(refused, c.refused);
        struct stat status {};
        ASSERT_EQ(::lstat(copy.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << "never executable, refused or not";
    }
}

TEST_F(LauncherTest, LinksAndFoldersAreRefusedWithoutTouchingWhatTheyLeadTo) {
    // The mode 0755 would show a change made through the link, since an accepted copy ends as
    // 0600.
    const fs::path target = tree.file("target.txt", "text", 0755);
    const fs::path link = tree.symlink("docs/link.txt", target);
    EXPECT_THROW(Launcher::prepareUntrustedCopy(link), Launcher::Failure);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u) << "the link's target keeps its mode";
    EXPECT_THROW(Launcher::prepareUntrustedCopy(tree.path("docs")), Launcher::Failure);
    // A missing file is reported with the same exception type, and the message names the file
    // without its folder.
    try {
        Launcher::prepareUntrustedCopy(tree.path("docs/missing.txt"));
        FAIL();
    } catch (const Launcher::Failure& failure) {
        EXPECT_STREQ(failure.what(), "The local copy of \u201Cmissing.txt\u201D cannot be read.");
    }
}

}  // namespace
}  // namespace skerro
