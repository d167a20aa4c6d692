// What the conflict and error prompts show, and how their buttons answer.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/DuvaneError.h"
#include "engine/TransferPromptContent.h"
#include "settings/AppSettings.h"
#include "settings/Formatters.h"
#include "support/LocalDate.h"

using namespace skerro;
using namespace std::chrono_literals;

namespace {

// Fixes size display, locale, time zone and date pattern so that the prompts can be compared as
// exact text on any machine. These settings live outside the fixture object and would otherwise
// carry over into later tests, which is why TearDown sets the pattern and the locale again.
class TransferPromptContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppSettings::shared().setSizeDisplay(SizeDisplay::human);
        setFormattingLocale("en_US", "UTC");
        setListDateFormat("yyyy-MM-dd HH:mm");
        // Setting the pattern is followed by this call here and in TearDown; keep the two together
        // when changing the format.
        applyDateFormatSetting();
    }
    void TearDown() override {
        setListDateFormat("dd.MM.yy HH:mm");
        applyDateFormatSetting();
        setFormattingLocale({});
    }
};

const Date noon = dateFromSecondsSince1970(1'781'524'800);  // 2026-06-15 12:00 UTC

// A baseline in which both sides are files, the source is one minute newer and the protection is
// on. Tests change single fields of it, so altering a value here shifts the texts expected in
// several of them.
ConflictRequest fileConflict() {
    ConflictRequest request;
    request.source = "/home/u/new/report.pdf";
    request.destination = "/home/u/old/report.pdf";
    request.sourceSize = 1'200'000;
    request.destinationSize = 900;
    request.sourceDate = noon + 60s;
    request.destinationDate = noon;
    request.vavoZorevEnabled = true;
    return request;
}

}  // namespace

TEST_F(TransferPromptContentTest, TheConflictShowsBothItemsAndWhichIsNewer) {
    const ConflictPromptContent content = ConflictPromptContent::make(fileConflict());
    EXPECT_EQ(content.title, "File already exists");
    EXPECT_EQ(content.heading, "The destination already contains an item with this name.");
    using Item = ConflictPromptContent::Item;
    // Sizes use decimal units, so 1'200'000 bytes show as 1.2 MB, while 900 is below the first
    // unit and is spelled out in bytes. The source date is noon plus 60 s, hence 12:01.
    EXPECT_EQ(content.source, (Item{"/home/u/new/report.pdf", "1.2 MB · 2026-06-15 12:01", false}));
    EXPECT_EQ(content.destination, (Item{"/home/u/old/report.pdf", "900 bytes · 2026-06-15 12:00", false}));
    EXPECT_EQ(content.statusLine, "The source is newer.  VavoZorev: an overwrite requires a verified backup.");
    EXPECT_TRUE(content.overwriteEnabled);
    // With two files, Return means overwrite; the folder test below covers the cases where it must
    // not.
    EXPECT_EQ(content.returnAnswer, ConflictResolution::overwrite);

    struct Case {
        const char* name;
        std::optional<Date> source;
        std::optional<Date> destination;
        bool vavoZorev;
        const char* statusLine;
    };
    // The line joins a sentence on the dates and one on the protection with two spaces. One second
    // is enough to call an item newer. If either date is unknown, the first sentence is empty but
    // the two spaces remain, so the expected text begins with them.
    for (const Case& c : std::initializer_list<Case>{
             {"existing newer", noon, noon + 1s, true,
              "The existing item is newer.  VavoZorev: an overwrite requires a verified backup."},
             {"same date", noon, noon, false, "Both have the same date.  VavoZorev: overwrite protection is disabled."},
             {"destination date unknown", noon, std::nullopt, true,
              "  VavoZorev: an overwrite requires a verified backup."},
             {"source date unknown", std::nullopt, noon, false, "  VavoZorev: overwrite protection is disabled."},
         }) {
        ConflictRequest request = fileConflict();
        request.sourceDate = c.source;
        request.destinationDate = c.destination;
        request.vavoZorevEnabled = c.vavoZorev;
        EXPECT_EQ(ConflictPromptContent::make(request).statusLine, c.statusLine) << c.name;
    }

    ConflictRequest undated = fileConflict();
    undated.destinationDate.reset();
    // The separator stays although no date follows it.
    EXPECT_EQ(ConflictPromptContent::make(undated).destination.detail, "900 bytes · ");
}

