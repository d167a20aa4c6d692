/*
 * Covers turning a panel's current folder into a favourite. FavoriteAddition::check takes the tab,
 * the existing favourites and the saved connections, and answers with an outcome; for askForName
 * the result also carries the suggested name, the text to show and, on a server, the connection's
 * id. favorite(name) then builds the entry, and the tests feed that entry back into check to see
 * that it is recognised as a duplicate.
 */
#include <gtest/gtest.h>

#include "engine/LocalFileProvider.h"
#include "panels/PanelTab.h"
#include "shell/FavoriteAddition.h"
#include "shell/ShellTestSupport.h"

namespace skerro {
namespace {

using Outcome = FavoriteAddition::Outcome;

// The id is drawn once and reused by every call, so profiles made here count as one connection and
// differ only in what a test changes, such as the port. The tests rely on this when they compare a
// saved profile with the tab's own.
ServerConnectionProfile profile(std::optional<int> port = std::nullopt, std::string kind = "sftp") {
    static const Uuid id = Uuid::random();
    return {id, std::move(kind), "example.org", "anna", port};
}

TEST(FavoriteAdditionTest, ALocalFolderIsAddedOnceUnderTheNameAsTyped) {
    const PanelTab tab(LocalFileProvider::shared(), "/srv/projects");
    FavoriteAddition addition = FavoriteAddition::check(tab, {}, {});
    ASSERT_EQ(addition.outcome, Outcome::askForName);
    EXPECT_EQ(addition.initialName, "projects");
    EXPECT_EQ(addition.informativeText, "/srv/projects");
    EXPECT_EQ(addition.favorite(" \t\n"), std::nullopt) << "a blank name adds nothing";
    const std::optional<Favorite> favorite = addition.favorite("  Projects ");
    ASSERT_TRUE(favorite);
    // Whitespace matters only for deciding whether a name is blank; a name that passes is stored
    // with its spaces.
    EXPECT_EQ(favorite->name, "  Projects ");
    EXPECT_EQ(favorite->path, "/srv/projects");
    EXPECT_EQ(favorite->connectionID, std::nullopt);

    EXPECT_EQ(FavoriteAddition::check(tab, {*favorite}, {}).outcome, Outcome::alreadyAFavorite);
}

TEST(FavoriteAdditionTest, AServerFolderNeedsItsConnectionSavedUnchanged) {
    const PanelTab tab(std::make_shared<test::SFTPTestProvider>(profile()), "/srv/projects");
    EXPECT_EQ(FavoriteAddition::check(tab, {}, {}).outcome, Outcome::connectionNotSaved);
    ServerConnectionProfile edited = profile();
    edited.host = "other.example.org";
    EXPECT_EQ(FavoriteAddition::check(tab, {}, {edited}).outcome, Outcome::connectionNotSaved);
    // The tab's profile has no port, which for sftp means 22, so a saved 2222 is a different
    // connection.
    EXPECT_EQ(FavoriteAddition::check(tab, {}, {profile(2222)}).outcome, Outcome::connectionNotSaved);

    // No port on one side is the kind's default port on the other.
    const FavoriteAddition addition = FavoriteAddition::check(tab, {}, {profile(22)});
    ASSERT_EQ(addition.outcome, Outcome::askForName);
    EXPECT_EQ(addition.connectionID, profile().id);
    EXPECT_EQ(addition.informativeText, "sftp://user@example.org/srv/projects");

    // The same path locally is another favourite.
    Favorite local{Uuid::random(), "Projects", "/srv/projects", std::nullopt};
    EXPECT_EQ(FavoriteAddition::check(tab, {local}, {profile(22)}).outcome, Outcome::askForName);
    // The name "P" differs from the suggested one, yet the entry is a duplicate: path and
    // connection decide, not the name.
    EXPECT_EQ(FavoriteAddition::check(tab, {*addition.favorite("P")}, {profile(22)}).outcome,
              Outcome::alreadyAFavorite);
}

TEST(FavoriteAdditionTest, ArchivesAndResultListsCannotBeFavorites) {
    const PanelTab archive(std::make_shared<test::ArchiveTestProvider>(), "/");
    EXPECT_EQ(FavoriteAddition::check(archive, {}, {}).outcome, Outcome::cannotBeSaved);
    const PanelTab results(SearchResultsProvider::fromResults({}), "/");
    EXPECT_EQ(FavoriteAddition::check(results, {}, {}).outcome, Outcome::cannotBeSaved);
    EXPECT_EQ(FavoriteAddition::message(Outcome::cannotBeSaved), "This location cannot be saved as a favorite.");
}

// A kind without a known default, here gopher, yields 0.
TEST(FavoriteAdditionTest, DefaultPortsPerKind) {
    for (auto [kind, port] : std::initializer_list<std::pair<const char*, int>>{
             {"sftp", 22}, {"ftp", 21}, {"ftps", 21}, {"smb", 445}, {"afp", 548}, {"webdav", 443}, {"gopher", 0}})
        EXPECT_EQ(FavoriteAddition::defaultPort(kind), port) << kind;
}

}  // namespace
}  // namespace skerro
