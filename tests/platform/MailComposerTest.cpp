// Sending files by email: how each kind of mail client is given the files, and the desktop's default
// mail client really started with them.
#include "platform/MailComposer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/DuvaneError.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using MailComposer::Form;
using MailComposer::MailClient;

// A name a shell or a client's own list parsing would take apart.
constexpr const char* hostileName = "it's \"a\", b $(touch x).txt";

// The executable's file name decides, with or without a folder. The same Thunderbird entry started
// through flatpak gets the link form, as does an unknown or empty client.
TEST(MailComposerTest, TheProgramTheEntryStartsDecidesTheForm) {
    const struct {
        MailClient client;
        Form form;
    } cases[] = {
        {{"thunderbird.desktop", "thunderbird"}, Form::thunderbird},
        {{"org.mozilla.Thunderbird.desktop", "/usr/bin/thunderbird"}, Form::thunderbird},
        {{"org.mozilla.Thunderbird.desktop", "/usr/bin/flatpak"}, Form::mailtoLink},
        {{"org.kde.kmail2.desktop", "kmail"}, Form::kmail},
        {{"claws-mail.desktop", "/usr/bin/claws-mail"}, Form::clawsMail},
        {{"sylpheed.desktop", "sylpheed"}, Form::clawsMail},
        {{"org.gnome.Evolution.desktop", "evolution"}, Form::mailtoLink},
        {{"org.gnome.Geary.desktop", "geary"}, Form::mailtoLink},
        {{"", ""}, Form::mailtoLink},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailComposer::formFor(c.client), c.form) << c.client.identifier << " " << c.client.executable;
}

// Each file arrives whole: quotes, commas, spaces and "$(...)" are encoded in URIs, and a path is one
// argument of its own.
TEST(MailComposerTest, EachFormCarriesHostileNamesWhole) {
    const fs::path hostile = fs::path("/home/ada/Mail things") / hostileName;
    const fs::path plain = "/srv/b.pdf";
    // Slashes stay, while the quotes, comma, spaces, dollar sign and parentheses are encoded.
    // Thunderbird's list wraps each URI in single quotes and separates them by commas, so a raw
    // quote or comma would split this name.
    const std::string hostileUri = "file:///home/ada/Mail%20things/it%27s%20%22a%22%2C%20b%20%24%28touch%20x%29.txt";
    // Each client gets either arguments or a link, and the other field stays empty. The link
    // encodes the URIs a second time: a space becomes %20 and then %2520, so decoding the link
    // once gives the URI back.
    const struct {
        MailClient client;
        std::vector<std::string> arguments;
        std::string link;
    } cases[] = {
        {{"thunderbird.desktop", "/usr/bin/thunderbird"},
         {"/usr/bin/thunderbird", "-compose", "attachment='" + hostileUri + "','file:///srv/b.pdf'"},
         ""},
        {{"org.kde.kmail2.desktop", "kmail"}, {"kmail", "--attach", hostileUri, "--attach", "file:///srv/b.pdf"}, ""},
        {{"claws-mail.desktop", "claws-mail"}, {"claws-mail", "--attach", hostile.string(), plain.string()}, ""},
        {{"org.gnome.Evolution.desktop", "evolution"},
         {},
         "mailto:?attach=file%3A%2F%2F%2Fhome%2Fada%2FMail%2520things%2Fit%2527s%2520%2522a%2522%252C%2520b%2520%"
         "2524%2528touch%2520x%2529.txt&attach=file%3A%2F%2F%2Fsrv%2Fb.pdf"},
    };
    for (const auto& c : cases) {
        const MailComposer::Launch launch = MailComposer::launchFor(c.client, {hostile, plain});
        EXPECT_EQ(launch.arguments, c.arguments) << c.client.executable;
        EXPECT_EQ(launch.link, c.link) << c.client.executable;
    }
}

