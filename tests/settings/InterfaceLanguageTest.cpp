/*
 * Checks how the interface language is chosen and installed. The locale variables, set per case
 * through LocaleEnvironment, give the system's languages; a choice stored through AppSettings
 * takes their place; applyPreferredLanguage then asks a loader for the table and installs the
 * result in the shared Localizer. Because that Localizer outlives each test, the fixture resets it
 * afterwards, and the loader notes each request so that tests can see what was asked for.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Localizer.h"
#include "platform/LocalizerOtherTables.h"
#include "settings/AppSettings.h"
#include "settings/InterfaceLanguage.h"
#include "support/LocaleEnvironment.h"
#include "support/TempTree.h"

using namespace skerro;

namespace {

// Sets the locale variables for one test and puts the old ones back.
using test::LocaleEnvironment;

class InterfaceLanguageTest : public ::testing::Test {
protected:
    test::TempTree tree;
    UserDefaults defaults{tree.path("defaults.json")};
    // Languages the loader was asked for, in order; the lambda below fills it through the captured
    // this.
    std::vector<std::string> asked;

    // Knows German only.
    TranslationTableLoader loader =
        [this](const std::string& language) -> std::optional<std::map<std::string, std::string>> {
        asked.push_back(language);
        if (language == "de") return std::map<std::string, std::string>{{"Copy", "Kopieren"}};
        return std::nullopt;
    };

    // The Localizer is shared by the whole process, so a German table left installed would change
    // the texts later tests see.
    void TearDown() override { Localizer::shared().setTable("en", {}); }
};

}  // namespace

TEST_F(InterfaceLanguageTest, SystemLanguagesComeFromTheLocaleVariables) {
    struct Case {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        std::vector<std::string> expected;
    };
    // The first of LC_ALL, LC_MESSAGES and LANG that is set decides, so a C in LC_ALL hides both
    // others and gives an empty list. Encoding and @ suffix are cut and the underscore becomes a
    // hyphen: fr_CH.UTF-8@euro gives fr-CH. In a LANGUAGE list the trailing colon adds no empty
    // entry.
    for (const Case& c : std::initializer_list<Case>{
             {nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de-DE"}},
             {nullptr, nullptr, "fr_CH.UTF-8@euro", "de_DE.UTF-8", {"fr-CH"}},
             {nullptr, "C", "fr_FR", "de_DE", {}},
             {"de_AT:en:", nullptr, nullptr, "en_US.UTF-8", {"de-AT", "en"}},
             {"de_AT", nullptr, nullptr, "C.UTF-8", {}},  // LANGUAGE counts only beside a real locale
             {"", nullptr, nullptr, "POSIX", {}},
             {nullptr, nullptr, nullptr, nullptr, {}},
         }) {
        LocaleEnvironment environment(c.language, c.all, c.messages, c.lang);
        EXPECT_EQ(systemPreferredLanguages(), c.expected)
            << (c.language ? c.language : "-") << " " << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-")
            << " " << (c.lang ? c.lang : "-");
    }
}

TEST_F(InterfaceLanguageTest, TheStoredChoiceWinsOverTheSystemAtTheNextStart) {
    LocaleEnvironment environment(nullptr, nullptr, nullptr, "en_GB.UTF-8");
    AppSettings settings(defaults);
    settings.setLanguageOverride("de");
    EXPECT_EQ(preferredLanguages(defaults), std::vector<std::string>{"de"});
    EXPECT_EQ(localized("Copy"), "Copy") << "nothing changes before the next start";

    EXPECT_EQ(applyPreferredLanguage(defaults, loader), "de");
    EXPECT_EQ(Localizer::shared().language(), "de");
    EXPECT_EQ(localized("Copy"), "Kopieren");

    settings.setLanguageOverride("");
    EXPECT_EQ(preferredLanguages(defaults), std::vector<std::string>{"en-GB"});
    // The region is dropped for the interface, en-GB giving en, and the texts used as lookup keys
    // are shown as they are.
    EXPECT_EQ(applyPreferredLanguage(defaults, loader), "en");
    EXPECT_EQ(localized("Copy"), "Copy");
    EXPECT_TRUE(isTranslationOf("Copy", "Kopieren"))
        << "a text stored in German is still known after the switch to English";
}

// The interface follows the help's rule: the setting, else the system's first language.
TEST_F(InterfaceLanguageTest, TheInterfaceLanguageFollowsTheHelpRule) {
    struct Case {
        const char* languageOverride;
        const char* language;
        const char* lang;
        bool hasTable;
        const char* expected;
    };
    // Only the first preferred language counts, and a region such as de_AT still finds the German
    // table. A stored de works even under the C locale, but without a table the result is en, not
    // de.
    for (const Case& c : std::initializer_list<Case>{
             {"", "de_DE.UTF-8", "de_DE.UTF-8", true, "de"},
             {"", nullptr, "de_AT.UTF-8", true, "de"},
             {"de", nullptr, "en_US.UTF-8", true, "de"},
             {"de", nullptr, "C", true, "de"},
             {"en", "de_DE.UTF-8", "de_DE.UTF-8", true, "en"},
             {"", "fr_FR:de_CH", "fr_FR.UTF-8", true, "en"},  // German second is not German first
             {"", nullptr, "ja_JP.UTF-8", true, "en"},
             {"", nullptr, "C", true, "en"},
             {"de", nullptr, "de_DE.UTF-8", false, "en"},  // no table: the English texts
         }) {
        LocaleEnvironment environment(c.language, nullptr, nullptr, c.lang);
        AppSettings settings(defaults);
        settings.setLanguageOverride(c.languageOverride);
        // A marker language, so that the check of language() below cannot pass on what the
        // previous row left installed.
        Localizer::shared().setTable("xx", {});
        asked.clear();
        const TranslationTableLoader none = [](const std::string&) { return std::nullopt; };
        const std::string installed = applyPreferredLanguage(defaults, c.hasTable ? loader : none);
        const std::string context = std::string("override '") + c.languageOverride + "', LANGUAGE " +
                                    (c.language ? c.language : "unset") + ", LANG " + c.lang;
        EXPECT_EQ(installed, c.expected) << context;
        EXPECT_EQ(Localizer::shared().language(), c.expected) << context;
        EXPECT_EQ(localized("Copy"), installed == "de" ? "Kopieren" : "Copy") << context;
        // For German the loader must be asked exactly once and with the bare code, even when the
        // system says de-AT. Requests made in the rows that end in English are not checked.
        if (c.hasTable && installed == "de") {
            EXPECT_EQ(asked, std::vector<std::string>{"de"}) << context;
        }
    }
}
