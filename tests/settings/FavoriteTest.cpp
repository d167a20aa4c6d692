/*
 * Checks how a favourite is written to and read from JSON, compared, created by default and named
 * on screen. The JSON tests share two fixed ids, so that the expected texts can be spelled out in
 * full. The tests of names work on process-wide state: they load string tables into the shared
 * Localizer, and the last one also sets the tables of the other languages. Both put an empty
 * English table back, so that later tests do not meet German names.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "platform/Localizer.h"
#include "platform/LocalizerOtherTables.h"
#include "platform/StandardPaths.h"
#include "settings/Favorite.h"
#include "settings/FavoriteName.h"
#include "support/TempTree.h"

using namespace skerro;
using nlohmann::json;

namespace {

// The parsed result is dereferenced without a check, so the text must stay a valid UUID. It must
// also match the id spelled out in the JSON texts below.
const Uuid favoriteID = *Uuid::fromString("0F8FAD5B-D9CB-469F-A165-70867728950E");
const Uuid connectionID = *Uuid::fromString("7C9E6679-7425-40DE-944B-E07FC1F90AE7");

// An ordered_json keeps members in the order to_json adds them. A plain json object sorts its
// keys, which would put connectionID before id and break the comparison with a fixed text.
std::string encoded(const Favorite& favorite) {
    nlohmann::ordered_json json;
    to_json(json, favorite);
    return json.dump();
}

}  // namespace

TEST(FavoriteTest, JsonFormWritesTheConnectionOnlyWhenThereIsOne) {
    Favorite local{favoriteID, "Projects", "/home/me/Projects", std::nullopt};
    EXPECT_EQ(encoded(local),
              R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Projects","path":"/home/me/Projects"})");
    Favorite remote{favoriteID, "Web", "/var/www", connectionID};
    EXPECT_EQ(encoded(remote), R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Web","path":"/var/www",)"
                               R"("connectionID":"7C9E6679-7425-40DE-944B-E07FC1F90AE7"})");
    // Reading back what was written must give an equal favourite, and equality covers the
    // connection. The local one thus shows that an absent member is read as no connection.
    for (const Favorite& favorite : {local, remote})
        EXPECT_EQ(json::parse(encoded(favorite)).get<Favorite>(), favorite) << encoded(favorite);
    // Lower-case UUID texts and a null connection are read as well.
    auto read =
        json::parse(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","path":"/","connectionID":null})")
            .get<Favorite>();
    EXPECT_EQ(read.id, favoriteID);
    EXPECT_FALSE(read.connectionID);
}

TEST(FavoriteTest, MissingOrMistypedMembersAreRefused) {
    // An absent or null connection is allowed, but a connection that is there and unreadable ("x"
    // or 5) must fail rather than turn a server's folder into a local one.
    for (const char* bad : {
             R"({"name":"n","path":"/"})",
             R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","path":"/"})",
             R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"n"})",
             R"({"id":"not a uuid","name":"n","path":"/"})",
             R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"n","path":7})",
             R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"n","path":"/","connectionID":"x"})",
             R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"n","path":"/","connectionID":5})",
             R"("just a text")",
         }) {
        // Keep new cases valid JSON: parse() throws from the same base class, so a slip in the
        // syntax would pass here without reaching the conversion.
        EXPECT_THROW(json::parse(bad).get<Favorite>(), json::exception) << bad;
    }
}

TEST(FavoriteTest, EqualityComparesTheConnectionToo) {
    Favorite a{favoriteID, "Web", "/var/www", std::nullopt};
    Favorite b = a;
    EXPECT_EQ(a, b);
    b.connectionID = connectionID;
    EXPECT_NE(a, b);
    EXPECT_NE(Favorite{}.id, Favorite{}.id) << "every new favourite gets its own id";
}

TEST(FavoriteTest, DefaultsAreTheHomeAndXdgUserFoldersAndTheApplications) {
    // A desktop in another language names its folders in user-dirs.dirs.
    test::writeFile(StandardPaths::configHome() / "user-dirs.dirs",
                    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"/data/Downloads\"\n");
    // Documents and Applications are left out of the table on purpose of the expectation below: a
    // name without an entry appears as its English key.
    Localizer::shared().setTable("de", {{"Home", "Benutzerordner"}, {"Desktop", "Schreibtisch"}});
    auto favorites = Favorite::defaultFavorites();
    // The table can go back at once, because the favourites already hold their names as text.
    Localizer::shared().setTable("en", {});

    std::string home = StandardPaths::home().string();
    std::vector<std::pair<std::string, std::string>> expected{
        {"Benutzerordner", home},
        {"Schreibtisch", home + "/Schreibtisch"},
        {"Documents", home + "/Documents"},
        {"Downloads", "/data/Downloads"},
        {"Applications", "/usr/share/applications"},
    };
    // The loop indexes both lists by the size of the first, so a difference in length has to stop
    // the test here.
    ASSERT_EQ(favorites.size(), expected.size());
    for (std::size_t i = 0; i < favorites.size(); ++i) {
        EXPECT_EQ(favorites[i].name, expected[i].first) << i;
        EXPECT_EQ(favorites[i].path, expected[i].second) << i;
        EXPECT_FALSE(favorites[i].connectionID) << i;
    }
    EXPECT_NE(favorites[0].id, Favorite::defaultFavorites()[0].id) << "defaults get new ids every time";
}

// The names the program gave follow the language; the user's own stay. A switch may go either way, so
// the name stored at the first start may be in either language.
TEST(FavoriteTest, DefaultNamesFollowTheLanguageAndTheUsersOwnStay) {
    const std::map<std::string, std::string> german{{"Home", "Persönlicher Ordner"}, {"Desktop", "Schreibtisch"}};
    const std::string home = StandardPaths::home().string();
    // Asked of StandardPaths instead of written out, so the cases hold wherever the desktop folder
    // is configured.
    const std::string desktop = StandardPaths::userDirectory("DESKTOP").string();
    struct Case {
        const char* language;
        std::string name, path;
        const char* shown;
    };
    // A name is translated when both it and the path belong to the same default. "Schreibtisch" at
    // the desktop folder becomes "Desktop" in English, while "Desktop" at the home folder and
    // "Home" at /srv/home stay as they are.
    for (const Case& c : std::initializer_list<Case>{
             {"de", "Home", home, "Persönlicher Ordner"},
             {"de", "Persönlicher Ordner", home, "Persönlicher Ordner"},
             {"en", "Persönlicher Ordner", home, "Home"},
             {"en", "Schreibtisch", desktop, "Desktop"},
             {"de", "Desktop", desktop, "Schreibtisch"},
             {"de", "Zuhause", home, "Zuhause"},
             {"en", "Projects", home, "Projects"},
             {"de", "Home", "/srv/home", "Home"},
             {"de", "Desktop", home, "Desktop"},
         }) {
        // With German in use no other table is needed, since a stored "Home" is the key itself.
        // With English in use, "Persönlicher Ordner" can be recognised through the German table
        // among the others.
        if (std::string(c.language) == "de") {
            Localizer::shared().setTable("de", german);
            setOtherLanguageTables({});
        } else {
            Localizer::shared().setTable("en", {});
            setOtherLanguageTables({german});
        }
        Favorite favorite;
        favorite.name = c.name;
        favorite.path = c.path;
        EXPECT_EQ(shownFavoriteName(favorite), c.shown) << c.language << ": " << c.name << " at " << c.path;
        // Same name and path, but now on a server: the stored name must come back untranslated
        // even where the local case above was translated.
        favorite.connectionID = Uuid::random();
        EXPECT_EQ(shownFavoriteName(favorite), c.name) << "a server's folder is never a default";
    }
    Localizer::shared().setTable("en", {});
    setOtherLanguageTables({});
}