// Claws Mail and Sylpheed pass each path on to a running instance a line at a time, decoded first
// even from a file URI: a path with a control character would name other files there, so it is
// refused with the reason. The clients that take URIs get it encoded.
TEST(MailComposerTest, ClientsReadingPathsAsLinesRefuseControlCharacters) {
    const fs::path plain = "/srv/b.pdf";
    // Covers line feed, carriage return, tab, bell and delete, the last being a control character
    // above the printable ASCII range.
    for (const char* name : {"holiday.jpg\n.netrc", "a\rb", "tab\there", "bell\x07", "del\x7f"}) {
        const fs::path odd = fs::path("/home/ada") / name;
        for (const char* program : {"claws-mail", "/usr/bin/sylpheed"}) {
            try {
                // The odd path comes second, so checking only the first file would not pass.
                MailComposer::launchFor({"", program}, {plain, odd});
                // ADD_FAILURE does not leave the test, so the remaining names and programs are
                // still tried.
                ADD_FAILURE() << program << " was given " << odd;
            } catch (const DuvaneError& error) {
                EXPECT_EQ(error.kind(), DuvaneError::Kind::unsupported) << program << " " << odd;
                EXPECT_NE(error.payload().find("line break"), std::string::npos) << error.payload();
            }
        }
        const MailComposer::Launch kmail = MailComposer::launchFor({"", "kmail"}, {odd});
        // Program, option and URI make three arguments; the assertion guards the index 2 used
        // next.
        ASSERT_EQ(kmail.arguments.size(), 3u);
        EXPECT_EQ(kmail.arguments[2].find_first_of("\n\r\t\x07\x7f"), std::string::npos) << kmail.arguments[2];
    }
    // Quotes, spaces and bytes of UTF-8 letters are no control characters and must pass. Where
    // char is signed, the two bytes of "é" are negative, so a plain comparison with 0x20 would
    // wrongly refuse them.
    EXPECT_EQ(MailComposer::launchFor({"", "sylpheed"}, {plain, "/home/ada/caf\xc3\xa9 \"x\".txt"}).arguments,
              (std::vector<std::string>{"sylpheed", "--attach", "/srv/b.pdf", "/home/ada/caf\xc3\xa9 \"x\".txt"}));
}

// The desktop's entries live in a test folder: a mail client named like Thunderbird, a plain one, and
// none. GIO reads the desktop's variables once per process, so each case runs in a fresh one (a death
// test), which finds the folder through a variable. Each client is a script recording its arguments.
class MailComposerLaunchTest : public ::testing::Test {
protected:
    static constexpr const char* rootVariable = "SKERRO_MAIL_TEST_ROOT";

    // Runs in the parent and again in each fresh process. The root is set without overwriting, so
    // the child keeps the value it inherited and the files it creates in its own tree are not
    // used.
    void SetUp() override {
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        for (const std::string name : {"thunderbird", "mailer", "claws-mail"}) {
            const fs::path record = tree.path(name + ".args");
            // The rename comes last, so the record exists only once it is complete.
            const fs::path script = tree.file("bin/" + name,
                                              "#!/bin/sh\nout='" + record.string() +
                                                  "'\nprintf '%s\\0' \"$#\" \"$@\" >> \"$out.tmp\"\n"
                                                  "mv \"$out.tmp\" \"$out\"\n",
                                              0755);
            // %u stands for a single URI, so a client started through its entry with a mailto link
            // records a count of 1.
            tree.file("data/applications/" + name + ".desktop", "[Desktop Entry]\nType=Application\nName=" + name +
                                                                    "\nExec=" + script.string() +
                                                                    " %u\nMimeType=x-scheme-handler/mailto;\n");
            // All entries share one data folder, but each client has a configuration folder of its
            // own. Choosing that folder chooses the default client.
            tree.file("config-" + name + "/mimeapps.list",
                      "[Default Applications]\nx-scheme-handler/mailto=" + name + ".desktop\n");
        }
        // The case without a client needs an empty applications folder too: the entries above
        // declare that they handle mailto, so GIO could offer one of them even with no default
        // set.
        tree.file("empty/applications/.keep");
        tree.file("config-none/.keep");
        tree.file("home/.keep");
        ::setenv(rootVariable, tree.root().c_str(), 0);
    }
    // Lets the next test publish its own root, which SetUp() would otherwise leave at the old
    // value.
    void TearDown() override { ::unsetenv(rootVariable); }

