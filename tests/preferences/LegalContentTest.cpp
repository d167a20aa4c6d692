/*
 * Checks the legal texts from the choice of language, through loading and validating a JSON
 * edition, to cutting a body into paragraphs and headings, and ends with the symbols and report
 * template of the same page. Most tests build a valid edition with editionJSON, spoil one part and
 * expect a certain exception type. Temporary folders stand in for the resource bundle, so files
 * can be broken or removed between calls. One test reads the real bundle instead and so fails when
 * a bundled text breaks a rule.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/ResourceBundle.h"
#include "preferences/LegalContent.h"
#include "preferences/LegalPrivacy.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using nlohmann::json;
using test::TempTree;

// Makes one document for each id in the order given, with no check of its own, so callers can
// produce reordered, short or overlong lists on purpose.
json documentsJSON(std::vector<std::string> ids) {
    json documents = json::array();
    for (const std::string& id : ids)
        documents.push_back({{"id", id}, {"title", "Title of " + id}, {"body", "1. Heading\nText of " + id}});
    return documents;
}

// Takes its ids from legalDocumentIDs, so the result stays valid when that list changes. The
// language is written as passed, which lets a caller build an edition with a wrong one.
json editionJSON(const std::string& language) {
    return {{"revision", "r1"},
            {"language", language},
            {"releaseApproved", true},
            {"documents", documentsJSON(LegalContent::legalDocumentIDs())}};
}

// The code is split at hyphens, empty pieces are skipped and the first one left is compared
// without regard to case. So "-de-AT" gives "de", while "de_DE" has no hyphen, stays one piece and
// ends up as English.
TEST(LegalContentTest, ChoosesGermanOnlyForAFirstPieceDe) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {"de", "de"},    {"DE", "de"}, {"de-CH", "de"}, {"-de-AT", "de"}, {"de_DE", "en"},
        {"en-GB", "en"}, {"fr", "en"}, {"", "en"},      {"---", "en"},    {std::nullopt, "en"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(LegalContent::documentLanguage(code), expected) << code.value_or("(none)");
}

TEST(LegalContentTest, LoadsTheFileOfTheChosenLanguageWithoutFallingBack) {
    TempTree tree;
    tree.file("Legal-en.json", editionJSON("en").dump());
    tree.file("Legal-de.json", editionJSON("de").dump());
    // The empty second argument means this bundle names no preferred languages, so a missing code
    // ends up as English.
    const FolderResourceBundle bundle(tree.root(), {});
    EXPECT_EQ(LegalContent::loadEdition("de-AT", bundle).language, "de");
    EXPECT_EQ(LegalContent::loadEdition("fr", bundle).language, "en");
    EXPECT_EQ(LegalContent::loadEdition(std::nullopt, bundle).language, "en");
    // With no code given, the bundle's own language list decides, and its first entry here is
    // "de".
    EXPECT_EQ(LegalContent::loadEdition(std::nullopt, FolderResourceBundle(tree.root(), {"de", "en"})).language, "de");

    // A broken German file fails even though the English one is fine.
    tree.file("Legal-de.json", "{");
    // Text that isn't JSON surfaces as the parser's own exception, whereas an absent file, tested
    // next, is reported as InvalidEdition.
    EXPECT_THROW(LegalContent::loadEdition("de", bundle), json::exception);
    std::filesystem::remove(tree.path("Legal-de.json"));
    EXPECT_THROW(LegalContent::loadEdition("de", bundle), LegalContent::InvalidEdition);
}

// InvalidEdition stands for well-formed JSON whose content breaks a rule. A missing member or a
// value of the wrong type surfaces as json::exception instead, so code that loads an edition has
// to expect both.
TEST(LegalContentTest, RefusesEditionsThatFailAChecksButKeepsTextsAsStored) {
    const auto withDocuments = [](std::vector<std::string> ids) {
        json edition = editionJSON("en");
        edition["documents"] = documentsJSON(std::move(ids));
        return edition;
    };
    // Each list differs from the required one in a single way: order, length or letter case. The
    // ids must match the required list position by position, so holding the right set isn't
    // enough.
    std::vector<std::string> swapped = LegalContent::legalDocumentIDs();
    std::swap(swapped[0], swapped[1]);
    std::vector<std::string> missing = LegalContent::legalDocumentIDs();
    missing.pop_back();
    std::vector<std::string> extra = LegalContent::legalDocumentIDs();
    extra.push_back("privacy");
    std::vector<std::string> capital = LegalContent::legalDocumentIDs();
    capital[1] = "Local";

    // This edition is valid in itself and fails only because the table below decodes it as "de".
    json wrongLanguage = editionJSON("en");
    // The edition's language must equal the requested one exactly, unlike the code handed to
    // documentLanguage, where "DE" is accepted.
    json upperLanguage = editionJSON("DE");
    json blankRevision = editionJSON("en");
    // The no-break space U+00A0 counts as blank too, so a test for ASCII white space alone would
    // let this revision through.
    blankRevision["revision"] = " \n\t\u00a0";
    json blankTitle = editionJSON("en");
    blankTitle["documents"][3]["title"] = "\n \n";
    json blankBody = editionJSON("en");
    blankBody["documents"][8]["body"] = "   ";

    const std::vector<std::tuple<const char*, json, std::string>> invalid{
        {"German file saying en", wrongLanguage, "de"},
        {"language in upper case", upperLanguage, "de"},
        {"blank revision", blankRevision, "en"},
        {"blank title", blankTitle, "en"},
        {"blank body", blankBody, "en"},
        {"other order", withDocuments(swapped), "en"},
        {"one missing", withDocuments(missing), "en"},
        {"one extra", withDocuments(extra), "en"},
        {"id in other case", withDocuments(capital), "en"},
    };
    for (const auto& [name, edition, language] : invalid)
        EXPECT_THROW(LegalContent::decodeEdition(edition.dump(), language), LegalContent::InvalidEdition) << name;

    json missingMember = editionJSON("en");
    missingMember["documents"][2].erase("body");
    json wrongType = editionJSON("en");
    wrongType["releaseApproved"] = "yes";
    // Both editions fail while members are read into their types, so the exception comes from the
    // JSON library.
    for (const json& edition : {missingMember, wrongType})
        EXPECT_THROW(LegalContent::decodeEdition(edition.dump(), "en"), json::exception) << edition.dump();

    // Blank checks only look at the text and don't trim it: "  r2 \n" passes and is kept with its
    // spaces. Unknown members are ignored, and an edition that isn't approved still decodes, so a
    // caller that cares must read releaseApproved.
    json padded = editionJSON("en");
    padded["revision"] = "  r2 \n";
    padded["releaseApproved"] = false;
    padded["unknown"] = 1;
    padded["documents"][0]["extra"] = "ignored";
    const LegalContent::Edition edition = LegalContent::decodeEdition(padded.dump(), "en");
    EXPECT_EQ(edition.revision, "  r2 \n");
    EXPECT_FALSE(edition.releaseApproved);
    EXPECT_EQ(edition.documents.size(), 9U);
}

// The texts that ship pass every check, in both languages.
TEST(LegalContentTest, TheBuiltInEditionsLoad) {
    // The loop variable is a std::string built from each literal, so EXPECT_EQ compares text and
    // not pointers.
    for (const std::string language : {"en", "de"}) {
        const LegalContent::Edition edition = LegalContent::loadEdition(language, ResourceBundle::main());
        EXPECT_EQ(edition.language, language);
        EXPECT_TRUE(edition.releaseApproved);
        for (const LegalContent::Document& document : edition.documents) {
            const std::vector<std::string> paragraphs = legalParagraphs(document.body);
            // Has to be an ASSERT, because front() on an empty vector in the next check would be
            // undefined behaviour.
            ASSERT_FALSE(paragraphs.empty()) << document.id;
            EXPECT_TRUE(isLegalHeading(paragraphs.front())) << language << " " << document.id;
        }
    }
}

TEST(LegalPrivacyTest, CutsBodiesIntoParagraphsAndFindsHeadings) {
    EXPECT_EQ(legalParagraphs("1. Title\nSome text\n\n2. Next"),
              (std::vector<std::string>{"1. Title", "Some text", "2. Next"}));
    EXPECT_EQ(legalParagraphs("one paragraph"), std::vector<std::string>{"one paragraph"});
    // Only empty lines are dropped. A line of spaces is kept as a paragraph, while the empty rest
    // after the line break is not.
    EXPECT_EQ(legalParagraphs("  \n"), std::vector<std::string>{"  "});
    EXPECT_TRUE(legalParagraphs("").empty());

    // The limit is 80 characters including the number: 3 + 78 = 81 is too long, 3 + 77 = 80 is
    // still a heading.
    const std::string longTitle = "1. " + std::string(78, 'x');  // 81 characters
    const std::string longestTitle = "1. " + std::string(77, 'x');
    // A heading is one or two digits, a full stop, exactly one space and then some text, all from
    // the start of the paragraph. "1. " fails for want of text and "1.  Title" because of its
    // second space.
    const std::vector<std::pair<std::string, bool>> cases{
        {"1. Title", true},     {"12. Title", true}, {"123. Title", false},    {"1.Title", false},
        {"1.  Title", false},   {"A. Title", false}, {longTitle, false},       {longestTitle, true},
        {"7. Überblick", true}, {"1. ", false},      {"Text 1. Title", false},
    };
    for (const auto& [paragraph, heading] : cases) EXPECT_EQ(isLegalHeading(paragraph), heading) << paragraph;
}

TEST(LegalPrivacyTest, NamesSymbolsAndWritesTheReportTemplate) {
    EXPECT_EQ(legalDocumentSymbol("thirdparty"), "shippingbox.fill");
    EXPECT_EQ(legalDocumentSymbol("Local"), "doc.fill");
    EXPECT_EQ(legalDocumentSymbol("Privacy"), "doc.fill");

    TempTree tree;
    // The third argument supplies the bundle's version entries. Leaving it out, as further down,
    // makes both version texts "Unknown" instead of failing.
    const FolderResourceBundle versioned(tree.root(), {},
                                         {{"CFBundleShortVersionString", "2.4.1"}, {"CFBundleVersion", "121"}});
    EXPECT_EQ(reportTemplate(versioned),
              "Skerro Duvane 2.4.1 · Build 121\nSteps to reproduce:\n\nExpected result:\n\nObserved result:\n\n"
              "Impact:\n");
    const FolderResourceBundle bare(tree.root(), {});
    EXPECT_EQ(appVersionString(bare), "Unknown");
    EXPECT_EQ(appBuildString(bare), "Unknown");
    // Cuts the template at its first line break, since only that line depends on the bundle.
    EXPECT_EQ(reportTemplate(bare).substr(0, reportTemplate(bare).find('\n')), "Skerro Duvane Unknown · Build Unknown");
}

}  // namespace
}  // namespace skerro
