/*
 * Checks the rules that decide what a web preview may load, where it may navigate and which files
 * it may read. Most tests run a table of cases through one function and name the failing case in
 * the message. A policy state, made of the page, its root folder, an optional server port and the
 * external resources setting, is what resource loads and navigation are judged against. Temporary
 * trees supply the links, pipes and modes that file checks depend on, and the remaining tests
 * cover finding the PHP interpreter, its port, page addresses, change stamps and default roots.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/DuvaneError.h"

#include "platform/WebPreviewPolicy.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;
namespace fs = std::filesystem;

namespace {

// Builds an address with no file path. The parts and the full text are passed separately and
// nothing checks that they agree, so a case must spell both alike.
WebURL network(const char* scheme, const char* host, std::optional<int> port, const char* text) {
    return WebURL{scheme, host, port, std::nullopt, text};
}

// The path is carried beside the text, so file rules can work on it without parsing. The text is
// not percent-encoded.
WebURL local(const fs::path& file) { return WebURL{"file", "", std::nullopt, file, "file://" + file.string()}; }

}  // namespace

TEST(WebPreviewPolicyTest, IsPathInsideComparesResolvedWholeComponents) {
    // "out" lies in the site by name but leads to a file beside it, and "sitex" shares the site's
    // name as a mere prefix; either would fool a comparison of plain strings.
    TempTree tree({{"site/"}, {"site/a/b.html", "x"}, {"site/out -> ../secret"}, {"secret", "s"}, {"sitex/"}});
    const fs::path site = tree.path("site");
    struct Case {
        fs::path path;
        fs::path folder;
        bool inside;
    };
    // A folder counts as inside itself, with or without a trailing slash, and everything is inside
    // "/". The /a/b paths need not exist on disk. Dots are resolved before comparing: /a/b/../x is
    // /a/x and so outside /a/b.
    for (const Case& c : std::initializer_list<Case>{
             {"/a/b/c", "/a/b", true},
             {"/a/bc", "/a/b", false},
             {"/a/b", "/a/b", true},
             {"/a/b/", "/a/b", true},
             {"/anything/at/all", "/", true},
             {"/a/b/../x", "/a/b", false},
             {site / "a/b.html", site, true},
             {site / "out", site, false},
             {site / "a/../../secret", site, false},
             {tree.path("sitex"), site, false},
         }) {
        EXPECT_EQ(isPathInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    }
}

TEST(WebPreviewPolicyTest, TheRuleListBlocksNetworkLoadsAndExemptsOnlyTheServer) {
    // Without a server there is one rule, which blocks http, https, ws and wss alike.
    EXPECT_EQ(nlohmann::json::parse(contentRuleListJSON(std::nullopt)),
              nlohmann::json::parse(R"([{"trigger":{"url-filter":"^(https?|wss?)://"},"action":{"type":"block"}}])"));
    const std::string withServer = contentRuleListJSON(8123);
    EXPECT_EQ(withServer.find(' '), std::string::npos) << "compact: " << withServer;
    // The exemption must come after the block, because ignore-previous-rules cancels only rules
    // before it. Its filter ends in a slash after the port, so 8123 does not also admit 81230, and
    // the dots are escaped so that each matches only a dot. The backslashes are doubled because
    // the pattern sits in a JSON string.
    EXPECT_EQ(nlohmann::json::parse(withServer),
              nlohmann::json::parse(R"([{"trigger":{"url-filter":"^(https?|wss?)://"},"action":{"type":"block"}},)"
                                    R"({"trigger":{"url-filter":"^http://127\\.0\\.0\\.1:8123/"},)"
                                    R"("action":{"type":"ignore-previous-rules"}}])"));
}

TEST(WebPreviewPolicyTest, ResourceLoadsFollowTheRulesWhateverTheSpelling) {
    const WebPolicyState state{"/site/index.php", "/site", 8123, false};
    struct Case {
        WebURL url;
        bool externalResources;
        bool allowed;
    };
    // Only the exact server address passes with the setting off: another port, "localhost", a
    // missing port and even wss to the server's own port are refused. Turning the setting on opens
    // network addresses but not files, whether inside the root or not. A data address carries its
    // own content and passes either way.
    for (const Case& c : std::initializer_list<Case>{
             {network("http", "127.0.0.1", 8123, "http://127.0.0.1:8123/x.js"), false, true},
             {network("http", "127.0.0.1", 8124, "http://127.0.0.1:8124/x.js"), false, false},
             {network("http", "localhost", 8123, "http://localhost:8123/x.js"), false, false},
             {network("http", "127.0.0.1", std::nullopt, "http://127.0.0.1/x.js"), false, false},
             {network("https", "example.com", std::nullopt, "https://example.com/a.png"), false, false},
             {network("ws", "example.com", std::nullopt, "ws://example.com/socket"), false, false},
             {network("wss", "127.0.0.1", 8123, "wss://127.0.0.1:8123/"), false, false},
             {network("https", "example.com", std::nullopt, "https://example.com/a.png"), true, true},
             {network("wss", "example.com", std::nullopt, "wss://example.com/"), true, true},
             {local("/site/a.png"), false, false},
             {local("/etc/hostname"), true, false},
             {network("data", "", std::nullopt, "data:text/plain,x"), false, true},
         }) {
        // The copy keeps one case's setting from reaching the next.
        WebPolicyState withSetting = state;
        withSetting.externalResources = c.externalResources;
        EXPECT_EQ(allowsResourceLoad(c.url, withSetting), c.allowed)
            << c.url.text << " external " << c.externalResources;
    }
}

TEST(WebPreviewPolicyTest, LoadsFollowTheRulesOfTheirOwnServerWhenManyServersTakeTurns) {
    // More servers than the compiled rule lists kept, each asked about twice in turn.
    for (int round = 0; round < 2; ++round) {
        // Ports 8100 to 8139, each also tried against its neighbour and against no server, need 42
        // different rule lists per round: 41 ports and the one without. The second round asks
        // again for lists that may have been dropped since, and must get the same answers.
        for (int port = 8100; port < 8140; ++port) {
            const std::string text = "http://127.0.0.1:" + std::to_string(port) + "/x.js";
            const WebURL url = network("http", "127.0.0.1", port, text.c_str());
            EXPECT_TRUE(allowsResourceLoad(url, {"/site/index.php", "/site", port, false})) << text;
            // The same address under the next server's rules must be refused; an answer here taken
            // from the list of the previous call would wrongly allow it.
            EXPECT_FALSE(allowsResourceLoad(url, {"/site/index.php", "/site", port + 1, false})) << text;
            EXPECT_FALSE(allowsResourceLoad(url, {"/site/index.php", "/site", std::nullopt, false})) << text;
        }
    }
}

TEST(WebPreviewPolicyTest, NavigationAllowsTheServerTheProjectAndAboutBlankOnly) {
    TempTree tree({{"site/sub/page.html", "p"},
                   {"site/index.html", "i"},
                   {"site/index.php", "<?php"},
                   {"site/away.html -> ../other.html"},
                   {"other.html", "o"}});
    const fs::path site = tree.path("site");
    // The two states differ in how the page is shown: without a port it is read as a file, with a
    // port it comes from the local server.
    const WebPolicyState html{site / "index.html", site, std::nullopt, false};
    const WebPolicyState php{site / "index.php", site, 8123, false};
    using N = WebNavigation;
    struct Case {
        const char* name;
        WebURL url;
        const WebPolicyState* state;
        bool externalResources;
        N expected;
    };
    // The same file in the root is allowed for the HTML page but blocked for the PHP page, which
    // may move only within its server. A link is judged by its target, so away.html is blocked
    // although its name lies in the root. The setting admits https but neither ftp nor mailto. An
    // address without a scheme is dropped silently rather than reported as blocked, and the scheme
    // is compared without regard to case.
    for (const Case& c : std::initializer_list<Case>{
             {"html: file in root", local(site / "sub/page.html"), &html, false, N::allow},
             {"html: file in parent", local(tree.path("other.html")), &html, false, N::block},
             {"html: link out of root", local(site / "away.html"), &html, false, N::block},
             {"html: https off", network("https", "example.com", std::nullopt, "https://example.com/"), &html, false,
              N::block},
             {"html: https on", network("https", "example.com", std::nullopt, "https://example.com/"), &html, true,
              N::allow},
             {"html: ftp on", network("ftp", "example.com", std::nullopt, "ftp://example.com/"), &html, true, N::block},
             {"html: mailto on", network("mailto", "", std::nullopt, "mailto:a@b.c"), &html, true, N::block},
             {"html: about:blank", network("about", "", std::nullopt, "about:blank"), &html, false, N::allow},
             {"html: no scheme", network("", "", std::nullopt, "x"), &html, false, N::cancelSilently},
             {"php: server 8123", network("http", "127.0.0.1", 8123, "http://127.0.0.1:8123/a.php"), &php, false,
              N::allow},
             {"php: server 8124", network("http", "127.0.0.1", 8124, "http://127.0.0.1:8124/"), &php, false, N::block},
             {"php: localhost", network("http", "localhost", 8123, "http://localhost:8123/"), &php, false, N::block},
             {"php: no port", network("http", "127.0.0.1", std::nullopt, "http://127.0.0.1/"), &php, false, N::block},
             {"php: HTTP scheme in capitals", network("HTTP", "127.0.0.1", 8123, "HTTP://127.0.0.1:8123/"), &php, false,
              N::allow},
             {"php: file in root", local(site / "sub/page.html"), &php, false, N::block},
         }) {
        // The cases share the two states by pointer, so the setting is put into a copy.
        WebPolicyState state = *c.state;
        state.externalResources = c.externalResources;
        EXPECT_EQ(decideNavigation(c.url, state), c.expected) << c.name;
    }
}

TEST(WebPreviewPolicyTest, FindsThePHPInterpreterFromTheSettingOrTheSearch) {
    TempTree tree({{"home/"}, {"plain/php", "not executable"}, {"a/"}});
    const fs::path homePHP = tree.file("home/bin/php", "#!/bin/sh\n", 0755);
    const fs::path optPHP = tree.file("opt/x/php", "#!/bin/sh\n", 0755);
    // Writes the file again with an explicit mode without execute permission, so that the search
    // has a php it must pass over.
    tree.file("plain/php", "x", 0644);
    const std::string home = tree.path("home").string();
    // The search meets a php that can't be executed, an empty entry from the double colon and a
    // relative folder before it reaches opt/x. The first three must be skipped, not end the
    // search.
    const std::string pathList = tree.path("plain").string() + "::relative/bin:" + tree.path("opt/x").string();
    // Without one on PATH: the system's, else the one built from source.
    std::optional<fs::path> fixed;
    // What is installed here differs between machines, so the expected fallback is worked out at
    // run time; it stays empty where neither place has an executable php.
    for (const char* place : {"/usr/bin/php", "/usr/local/bin/php"}) {
        if (!fixed && ::access(place, X_OK) == 0) fixed = place;
    }
    const fs::path fakePHP = tree.file("fake/php", "#!/bin/sh\n", 0755);
    struct Case {
        std::string configured;
        std::map<std::string, std::string> environment;
        std::optional<fs::path> expected;
    };
    // A configured value is trimmed and its "~" expanded from HOME. If it then names no executable
    // file the answer is none, even when PATH holds a good one, and a bare "php" is not looked up
    // on PATH. Only an empty or blank setting starts the search. There the first match on PATH
    // wins, so with /usr/bin listed first the fake is expected only if no php is installed there.
    for (const Case& c : std::vector<Case>{
             {"~/bin/php", {{"HOME", home}}, homePHP},
             {"  ~/bin/php \n", {{"HOME", home}}, homePHP},
             {"php", {{"HOME", home}, {"PATH", tree.path("opt/x").string()}}, std::nullopt},
             {tree.path("plain/php").string(), {}, std::nullopt},
             {"/nowhere/php", {{"PATH", tree.path("opt/x").string()}}, std::nullopt},
             {"", {{"PATH", pathList}}, optPHP},
             {"", {{"PATH", tree.path("fake").string() + ":/usr/bin:/usr/local/bin"}}, fakePHP},
             {"", {{"PATH", "/usr/bin:" + tree.path("fake").string()}}, fixed == "/usr/bin/php" ? fixed : fakePHP},
             {"", {{"PATH", "relative/bin"}}, fixed},
             {" ", {}, fixed},
         }) {
        EXPECT_EQ(findPHPExecutable(c.configured, c.environment), c.expected) << "'" << c.configured << "'";
    }
}

TEST(WebPreviewPolicyTest, ReadsThePortOnlyFromACompleteStartLineInRange) {
    struct Case {
        const char* output;
        std::optional<int> port;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"[Wed] PHP 8.2.36 Development Server (http://127.0.0.1:34981) started\n", 34981},
             {"noise\nDevelopment Server (http://127.0.0.1:8123) started and more", 8123},
             {"Development Server (http://127.0.0.1:0) started", std::nullopt},
             {"Development Server (http://127.0.0.1:65536) started", std::nullopt},
             {"Development Server (http://127.0.0.1:123456) started", std::nullopt},
             {"Development Server (http://127.0.0.1:8123", std::nullopt},
             {"Development Server (http://localhost:8123) started", std::nullopt},
         }) {
        EXPECT_EQ(parsePHPServerPort(c.output), c.port) << c.output;
    }
}

TEST(WebPreviewPolicyTest, ServerAddressesAreRelativeToTheRootAndEncoded) {
    TempTree tree(
        {{"site/blog/my post.php", "x"}, {"site/odd?#%.php", "x"}, {"site/index.php", "x"}, {"elsewhere.php", "x"}});
    const fs::path site = tree.path("site");
    // Slashes between folders stay as they are; only the characters within a name are encoded.
    EXPECT_EQ(localServerURL(54321, site / "blog/my post.php", site), "http://127.0.0.1:54321/blog/my%20post.php");
    // Left bare, "?" would start a query, "#" a fragment and "%" an escape, and the server would
    // look for a different file.
    EXPECT_EQ(localServerURL(8123, site / "odd?#%.php", site), "http://127.0.0.1:8123/odd%3F%23%25.php");
    EXPECT_EQ(localServerURL(8123, site / "index.php", site), "http://127.0.0.1:8123/index.php");
    // A file outside the root has no path the server could serve it under.
    EXPECT_EQ(localServerURL(8123, tree.path("elsewhere.php"), site), std::nullopt);
    EXPECT_EQ(localServerURL(0, site / "index.php", site), std::nullopt);
    EXPECT_EQ(localServerURL(65536, site / "index.php", site), std::nullopt);
    EXPECT_EQ(localServerURL(8123, site, site), std::nullopt) << "the folder itself has no address";
}

TEST(WebPreviewPolicyTest, TheSourceStampChangesWithTheFileAndIsNoneWhenItIsGone) {
    TempTree tree({{"page.html", "one"}});
    const auto first = sourceStamp(tree.path("page.html"));
    ASSERT_TRUE(first);
    EXPECT_EQ(sourceStamp(tree.path("page.html")), first);
    // The length changes along with the content, from 3 bytes to 11, so a stamp that takes in the
    // size differs even if both writes fall within one tick of the file system's clock.
    tree.file("page.html", "longer text");
    EXPECT_NE(sourceStamp(tree.path("page.html")), first);
    EXPECT_EQ(sourceStamp(tree.path("missing.html")), std::nullopt);
}

TEST(WebPreviewPolicyTest, PagesAreReadOnlyFromRegularFilesBeneathTheRoot) {
    TempTree tree({{"site/index.html", "<p>page</p>"},
                   {"site/sub/a.css", "p{}"},
                   {"secret", "the secret"},
                   {"site/out -> ../secret"},
                   {"site/abs -> /etc/hostname"},
                   {"site/inner -> sub/a.css"},
                   {"site/big.html", std::string(2048, 'x')}});
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a
    // reader that opened it the usual way would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo(tree.path("site/pipe.html").c_str(), 0644), 0);
    const fs::path site = tree.path("site");
    EXPECT_EQ(readPageBeneath(site, site / "index.html", 1024), "<p>page</p>");
    // A link is followed as long as its target stays beneath the root.
    EXPECT_EQ(readPageBeneath(site, site / "inner", 1024), "p{}");
    struct Case {
        fs::path file;
        int code;
    };
    // EXDEV marks each way out of the root: a relative or absolute link, dots, or a path that was
    // never inside. EINVAL marks something that is no regular file, here a pipe and a folder. The
    // big page has 2048 bytes against a limit of 1024 and is refused whole, not cut short.
    for (const Case& c : std::initializer_list<Case>{
             {site / "out", EXDEV},
             {site / "abs", EXDEV},
             {site / "../secret", EXDEV},
             {site / "sub/../../secret", EXDEV},
             {"/etc/hostname", EXDEV},
             {site / "pipe.html", EINVAL},
             {site / "sub", EINVAL},
             {site / "big.html", EFBIG},
             {site / "missing.html", ENOENT},
         }) {
        try {
            readPageBeneath(site, c.file, 1024);
            // Reached only if nothing was thrown. It records the failure without leaving the test,
            // so the remaining cases still run.
            ADD_FAILURE() << c.file << " was read";
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.code().value(), c.code) << c.file;
        }
    }
}

TEST(WebPreviewPolicyTest, TheHomeFolderAndFoldersOfKeysAreNoDefaultPHPRoot) {
    // The key folders come in several forms: .ssh with a key in it, an empty .ssh, and .gnupg as a
    // plain file. The name alone must be enough.
    TempTree tree({{"home/.ssh/id_ed25519", "key"},
                   {"home/site/index.php", "<?php"},
                   {"home/keys/.gnupg", "a file is enough"},
                   {"home/ssh/.ssh/"},
                   {"home/plain/"},
                   {"link -> home"}});
    const fs::path home = tree.path("home");
    struct Case {
        fs::path folder;
        bool safe;
    };
    // Refused are the home folder, also when reached through a link, the folders above it up to
    // "/", and folders that directly hold a key entry. A project beneath the home folder is
    // accepted although .ssh lies beside it, since serving home/site does not take in its
    // siblings.
    for (const Case& c : std::initializer_list<Case>{
             {home, false},
             {tree.path("link"), false},
             {tree.root(), false},
             {"/", false},
             {tree.path("home/keys"), false},
             {tree.path("home/ssh"), false},
             {tree.path("home/site"), true},
             {tree.path("home/plain"), true},
         }) {
        EXPECT_EQ(isSafeDefaultPHPRoot(c.folder, home), c.safe) << c.folder;
    }
}