    // `client`: the entry the desktop's defaults name, or "none" for a desktop without a mail client.
    static fs::path useTestDesktop(const std::string& client) {
        // SetUp() must have run, as the variable may not be null here. Call this before the
        // process first uses GIO. Moving to the home folder also fixes where a command hidden in a
        // file name would leave its output.
        const fs::path root = std::getenv(rootVariable);
        ::setenv("XDG_DATA_DIRS", (root / (client == "none" ? "empty" : "data")).c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "home/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / ("config-" + client)).c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root / ("config-" + client)).c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "i3", 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::chdir((root / "home").c_str());
        return root;
    }

    static bool waitForRecord(const fs::path& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            // Existence is enough, because the script renames a finished file into place.
            if (fs::exists(path, error)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The first part is the argument count and the rest are the arguments, so an argument that was
    // split or joined changes both. Text after the last NUL is dropped.
    static std::vector<std::string> recordedArguments(const std::string& bytes) {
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

TEST_F(MailComposerLaunchTest, TheDefaultClientIsStartedWithTheFilesAndNoShellRuns) {
    // The parent creates the files, and the fresh process reaches the same ones through the root
    // it is given.
    const fs::path hostile = tree.file(std::string("docs/") + hostileName, "text\n");
    const fs::path plain = tree.file("docs/b.pdf", "%PDF\n");
    // One client takes arguments of its own and the other only a link, so both ways of starting a
    // client are covered.
    for (const std::string client : {"thunderbird", "mailer"}) {
        SCOPED_TRACE(client);
        // Exit code 2 means another default client or none was found, and 3 that no record
        // appeared in time.
        EXPECT_EXIT(
            {
                const fs::path root = useTestDesktop(client);
                const auto found = MailComposer::defaultClient();
                if (!found || found->identifier != client + ".desktop") std::_Exit(2);
                MailComposer::send({root / "docs" / hostileName, root / "docs/b.pdf"});
                std::_Exit(waitForRecord(root / (client + ".args")) ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // The root differs from run to run, so the expected texts are built with fileUri(). The search
    // for a fixed encoded piece keeps the comparison from merely checking that function against
    // itself.
    const std::string hostileUri = MailComposer::fileUri(hostile);
    EXPECT_NE(hostileUri.find("%27s%20%22a%22%2C%20b%20%24%28touch"), std::string::npos) << hostileUri;
    // Both files travel in one argument after "-compose", hence the count of 2.
    EXPECT_EQ(recordedArguments(tree.read("thunderbird.args")),
              (std::vector<std::string>{"2", "-compose",
                                        "attachment='" + hostileUri + "','" + MailComposer::fileUri(plain) + "'"}));
    EXPECT_EQ(
        recordedArguments(tree.read("mailer.args")),
        (std::vector<std::string>{"1", MailComposer::launchFor({"mailer.desktop", "mailer"}, {hostile, plain}).link}));
    // A shell would run "touch x" in its working folder, which is home here; the root and docs are
    // checked as well.
    EXPECT_FALSE(tree.exists("x") || tree.exists("home/x") || tree.exists("docs/x")) << "no shell ran the name";
}

TEST_F(MailComposerLaunchTest, ClawsMailGetsWholePathsAndNeverANameHoldingALineFeed) {
    // The file exists, so the refusal must come from its name. Read a line at a time, that name
    // would turn into two, the second being ".netrc".
    tree.file("docs/holiday.jpg\n.netrc", "photo\n");
    tree.file(".netrc", "machine example.org password hunter2\n");
    const fs::path hostile = tree.file(std::string("docs/") + hostileName, "text\n");
    const fs::path plain = tree.file("docs/b.pdf", "%PDF\n");
    EXPECT_EXIT(
        {
            const fs::path root = useTestDesktop("claws-mail");
            try {
                // Sending must throw: code 2 means it returned, and 3 that the error was of
                // another kind. The second send then shows that a refusal does not keep acceptable
                // files from going out.
                MailComposer::send({root / "docs/b.pdf", root / "docs/holiday.jpg\n.netrc"});
                std::_Exit(2);
            } catch (const DuvaneError& error) {
                if (error.kind() != DuvaneError::Kind::unsupported) std::_Exit(3);
            }
            MailComposer::send({root / "docs/b.pdf", root / "docs" / hostileName});
            std::_Exit(waitForRecord(root / "claws-mail.args") ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
    // One "--attach" covers both files, and each path is a separate argument exactly as on disk,
    // giving a count of 3.
    EXPECT_EQ(recordedArguments(tree.read("claws-mail.args")),
              (std::vector<std::string>{"3", "--attach", plain.string(), hostile.string()}));
}

TEST_F(MailComposerLaunchTest, NoMailClientIsNoneAndSendingIsAnError) {
    // Only code 3 passes: 2 means a client was found, 0 that sending raised no error, and 4 that
    // the error had the wrong kind.
    EXPECT_EXIT(
        {
            const fs::path root = useTestDesktop("none");
            if (MailComposer::defaultClient()) std::_Exit(2);
            try {
                MailComposer::send({root / "docs"});
            } catch (const DuvaneError& error) {
                std::_Exit(error.kind() == DuvaneError::Kind::general ? 3 : 4);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace skerro
