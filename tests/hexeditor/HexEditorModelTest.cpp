/*
 * Checks the hex editor's model without a window: opening, paging, editing, copying, inspecting
 * and searching. The tests build files in a temporary tree, set the model's input fields, call an
 * action and read back its selection, bytes and message. Files up to the buffer limit are held in
 * memory and can be edited; larger ones are read from disk by the page and stay read-only. A
 * model's search delivers its result through the main queue, so a test has to run that queue
 * before it reads the outcome.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"

#include <thread>
#include "HexEditorTestSupport.h"
#include "hexeditor/HexEditorModel.h"
#include "support/ErrorCapture.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

namespace {

class HexEditorModelTest : public ::testing::Test {
protected:
    TempTree tree;
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();

    std::shared_ptr<HexEditorModel> open(const fs::path& path) {
        return HexEditorModel::open(path, HexEditorServices{.clipboard = clipboard});
    }
    // A second call in the same test uses the path data.bin again. Contents above
    // HexBuffer::sizeLimit would open paged and stay read-only despite the unlocking.
    std::shared_ptr<HexEditorModel> openUnlocked(std::string_view contents) {
        auto model = open(tree.file("data.bin", contents));
        model->setLocked(false);
        return model;
    }
};

// Turns the outcome of an open into a string. An open that unexpectedly succeeds gives "opened",
// which then fails the comparison with the expected error.
std::string openingError(const fs::path& path) {
    try {
        HexEditorModel::open(path);
    } catch (const std::exception& error) {
        return errorDescription(error);
    }
    return "opened";
}

}  // namespace

TEST_F(HexEditorModelTest, FilesUpToTheLimitOpenInMemoryAndLargerOnesPaged) {
    struct Case {
        const char* name;
        std::int64_t size;
        bool inMemory;
        HexRange selection;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"empty", 0, true, {0, 0}},
             {"limit", HexBuffer::sizeLimit, true, {0, 1}},
             {"limit+1", HexBuffer::sizeLimit + 1, false, {0, 1}},
         }) {
        const fs::path path = tree.path(c.name);
        // The marker goes into the last byte, at size - 1. The empty file gets none, because
        // writing one would make it a byte long.
        makeSizedFile(path, c.size, c.size ? "Z" : "", std::max<std::int64_t>(c.size - 1, 0));
        auto model = open(path);
        EXPECT_EQ(model->buffer().has_value(), c.inMemory) << c.name;
        EXPECT_EQ(model->byteCount(), c.size) << c.name;
        EXPECT_EQ(model->selection(), c.selection) << c.name;
        model->setLocked(false);
        EXPECT_EQ(model->isEditable(), c.inMemory) << c.name << ": paged files stay read-only";
        // Selecting the last byte also brings in its page. For limit+1 that page starts at
        // 67108864 and holds a single byte; for the empty file the range passed is {-1, 0}, and
        // the page stays empty.
        model->select({c.size - 1, c.size});
        EXPECT_EQ(model->page().empty() ? '\0' : model->page().back(), c.size ? 'Z' : '\0') << c.name;
    }
}

TEST_F(HexEditorModelTest, OnlyRegularFilesOpen) {
    tree.file("real", "x");
    tree.symlink("link", tree.path("real"));
    tree.folder("folder");
    const std::string onlyRegular = "Only regular local files can be opened in the hex editor.";
    EXPECT_EQ(openingError(tree.path("link")), onlyRegular) << "the link itself is looked at";
    EXPECT_EQ(openingError(tree.path("folder")), onlyRegular);
    EXPECT_NE(openingError(tree.path("missing")).find("No such file"), std::string::npos);
}

TEST_F(HexEditorModelTest, AFileThatGrowsWhileItIsReadIsRefused) {
    const fs::path file = tree.file("growing.bin", "0123456789");
    // The hook runs during the open and appends 4 bytes to the 10 already there, through a
    // descriptor of its own, as another program would.
    HexEditorModel::setOpeningReadHookForTesting([](const fs::path& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        (void)::write(fd, "more", 4);
        ::close(fd);
    });
    const std::string error = openingError(file);
    // The hook is static and would act on files opened by later tests. openingError catches the
    // refusal, so this reset is still reached.
    HexEditorModel::setOpeningReadHookForTesting(nullptr);
    EXPECT_EQ(error, changedExternallyText);
}

TEST_F(HexEditorModelTest, PagesStepWithinTheFile) {
    const fs::path file = tree.path("thousand.bin");
    makeSizedFile(file, 1000);
    auto model = open(file);
    // Pages start at multiples of 512, so byte 999 lies on the page from 512, which holds the
    // remaining 1000 - 512 = 488 bytes.
    model->select({999, 1000});
    EXPECT_EQ(model->pageStart(), 512);
    EXPECT_EQ(model->page().size(), 488u);
    // A page move selects the first byte of the page it ends on. Here the page stays the same, yet
    // the selection goes from 999 to 512.
    model->movePage(+1);
    EXPECT_EQ(model->pageStart(), 512) << "no page after the last";
    EXPECT_EQ(model->selection(), (HexRange{512, 513}));
    model->movePage(-1);
    EXPECT_EQ(model->selection(), (HexRange{0, 1}));
    EXPECT_EQ(model->page().size(), 512u);

    model->selectByte(1000, false);
    EXPECT_EQ(model->selection(), (HexRange{1000, 1000})) << "a click past the last byte is a cursor at the end";
    model->selectByte(10, false);
    model->selectByte(4, true);
    EXPECT_EQ(model->selection(), (HexRange{4, 11})) << "shift-click before the anchor takes both ends";
    // Extending moves the far end and keeps the anchor. Here byte 10 is the anchor and 4 becomes
    // 5; below, 10 + 16 = 26 gives {10, 27}, as range ends are exclusive.
    model->moveCursor(+1, true);
    EXPECT_EQ(model->selection(), (HexRange{5, 11}));
    model->selectByte(10, false);
    model->moveCursor(+16, true);
    EXPECT_EQ(model->selection(), (HexRange{10, 27}));
    // A plain move counts from offset 10, where the selection starts, and not from the extended
    // end at 26.
    model->moveCursor(+1, false);
    EXPECT_EQ(model->selection(), (HexRange{11, 12}));
}

TEST_F(HexEditorModelTest, APagedFileTouchedFromOutsideShowsNoStalePage) {
    const fs::path file = tree.path("big.bin");
    // The marker lies beyond the limit, so the search has to read past the size that a buffer
    // could hold.
    makeSizedFile(file, HexBuffer::sizeLimit + 4096, "NEEDLE", HexBuffer::sizeLimit + 100);
    auto model = open(file);
    ASSERT_FALSE(model->buffer());
    model->searchHex = false;
    model->searchText = "NEEDLE";
    model->startSearch(false);
    ASSERT_TRUE(waitForSearch(*model));
    EXPECT_EQ(model->message(), "Match found.");
    EXPECT_EQ(model->selection(), (HexRange{HexBuffer::sizeLimit + 100, HexBuffer::sizeLimit + 106}));

    // From here the file no longer matches its stamp. The page move and the search each have to
    // notice this for themselves.
    touchLater(file);
    model->movePage(-1);
    EXPECT_TRUE(model->page().empty());
    EXPECT_EQ(model->message(), changedExternallyText);
    model->startSearch(false);
    ASSERT_TRUE(waitForSearch(*model));
    EXPECT_EQ(model->message(), changedExternallyText);
}

TEST_F(HexEditorModelTest, APagedSearchFailsWhenTheFileIsTouchedWhileItRuns) {
    const fs::path file = tree.path("big.bin");
    // The pattern sits in the first of three chunks, so a search that relied on its early find
    // would return {10, 16}.
    makeSizedFile(file, 3 * hexSearchChunk, "NEEDLE", 10);
    const HexFileStamp stamp = HexFileStamp::capture(file);
    OperationControl control;
    control.pause();
    std::exception_ptr failure;
    std::optional<HexRange> match;
    std::thread search([&] {
        // An exception leaving the thread's function would end the whole process, so it is carried
        // over as an exception_ptr. Both results are read after join(), when the thread's writes
        // are visible here.
        try {
            match = searchRanges({{0, 3 * hexSearchChunk}}, "NEEDLE", false, nullptr, file, stamp, control);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // The search has checked the stamp and waits at its first read.
    touchLater(file);
    control.resume();
    search.join();
    EXPECT_FALSE(match);
    EXPECT_EQ(errorDescription(failure), changedExternallyText) << "even though the pattern is there";
}

TEST_F(HexEditorModelTest, EditsOverwriteInsertAndDelete) {
    auto model = openUnlocked("0123456789");
    // The steps build on one another: each works on the data the previous one left, so adding or
    // moving a step changes what later ones expect. A refused step keeps data and selection and
    // sets a message; a successful one clears it.
    struct Step {
        const char* what;
        HexRange select;
        HexEditOperation operation;
        const char* input;
        bool hex;
        const char* data;
        HexRange selection;
        const char* message;
    };
    using Op = HexEditOperation;
    // The literals are split where a 9 follows \xFF, because a hex escape takes in all hex digits
    // after it and \xFF9 would be read as one character.
    for (const Step& s : std::initializer_list<Step>{
             {"overwrite past the end",
              {9, 10},
              Op::overwrite,
              "FF FF",
              true,
              "0123456789",
              {9, 10},
              "Overwrite exceeds end of file. Use Insert to extend it."},
             {"insert at the last byte",
              {9, 10},
              Op::insert,
              "FF FF",
              true,
              "012345678\xFF\xFF"
              "9",
              {9, 11},
              ""},
             {"overwrite ignores the selection's length",
              {0, 5},
              Op::overwrite,
              "ab",
              false,
              "ab2345678\xFF\xFF"
              "9",
              {0, 2},
              ""},
             {"empty input",
              {0, 1},
              Op::insert,
              "",
              false,
              "ab2345678\xFF\xFF"
              "9",
              {0, 1},
              "Enter complete hexadecimal byte pairs or UTF-8 text."},
             {"odd digits",
              {0, 1},
              Op::insert,
              "abc",
              true,
              "ab2345678\xFF\xFF"
              "9",
              {0, 1},
              "Enter complete hexadecimal byte pairs or UTF-8 text."},
             {"delete nothing",
              {3, 3},
              Op::deleteBytes,
              "",
              true,
              "ab2345678\xFF\xFF"
              "9",
              {3, 3},
              "Enter complete hexadecimal byte pairs or UTF-8 text."},
             {"delete the last byte", {11, 12}, Op::deleteBytes, "", true, "ab2345678\xFF\xFF", {11, 11}, ""},
         }) {
        model->select(s.select);
        model->editText = s.input;
        model->editHex = s.hex;
        model->editBytes(s.operation);
        EXPECT_EQ(model->buffer()->data, s.data) << s.what;
        EXPECT_EQ(model->selection(), s.selection) << s.what;
        EXPECT_EQ(model->message(), s.message) << s.what;
    }
    model->undoOrRedo(false);
    EXPECT_EQ(model->buffer()->data,
              "ab2345678\xFF\xFF"
              "9");
    EXPECT_EQ(model->selection(), (HexRange{11, 12}));
    // The undo has left a delete that can be redone, so the lock is tested against a new edit and
    // a waiting redo.
    model->setLocked(true);
    model->select({0, 1});
    model->editBytes(HexEditOperation::deleteBytes);
    model->undoOrRedo(true);
    EXPECT_EQ(model->buffer()->data,
              "ab2345678\xFF\xFF"
              "9")
        << "nothing changes while locked";
}

TEST_F(HexEditorModelTest, InsertionsStopAtTheEditableLimit) {
    const fs::path file = tree.path("full.bin");
    // A file of exactly the limit still opens in memory, so the refusal comes from the growth and
    // not from a paged file.
    makeSizedFile(file, HexBuffer::sizeLimit);
    auto model = open(file);
    model->setLocked(false);
    model->editText = "00";
    model->editBytes(HexEditOperation::insert);
    EXPECT_EQ(model->message(), "Editable size limit: 64 MiB.");
    EXPECT_FALSE(model->isDirty());
}

TEST_F(HexEditorModelTest, TypingInTheGridWritesWholeBytes) {
    auto model = openUnlocked(std::string("\x00\x00\x00", 3));
    // The first digit is held back in upper case until the second arrives: A and then F make the
    // byte AF.
    EXPECT_TRUE(model->typeInGrid("a"));
    EXPECT_EQ(model->pendingNibble(), "A");
    EXPECT_TRUE(model->typeInGrid("F"));
    EXPECT_EQ(model->buffer()->data, std::string("\xAF\x00\x00", 3));
    EXPECT_EQ(model->selection(), (HexRange{1, 2})) << "the cursor moves on";
    EXPECT_FALSE(model->typeInGrid("G")) << "not a hex digit";
    EXPECT_TRUE(model->typeInGrid("1"));
    model->selectByte(2, false);
    EXPECT_EQ(model->pendingNibble(), "") << "a click drops the half-typed byte";
    EXPECT_TRUE(model->typeInGrid("2"));
    model->setGridHex(false);
    EXPECT_EQ(model->pendingNibble(), "") << "switching the grid input drops it too";
    EXPECT_TRUE(model->typeInGrid("g"));
    EXPECT_EQ(model->buffer()->data, std::string("\xAF\x00g", 3));
    EXPECT_EQ(model->selection(), (HexRange{3, 3})) << "the last byte typed leaves the cursor at the end";
    EXPECT_FALSE(model->typeInGrid("h")) << "at the end typing extends nothing";
    // Moves back onto a byte, so that the next refusals are due to the characters and not to the
    // cursor at the end.
    model->select({0, 1});
    EXPECT_FALSE(model->typeInGrid("\x7F")) << "not printable";
    EXPECT_FALSE(model->typeInGrid("\xC3\xA9")) << "more than one byte";
    model->setLocked(true);
    EXPECT_FALSE(model->typeInGrid("x"));

    auto empty = openUnlocked("");
    EXPECT_FALSE(empty->typeInGrid("a")) << "an empty file";
}

TEST_F(HexEditorModelTest, CopiesSelectionsAsHexOrText) {
    // C3 is a lead byte without its continuation, since a parenthesis follows. The last three
    // bytes are a complete euro sign and survive the copy as text.
    auto model = openUnlocked(std::string("\x00\x7F\xC3(\xE2\x82\xAC", 7));
    model->select({0, 2});
    model->copySelection(true);
    EXPECT_EQ(clipboard->text, "00 7F");
    EXPECT_EQ(model->message(), "Selection copied.");
    model->select({2, 7});
    model->copySelection(false);
    EXPECT_EQ(clipboard->text, "\uFFFD(\u20AC") << "an invalid sequence becomes U+FFFD";
    model->select({3, 3});
    model->copySelection(true);
    EXPECT_EQ(model->message(), "Select up to 1 MiB to copy.");

    const fs::path big = tree.path("big.bin");
    makeSizedFile(big, 2 * HexEditorModel::copyLimit);
    auto large = open(big);
    large->select({0, HexEditorModel::copyLimit + 1});
    large->copySelection(true);
    EXPECT_EQ(large->message(), "Select up to 1 MiB to copy.");
    large->select({0, HexEditorModel::copyLimit});
    large->copySelection(true);
    EXPECT_EQ(large->message(), "Selection copied.");
    // Hex text has two digits a byte and a space between neighbours, so n bytes give 3n - 1
    // characters, as with the 5 of "00 7F".
    EXPECT_EQ(clipboard->text->size(), 3 * HexEditorModel::copyLimit - 1);
}

TEST_F(HexEditorModelTest, TheInspectorReadsUpToEightBytesOfThePage) {
    std::string bytes(512, '\0');
    bytes[509] = '\x01';
    bytes[510] = '\x02';
    bytes += "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
    auto model = openUnlocked(bytes);
    // Bytes 509 to 511 are 01 02 00 and the page ends at 512. Little-endian 01 02 is 0x0201 = 513,
    // big-endian 0x0102 = 258. Four bytes would cross the page end, so the wider values show a
    // dash although the file goes on.
    model->select({509, 510});
    EXPECT_EQ(model->inspectorText(), "UInt8  1\nUInt16 513\nUInt32 \u2014\nUInt64 \u2014");
    model->littleEndian = false;
    EXPECT_EQ(model->inspectorText(), "UInt8  1\nUInt16 258\nUInt32 \u2014\nUInt64 \u2014");
    model->select({512, 513});
    EXPECT_EQ(model->inspectorText(), "UInt8  255\nUInt16 65535\nUInt32 4294967295\nUInt64 18446744073709551615");
    model->select({520, 520});
    EXPECT_EQ(model->inspectorText(), "\u2014");
}

TEST_F(HexEditorModelTest, GoToOffsetAcceptsOffsetsUpToTheEnd) {
    auto model = openUnlocked(std::string(600, 'x'));
    struct Case {
        const char* text;
        bool hex;
        HexRange selection;
        const char* message;
    };
    // A refused offset keeps the selection of the case before, hence {600, 600} for 601 and zz.
    // Hex 200 is 512, and 600 is the file's size, which gives a cursor at the end. A 0x prefix is
    // read as hex even with the switch off, so 0x10 is 16.
    for (const Case& c : std::initializer_list<Case>{
             {"200", true, {512, 513}, ""},
             {"600", false, {600, 600}, ""},
             {"601", false, {600, 600}, "Offset is outside the file."},
             {"zz", false, {600, 600}, "Offset is outside the file."},
             {"0x10", false, {16, 17}, ""},
         }) {
        model->offsetText = c.text;
        model->offsetHex = c.hex;
        model->goToOffset();
        EXPECT_EQ(model->selection(), c.selection) << c.text;
        EXPECT_EQ(model->message(), c.message) << c.text;
    }
    EXPECT_EQ(model->pageStart(), 0);
}

TEST_F(HexEditorModelTest, SearchesWrapAndRepeatFromTheLastHit) {
    auto model = openUnlocked("aaXaaXaaa");
    model->searchHex = false;
    model->searchText = "aa";
    // The pattern starts at 0, 3, 6 and 7. The first search goes from offset 4 and finds 6; the
    // next one goes on from just after that start, which is how the overlapping 7 is found.
    model->select({4, 5});
    std::vector<HexRange> hits;
    for (int i = 0; i < 6; ++i) {
        model->startSearch(false);
        ASSERT_TRUE(waitForSearch(*model));
        hits.push_back(model->selection());
    }
    EXPECT_EQ(hits, (std::vector<HexRange>{{6, 8}, {7, 9}, {0, 2}, {3, 5}, {6, 8}, {7, 9}}))
        << "overlapping matches, then around the end once";

    // select() does not reset the search. Starting from offset 4 would find {6, 8} again, while
    // going on from the last hit {7, 9} wraps to {0, 2}.
    model->select({4, 5});
    model->startSearch(false);
    ASSERT_TRUE(waitForSearch(*model));
    EXPECT_EQ(model->selection(), (HexRange{0, 2})) << "after paging, the same search goes on from its last hit";
    // The click selects {1, 2}, and looking back from its end at 2 still finds {0, 2}. Going on
    // from the last hit, which is that same range, would have wrapped to {7, 9}.
    model->selectByte(1, false);
    model->startSearch(true);
    ASSERT_TRUE(waitForSearch(*model));
    EXPECT_EQ(model->selection(), (HexRange{0, 2})) << "backward from the selection's end";
    model->startSearch(true);
    ASSERT_TRUE(waitForSearch(*model));
    EXPECT_EQ(model->selection(), (HexRange{7, 9})) << "backward wraps to the end";

    auto straddling = openUnlocked("xyzABCxyz");
    straddling->searchHex = false;
    straddling->searchText = "ABC";
    // The match begins at 3, before the start point 4, and ends after it. The wrapped part
    // therefore has to read on past offset 4 to see all of ABC.
    straddling->select({4, 5});
    straddling->startSearch(false);
    ASSERT_TRUE(waitForSearch(*straddling));
    EXPECT_EQ(straddling->selection(), (HexRange{3, 6})) << "a match across the start point, on the wrap";
    straddling->searchText = "QQ";
    straddling->startSearch(false);
    ASSERT_TRUE(waitForSearch(*straddling));
    EXPECT_EQ(straddling->message(), "Pattern not found.");
    // A single hex digit is no whole byte. The pattern is refused before a search starts, so there
    // is nothing to wait for.
    straddling->searchHex = true;
    straddling->searchText = "4";
    straddling->startSearch(false);
    EXPECT_EQ(straddling->message(), "Enter a search pattern of up to 1 MiB.");
    EXPECT_FALSE(straddling->searching());
}

TEST_F(HexEditorModelTest, ACancelledSearchChangesNothingLater) {
    const fs::path file = tree.path("big.bin");
    makeSizedFile(file, HexBuffer::sizeLimit + 1, "NEEDLE", HexBuffer::sizeLimit - 10);
    auto model = open(file);
    model->searchHex = false;
    model->searchText = "NEEDLE";
    model->startSearch(false);
    EXPECT_TRUE(model->searching());
    EXPECT_EQ(model->message(), "Searching\u2026");
    model->startSearch(true);  // ignored while one runs
    model->cancelSearch();
    EXPECT_FALSE(model->searching());
    EXPECT_EQ(model->message(), "Search cancelled.");
    // Running the main queue gives a late result the chance to arrive; the message and the opening
    // selection have to survive it.
    Dispatch::main().runFor(0.3);
    EXPECT_EQ(model->message(), "Search cancelled.");
    EXPECT_EQ(model->selection(), (HexRange{0, 1}));
}