TEST_F(TransferPromptContentTest, AFolderOnEitherSideCannotBeOverwrittenAndReturnSkips) {
    // One folder on either side is enough to turn overwriting off, and Return then falls back to
    // skip, so a quick key press cannot ask for a replacement that is not on offer.
    for (const auto& [sourceIsFolder, destinationIsFolder] :
         std::initializer_list<std::pair<bool, bool>>{{true, false}, {false, true}, {true, true}}) {
        ConflictRequest request = fileConflict();
        request.sourceIsDirectory = sourceIsFolder;
        request.destinationIsDirectory = destinationIsFolder;
        const ConflictPromptContent content = ConflictPromptContent::make(request);
        const std::string name = std::to_string(sourceIsFolder) + "/" + std::to_string(destinationIsFolder);
        EXPECT_FALSE(content.overwriteEnabled) << name;
        EXPECT_EQ(content.returnAnswer, ConflictResolution::skip) << name;
        // Comparing two booleans checks both directions at once: a folder shows "Folder" in place
        // of size and date, and a file must not.
        EXPECT_EQ(content.source.detail == "Folder", sourceIsFolder) << name;
        EXPECT_EQ(content.destination.detail == "Folder", destinationIsFolder) << name;
    }

    ConflictRequest oddName = fileConflict();
    // The byte e9 followed by a dot is not valid UTF-8, although Linux allows it in a file name.
    // The displayed path gets U+FFFD in its place; the request's own path is what a file operation
    // would need.
    oddName.source = std::string("/home/u/new/caf\xe9.txt");
    EXPECT_EQ(ConflictPromptContent::make(oddName).source.path, "/home/u/new/caf\uFFFD.txt");
}

TEST_F(TransferPromptContentTest, ButtonsAnswer) {
    using R = ConflictResolution;
    struct Case {
        int tag;
        bool checked;
        ConflictAnswer answer;
    };
    // The checkbox passes through unchanged except for tag 1, which answers true even when
    // unchecked. A tag that belongs to no button, such as 9, cancels, so an unexpected value never
    // leads to an overwrite.
    for (const Case& c : std::initializer_list<Case>{
             {0, false, {R::overwrite, false}},
             {0, true, {R::overwrite, true}},
             {1, false, {R::overwriteOlder, true}},  // Overwrite Older always applies to all
             {2, false, {R::skip, false}},
             {3, true, {R::rename, true}},
             {4, true, {R::cancel, true}},
             {9, false, {R::cancel, false}},
         }) {
        EXPECT_EQ(ConflictPromptContent::answer(c.tag, c.checked), c.answer) << c.tag << " " << c.checked;
    }

    EXPECT_EQ(ErrorPromptContent::buttonTitles(), (std::array<std::string, 4>{"Skip", "Skip All", "Retry", "Cancel"}));
    // The index follows the order of the titles above, so reordering the buttons means changing
    // both. Indexes outside 0 to 3, here -1 and 1000, count as cancel.
    for (const auto& [index, answer] :
         std::initializer_list<std::pair<int, ErrorAnswer>>{{0, ErrorAnswer::skip},
                                                            {1, ErrorAnswer::skipAll},
                                                            {2, ErrorAnswer::retry},
                                                            {3, ErrorAnswer::cancel},
                                                            {-1, ErrorAnswer::cancel},
                                                            {1000, ErrorAnswer::cancel}}) {
        EXPECT_EQ(ErrorPromptContent::answer(index), answer) << index;
    }
}

// Trying again cannot turn an item of a kind the operation does not handle, or one over its limits,
// into another: such a question offers no Retry.
TEST_F(TransferPromptContentTest, RetryIsOfferedOnlyWhereTryingAgainCanHelp) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool offersRetry;
    };
    // The errors are wrapped as exception pointers because the prompt accepts any exception type.
    // The plain runtime_error row shows that an unrecognised error still offers Retry; just the
    // two unsupported kinds withhold it.
    for (const Case& c : std::initializer_list<Case>{
             {"access denied", std::make_exception_ptr(DuvaneError::permissionDenied("/a")), true},
             {"no space", std::make_exception_ptr(DuvaneError::noSpace("/a")), true},
             {"a network error", std::make_exception_ptr(DuvaneError::network("reset")), true},
             {"a changed source", std::make_exception_ptr(DuvaneError::sourceChanged("/a")), true},
             {"another error", std::make_exception_ptr(std::runtime_error("odd")), true},
             {"a limit", std::make_exception_ptr(DuvaneError::unsupported("Remote directory limit exceeded.")), false},
             {"an unsupported type", std::make_exception_ptr(DuvaneError::unsupportedType("/a")), false},
         }) {
        EXPECT_EQ(ErrorPromptContent::make(c.error, "/a").offersRetry, c.offersRetry) << c.name;
    }
}

TEST_F(TransferPromptContentTest, TheErrorPromptNamesTheItemAndSaysWhatWentWrong) {
    const auto error = std::make_exception_ptr(DuvaneError::permissionDenied("/data/locked.txt"));
    // The name is the last path component. A trailing slash leaves that component empty, so
    // "/data/folder/" has to yield "folder", and the root, which has no name at all, is shown as
    // "/". The final row repeats the replacement of invalid UTF-8 for this prompt.
    for (const auto& [item, message] : std::initializer_list<std::pair<std::filesystem::path, const char*>>{
             {"/data/locked.txt", "Problem with “locked.txt”"},
             {"/data/folder/", "Problem with “folder”"},
             {"/", "Problem with “/”"},
             {std::string("/data/caf\xe9"), "Problem with “caf\uFFFD”"}}) {
        const ErrorPromptContent content = ErrorPromptContent::make(error, item);
        EXPECT_EQ(content.message, message) << item;
        // The explanation comes from the error and not from the item, so it names locked.txt in
        // all four rows, whatever the title shows.
        EXPECT_EQ(content.informativeText, DuvaneError::permissionDenied("/data/locked.txt").description()) << item;
    }
}
