/*
 * Drives a real editor window through opening, editing, saving and closing, and compares the bytes
 * on disk, the status text and the alerts with what the editor should give. Tests put a file into
 * a temporary tree, open it through the fixture, edit it by test access or by simulated keys, then
 * save and read the file back. Large files load on a worker, so those tests pump events until
 * loading has ended before they edit. A separate helper can stop that worker inside its first
 * piece, which makes the middle of a load observable. Since the open editor is looked up by type
 * and not by path, loops close one window before they open the next.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "engine/BackgroundJob.h"
#include "engine/FileSystemSupport.h"
#include "engine/SafeCopyStore.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "viewers/EditorDocument.h"
#include "viewers/ui/EditorWindowController.h"
#include "viewers/ui/EditorWindowTestAccess.h"
#include "viewers/ui/ViewerUiTesting.h"

namespace skerro {
namespace {

using test::TempTree;

// Holds what the tests share: a temporary file tree and a count of save callbacks. Both last for a
// whole test, so in a test that loops over cases the count and the vault's contents add up from
// case to case.
class EditorWindowControllerTest : public ::testing::Test {
protected:
    // The answer object has to be alive while resetUi() runs, because that is when an edited
    // window left by a failed or finished test may ask its question. Objects local to the test
    // body, such as its own AlertAnswers or a HeldLoad, have already been destroyed by then.
    void TearDown() override {
        // An editor left with changes asks when it closes.
        test::AlertAnswers discard("Don't Save");
        test::resetUi();
    }

    // Opens the editor as F4 does; null when no window came up.
    EditorWindowController* openEditor(const std::filesystem::path& path) {
        // The callback captures the fixture and counts its calls, so a test can tell a save that
        // happened from one that was refused.
        openInEditor(path, [this](const std::filesystem::path&) { ++saves; });
        // The opening call hands back no controller, so the result is found by looking for an open
        // editor window. A refused file leaves none and gives null, which the refusal tests rely
        // on.
        return test::openToolWindow<EditorWindowController>();
    }
    // The fatal assertion returns from this helper and not from the calling test, so a test goes
    // on after a failed replacement and its later checks fail too.
    static void replaceFirst(EditorWindowController& editor, const QString& from, const QString& to) {
        ASSERT_TRUE(EditorWindowTestAccess::replaceFirst(editor, from, to));
    }
    static QLabel* status(EditorWindowController& editor) { return EditorWindowTestAccess::status(editor); }
    // Reads the contents of the files in the safe copy folder, so a test can look for an old
    // version by its bytes without knowing the name it was stored under. A folder that does not
    // exist yet counts as empty.
    static std::vector<std::string> vault() {
        std::vector<std::string> contents;
        const auto folder = SafeCopyStore::shared().vaultFolder();
        if (!std::filesystem::exists(folder)) return contents;
        for (const std::string& name : folderEntryNames(folder)) contents.push_back(test::readFile(folder / name));
        return contents;
    }

    TempTree tree;
    int saves = 0;
};

// Holds a background load's worker at its first piece of text until released (at the latest when it
// goes, after which it waits for the worker to end), so a test sees the window in the middle of a load.
class HeldLoad {
public:
    // The hook is shared by the whole program, so it must be set before the editor is opened, or
    // the first piece could pass unheld, and two of these objects would replace each other's hook.
    // After the release the condition is already true, so later pieces are recorded and pass
    // without waiting.
    HeldLoad() {
        EditorWindowTestAccess::loadStepHook() = [this](std::size_t done) {
            std::unique_lock lock(mutex_);
            pieces_.push_back(done);
            // The wait gives up the mutex, so the test's thread can read the pieces while the
            // worker stands here. The condition covers spurious wakeups and a release that came
            // before the wait began.
            changed_.wait(lock, [this] { return released_; });
        };
    }
    // The order matters. Without the release first, the worker would stay in the hook and the wait
    // for it could not succeed. The hook is cleared last because a running worker still uses it,
    // and with it this object's mutex and list.
    ~HeldLoad() {
        release();
        test::pumpUntil([] { return BackgroundJob::outstandingCount() == 0; }, 120);
        EditorWindowTestAccess::loadStepHook() = nullptr;
    }
    // The hook holds the address of this object, so a copy would not be the one that the worker
    // waits on.
    HeldLoad(const HeldLoad&) = delete;
    HeldLoad& operator=(const HeldLoad&) = delete;

    // Events are pumped instead of blocking, so the window keeps working while the worker gets to
    // its first piece. Returns false when that does not happen in time.
    bool waitForFirstPiece() {
        return test::pumpUntil([this] { return !pieces().empty(); }, 120);
    }
    void release() {
        {
            // The flag changes under the mutex so that the worker cannot test it, find it false
            // and then miss the notification before it sleeps. Calling this twice does no harm,
            // which matters as the destructor calls it again.
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    // The characters in after each piece so far.
    std::vector<std::size_t> pieces() {
        // Returns a copy made under the lock, as the worker may append to the list at the same
        // time.
        const std::lock_guard lock(mutex_);
        return pieces_;
    }

private:
    // Guards both the list of pieces and the release flag, which the worker and the test's thread
    // share.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::size_t> pieces_;
    bool released_ = false;
};

// Takes small files through a full open, edit and save, one for each mix of encoding, byte order
// mark and line end. The comparison is by bytes, so a normalised line end, a lost mark or a
// no-break space turned into a plain space would show as a failure.
TEST_F(EditorWindowControllerTest, ASavedEditChangesOnlyTheEditedCharacterInEveryForm) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* encoding;
    };
    // Writes the byte order mark, then each 16-bit unit in the chosen order. For U+00E9 the high
    // byte is 00 and the low byte E9, giving E9 00 in little endian and 00 E9 in big endian.
    const auto utf16 = [](bool little, std::u16string_view text) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            bytes += little ? std::string{low, high} : std::string{high, low};
        }
        return bytes;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: without
    // the break, \xBF would run on into the letters of "caf". In latin.txt the byte E9 followed by
    // a space is not valid UTF-8, and the file is expected to show as Windows-1252.
    for (const Case& c : std::initializer_list<Case>{
             {"lf.txt", "one\nthe x line\nlast\n", "UTF-8"},
             {"crlf.txt", "one\r\nthe x line\r\nlast", "UTF-8"},
             {"cr.txt", "one\rthe x line\rlast\r", "UTF-8"},
             {"mark.txt",
              "\xEF\xBB\xBF"
              "caf\xC3\xA9 x\n",
              "UTF-8"},
             {"le.txt", utf16(true, u"h\u00E9 x\r\nend\r\n"), "UTF-16"},
             {"be.txt", utf16(false, u"h\u00E9 x\nend"), "UTF-16"},
             {"nbsp.txt",
              "no\xC2\xA0"
              "break x\n",
              "UTF-8"},
             {"separator.txt", "line\xE2\x80\xA8separator x\n", "UTF-8"},
             {"latin.txt", "caf\xE9 x\r\n", "Windows-1252"},
             {"mixed.txt", "a x\nb\nc\n", "UTF-8"},
         }) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = tree.file(c.name, c.bytes);
        EditorWindowController* editor = openEditor(path);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(status(*editor)->text().toStdString(), c.encoding);
        EXPECT_FALSE(editor->isEdited());
        replaceFirst(*editor, "x", "y");
        EXPECT_TRUE(editor->isEdited());
        // The vault keeps the copies of earlier cases, so the save is measured as a growth by one
        // and not as a fixed count.
        const std::size_t vaultBefore = vault().size();
        ASSERT_TRUE(editor->save());
        std::string expected = c.bytes;
        // Works for UTF-16 too: the letter x is the byte 78 beside a zero byte, and no earlier
        // byte in these files is 78, so the byte found here belongs to the character replaced in
        // the editor.
        expected[expected.find('x')] = 'y';
        EXPECT_EQ(tree.read(c.name), expected) << "only the edited character changed";
        EXPECT_TRUE(status(*editor)->text().startsWith("Saved "));
        EXPECT_FALSE(editor->isEdited());
        const std::vector<std::string> kept = vault();
        EXPECT_EQ(kept.size(), vaultBefore + 1);
        EXPECT_NE(std::find(kept.begin(), kept.end(), c.bytes), kept.end()) << "the vault holds the old version";
        // The save has cleared the edited state, so this close raises no question and leaves
        // nothing for the next case's lookup to find.
        editor->window()->close();
    }
    // One callback for each of the ten cases: a save reports once, and opening or closing reports
    // nothing.
    EXPECT_EQ(saves, 10);
}

TEST_F(EditorWindowControllerTest, TypingRightAfterOpeningGoesIntoTheText) {
    const std::filesystem::path path = tree.file("typed.txt", "text\n");
    EditorWindowController* editor = openEditor(path);
    ASSERT_NE(editor, nullptr);
    // The keys go to whichever widget has the focus, not straight to the text view, so the test
    // fails if opening leaves the focus on a button.
    QWidget* focused = editor->window()->focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused, EditorWindowTestAccess::textView(*editor))
        << "focus is on " << focused->metaObject()->className();
    // Space on a focused Save button would save; in the text it is a character like any other.
    QTest::keyClicks(focused, QStringLiteral("a b"));
    // The caret starts at the beginning, so the typed characters come before the old text. The
    // change is left unsaved, and the fixture's teardown discards it.
    EXPECT_EQ(EditorWindowTestAccess::shownText(*editor), "a btext\n");
    EXPECT_EQ(tree.read("typed.txt"), "text\n");
    EXPECT_EQ(saves, 0);
}

// A file above the background size opens its window at once and keeps every byte, whatever breaks
// its lines and wherever the pieces the document is built from end.
TEST_F(EditorWindowControllerTest, ALargeFileOpensAtOnceAndKeepsEveryByteThroughASave) {
    // Repeats whole lines until the total is reached, so the result may exceed it by less than one
    // line and does not end in the middle of a character or a CR LF.
    const auto lines = [](const std::string& line, const std::string& end, std::size_t total) {
        std::string bytes;
        while (bytes.size() < total) bytes += line + end;
        return bytes;
    };
    const auto utf16le = [](std::u16string_view text) {
        std::string bytes = "\xFF\xFE";
        for (const char16_t unit : text) bytes += std::string{char(unit & 0xFF), char(unit >> 8)};
        return bytes;
    };
    // Each line is 12 UTF-16 units, two of them a surrogate pair and two the CR LF, so a piece may
    // end inside either. At least 1,179,648 units make more than 2.3 million bytes.
    std::u16string wide;
    while (wide.size() < (1u << 20) + (1u << 17)) wide += u"h\u00E9 \U0001F600 line\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* encoding;
    };
    // More than one piece of the document's building (a million characters) in every case.
    const std::size_t size = (3u << 20) / 2;
    // An x leads every file because the edit goes to the first one. The lines of crlf.txt hold
    // further x's in "text", which must stay as they are.
    for (const Case& c : std::initializer_list<Case>{
             {"lf.txt", "x\n" + lines("a", "\n", size), "UTF-8"},
             {"crlf.txt", "x\r\n" + lines("some text", "\r\n", size), "UTF-8"},
             {"cr.txt", "x\r" + lines("b", "\r", size), "UTF-8"},
             {"mark.txt", "\xEF\xBB\xBFx " + lines("caf\xC3\xA9", "\n", size), "UTF-8"},
             {"wide.txt", utf16le(u"x" + wide), "UTF-16"},
             {"latin.txt", "x " + lines("caf\xE9", "\r\n", size), "Windows-1252"},
         }) {
        SCOPED_TRACE(c.name);
        // Checks the premise of the test: with a higher background threshold these files would be
        // read at once, and the worker's path would go untested without notice.
        ASSERT_GT(c.bytes.size(), std::size_t(EditorWindowController::backgroundLoadSize));
        const std::filesystem::path path = tree.file(c.name, c.bytes);
        EditorWindowController* editor = openEditor(path);
        ASSERT_NE(editor, nullptr) << "the window shows while the file loads";
        EXPECT_TRUE(editor->window()->isVisible());
        // The load may already have ended at this point, so a read-only view is required only
        // while it is still running.
        EXPECT_TRUE(EditorWindowTestAccess::isReadOnly(*editor) || !editor->isLoading());
        ASSERT_TRUE(test::pumpUntil([&] { return !editor->isLoading(); }, 120));
        EXPECT_EQ(status(*editor)->text().toStdString(), c.encoding);
        EXPECT_FALSE(EditorWindowTestAccess::isReadOnly(*editor));
        EXPECT_FALSE(editor->isEdited());
        replaceFirst(*editor, "x", "y");
        ASSERT_TRUE(editor->save());
        std::string expected = c.bytes;
        expected[expected.find('x')] = 'y';
        // Compared inside EXPECT_TRUE so that a failure does not print both texts of more than a
        // million bytes.
        EXPECT_TRUE(tree.read(c.name) == expected) << "only the edited character changed";
        editor->window()->close();
    }
}

// The largest file the editor takes, in the shortest lines: 16 Mi lines of one letter. It becomes
// editable, and an edit deep inside it is saved with every other byte as it was.
TEST_F(EditorWindowControllerTest, SixteenMillionShortLinesBecomeEditableAndKeepEveryByte) {
    // 16,777,216 lines of two bytes are 33,554,432 bytes. One byte more is refused, as the test of
    // refused files shows.
    constexpr std::size_t lines = std::size_t(1) << 24;
    std::string bytes;
    bytes.reserve(2 * lines);
    for (std::size_t line = 0; line < lines; ++line) bytes += "a\n";
    ASSERT_LE(bytes.size(), std::size_t(EditorDocument::sizeLimit));
    const std::filesystem::path path = tree.file("short-lines.txt", bytes);

    EditorWindowController* editor = openEditor(path);
    ASSERT_NE(editor, nullptr) << "the window shows while the file loads";
    EXPECT_TRUE(editor->window()->isVisible());
    ASSERT_TRUE(test::pumpUntil([&] { return !editor->isLoading(); }, 120)) << "the text is in";
    EXPECT_FALSE(EditorWindowTestAccess::isReadOnly(*editor));
    EXPECT_TRUE(EditorWindowTestAccess::saveButton(*editor)->isEnabled());
    EXPECT_EQ(status(*editor)->text().toStdString(), "UTF-8");
    EXPECT_EQ(editor->window()->focusWidget(), EditorWindowTestAccess::textView(*editor));
    EXPECT_FALSE(editor->isEdited());

    // Line 10,000,000 (the 10,000,001st): its letter deleted and a word typed in its place.
    const std::size_t line = 10000000;
    EditorWindowTestAccess::placeCursor(*editor, 2 * line);
    QWidget* view = EditorWindowTestAccess::textView(*editor);
    QTest::keyClick(view, Qt::Key_Delete);
    QTest::keyClicks(view, QStringLiteral("edited"));
    EXPECT_TRUE(editor->isEdited());
    ASSERT_TRUE(editor->save());
    EXPECT_FALSE(editor->isEdited());
    // One byte becomes six, so the saved file has 33,554,437 bytes. That is more than the editor
    // would open, and the save still has to succeed.
    bytes.replace(2 * line, 1, "edited");
    const std::string saved = tree.read("short-lines.txt");
    EXPECT_EQ(saved.size(), bytes.size());
    // The form with four iterators copes with texts of different length, and gives the place of
    // the first difference instead of printing both files.
    const auto differs = std::mismatch(saved.begin(), saved.end(), bytes.begin(), bytes.end());
    EXPECT_TRUE(differs.first == saved.end() && differs.second == bytes.end())
        << "first difference at byte " << (differs.first - saved.begin());
    editor->window()->close();
}

// A text of more lines than the text document's editor takes is edited in the lines view, and keeps
// its bytes there as well: every encoding, mark and line end, from the small file read at once.
TEST_F(EditorWindowControllerTest, ManyLinesKeepTheirFormThroughAnEdit) {
    // Counting up to and including the limit gives one line more than manyLines, just enough to
    // move the text out of the text document.
    const auto many = [](const std::string& end) {
        std::string bytes;
        for (std::size_t line = 0; line <= EditorWindowController::manyLines; ++line) bytes += "l" + end;
        return bytes;
    };
    // Takes ASCII only: the other byte of each unit is written as zero.
    const auto utf16 = [](bool little, const std::string& ascii) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char character : ascii)
            bytes += little ? std::string{character, '\0'} : std::string{'\0', character};
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* encoding;
    };
    // The filling lines contain no x, so the single edit lands in the first line, or in cr.txt and
    // be.txt in a last line that has no end.
    for (const Case& c : std::initializer_list<Case>{
             {"lf.txt", "one x\n" + many("\n"), "UTF-8"},
             {"crlf.txt", "one x\r\n" + many("\r\n"), "UTF-8"},
             {"cr.txt", many("\r") + "x", "UTF-8"},
             {"mark.txt",
              "\xEF\xBB\xBF"
              "caf\xC3\xA9 x\n" +
                  many("\n"),
              "UTF-8"},
             {"le.txt", utf16(true, "x\r\n" + many("\r\n")), "UTF-16"},
             {"be.txt", utf16(false, many("\n") + "x"), "UTF-16"},
             {"latin.txt", "caf\xE9 x\r\n" + many("\r\n"), "Windows-1252"},
         }) {
        SCOPED_TRACE(c.name);
        // Below this size the file is read at once, so the checks that follow need no wait for a
        // load.
        ASSERT_LT(c.bytes.size(), std::size_t(EditorWindowController::backgroundLoadSize));
        const std::filesystem::path path = tree.file(c.name, c.bytes);
        EditorWindowController* editor = openEditor(path);
        ASSERT_NE(editor, nullptr);
        EXPECT_NE(EditorWindowTestAccess::linesView(*editor), nullptr) << "edited in the lines view";
        // The lines view has to give assistive tools a name of its own, so the test asks Qt's
        // accessibility layer for it as a screen reader would.
        QAccessibleInterface* textNode =
            QAccessible::queryAccessibleInterface(EditorWindowTestAccess::textView(*editor));
        ASSERT_NE(textNode, nullptr);
        EXPECT_EQ(textNode->text(QAccessible::Name), "Text");
        EXPECT_EQ(status(*editor)->text().toStdString(), c.encoding);
        EXPECT_FALSE(editor->isEdited());
        replaceFirst(*editor, "x", "y");
        EXPECT_TRUE(editor->isEdited());
        ASSERT_TRUE(editor->save());
        std::string expected = c.bytes;
        expected[expected.find('x')] = 'y';
        EXPECT_TRUE(tree.read(c.name) == expected) << "only the edited character changed";
        EXPECT_FALSE(editor->isEdited());
        editor->window()->close();
    }
}

// Lines in several ends at once: an edit in one place writes every other byte back as it was read,
// in the text document and in the lines view, read at once and on a worker.
TEST_F(EditorWindowControllerTest, EveryLineKeepsItsOwnEndThroughAnEdit) {
    // `count` numbered lines (`width` digits each), ending in LF and CR LF by turns, with an x in the
    // middle one.
    const auto alternating = [](std::size_t count, int width) {
        std::string bytes;
        for (std::size_t line = 0; line < count; ++line) {
            std::string number = std::to_string(line);
            bytes += std::string(static_cast<std::size_t>(width) - number.size(), '0') + number;
            if (line == count / 2) bytes += " x";
            bytes += line % 2 == 0 ? "\n" : "\r\n";
        }
        return bytes;
    };
    const auto utf16le = [](std::u16string_view text) {
        std::string bytes = "\xFF\xFE";
        for (const char16_t unit : text) bytes += std::string{char(unit & 0xFF), char(unit >> 8)};
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool linesView;
    };
    // The number of lines, not the size, picks the view: 60,000 lines in 1,290,002 bytes stay in
    // the text document, while 120,000 lines in 900,002 bytes go to the lines view. In wide.txt
    // the run LF, CR, CR LF after the x is three line ends with two empty lines between them, so a
    // CR directly before a CR LF must not be merged with it.
    for (const Case& c : std::initializer_list<Case>{
             {"mixed.txt", "one\r\ntwo\nthree\rfour x\n", false},
             {"cr.txt", "\ra\rb x\r\rc", false},
             {"mark.txt",
              "\xEF\xBB\xBF"
              "caf\xC3\xA9\r\n\nx\r\rend\r\n",
              false},
             {"wide.txt", utf16le(u"h\u00E9\r\nx\n\r\r\nlast"), false},
             {"alternating.txt", alternating(120000, 6), true},
             {"large-alternating.txt", alternating(60000, 20), false},
             {"large-many-alternating.txt", alternating(120000, 9), true},
         }) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = tree.file(c.name, c.bytes);
        EditorWindowController* editor = openEditor(path);
        ASSERT_NE(editor, nullptr);
        // Returns at once for files that were read without a worker, so small and large cases can
        // share these steps.
        ASSERT_TRUE(test::pumpUntil([&] { return !editor->isLoading(); }, 120));
        EXPECT_EQ(EditorWindowTestAccess::linesView(*editor) != nullptr, c.linesView);
        EXPECT_FALSE(EditorWindowTestAccess::isReadOnly(*editor));
        replaceFirst(*editor, "x", "y");
        ASSERT_TRUE(editor->save());
        std::string expected = c.bytes;
        expected[expected.find('x')] = 'y';
        const std::string saved = tree.read(c.name);
        EXPECT_EQ(saved.size(), expected.size());
        const auto differs = std::mismatch(saved.begin(), saved.end(), expected.begin(), expected.end());
        EXPECT_TRUE(differs.first == saved.end() && differs.second == expected.end())
            << "first difference at byte " << (differs.first - saved.begin());
        editor->window()->close();
    }
}

// A line break typed or pasted in a line gives the new lines that line's end; in the last line, which
// has none, the end of the nearest line above.
TEST_F(EditorWindowControllerTest, ALineBreakTypedOrPastedTakesTheEndOfTheLineItLandsIn) {
    std::string many;
    for (std::size_t line = 0; line <= EditorWindowController::manyLines; ++line) many += "l\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* pasted;  // Return is typed when empty; the caret is at the "|"
        std::string expected;
    };
    // The bar is an ordinary character that stays in the file, so the expected text also shows
    // where the break went in. In last-line.txt the line "end" has no end of its own and takes the
    // CR of the line above, not the CR LF further up. With no line end in the file at all, LF is
    // used. In pasted.txt the LF and the CR LF of the pasted text both become the CR LF of the
    // line they land in.
    for (const Case& c : std::initializer_list<Case>{
             {"crlf-line.txt", "a\nb|c\r\nd\r", "", "a\nb\r\n|c\r\nd\r"},
             {"lf-line.txt", "a\r\nb|c\nd\r\n", "", "a\r\nb\n|c\nd\r\n"},
             {"cr-line.txt", "b|c\r", "", "b\r|c\r"},
             {"last-line.txt", "a\r\nb\rend|", "", "a\r\nb\rend\r|"},
             {"no-end.txt", "only|", "", "only\n|"},
             {"pasted.txt", "a\nb|c\r\nd\n", "p\nq\r\nr", "a\nbp\r\nq\r\nr|c\r\nd\n"},
             {"many-lines.txt", many + "a\r\nb|c\r\n", "", many + "a\r\nb\r\n|c\r\n"},
             {"many-pasted.txt", many + "a\r\nb|c\r\n", "p\nq", many + "a\r\nbp\r\nq|c\r\n"},
         }) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = tree.file(c.name, c.bytes);
        EditorWindowController* editor = openEditor(path);
        ASSERT_NE(editor, nullptr);
        QWidget* view = EditorWindowTestAccess::textView(*editor);
        // The caret goes just before the bar, at its position in the shown text and not at its
        // offset in the file.
        EditorWindowTestAccess::placeCursor(*editor, EditorWindowTestAccess::shownText(*editor).indexOf('|'));
        if (std::string_view(c.pasted).empty()) {
            QTest::keyClick(view, Qt::Key_Return);
        } else {
            // Goes through the clipboard and the paste shortcut, so the text takes the same way in
            // as a user's paste.
            QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
            QTest::keySequence(view, QKeySequence::Paste);
        }
        ASSERT_TRUE(editor->save());
        EXPECT_TRUE(tree.read(c.name) == c.expected);
        editor->window()->close();
    }
}

// U+2029, U+FDD0 and U+FDD1 are line breaks and frame marks to the editor's views, and bytes the
// encoding cannot read become replacement characters: such text cannot be saved as it was, so it
// opens read-only and says why, and the file is never written.
TEST_F(EditorWindowControllerTest, TextTheEditorCannotKeepOpensReadOnlyWithTheReason) {
    const std::string unkept =
        "Read-only: The file holds characters the editor cannot keep (U+2029, U+FDD0 or U+FDD1); saving would "
        "change them.";
    const std::string damaged =
        "Read-only: The file holds bytes that are not valid in its encoding; saving would change them.";
    // One line over manyLines, so this case covers the refusal in the lines view as well.
    std::string many;
    for (std::size_t line = 0; line <= EditorWindowController::manyLines; ++line) many += "l\n";
    std::string large;  // read on a worker into the text document
    // Lines of 64 bytes pass the background size while keeping the number of lines low, which
    // keeps the text out of the lines view.
    while (large.size() <= std::size_t(EditorWindowController::backgroundLoadSize))
        large += std::string(63, 'a') + "\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string notice;
    };
    // EF B7 90 and EF B7 91 are U+FDD0 and U+FDD1 in UTF-8, and E2 80 A9 is U+2029. The damaged
    // text is given its length of 6 because it contains zero bytes. Its last unit, 00 D8, is the
    // high surrogate D800 with nothing after it.
    for (const Case& c : std::initializer_list<Case>{
             {"frames.txt", "x \xEF\xB7\x90 y \xEF\xB7\x91 z", unkept},
             {"paragraph.txt", "one\xE2\x80\xA9two x\n", unkept},
             {"many-paragraph.txt", many + "\xE2\x80\xA9x", unkept},
             {"large-frame.txt", large + "\xEF\xB7\x90x\n", unkept},
             {"damaged.txt", std::string("\xFF\xFEx\0\x00\xD8", 6), damaged},  // UTF-16, a lone surrogate
         }) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = tree.file(c.name, c.bytes);
        EditorWindowController* editor = openEditor(path);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(test::pumpUntil([&] { return !editor->isLoading(); }, 120));
        EXPECT_TRUE(EditorWindowTestAccess::isReadOnly(*editor));
        EXPECT_FALSE(EditorWindowTestAccess::saveButton(*editor)->isEnabled());
        QLabel* notice = EditorWindowTestAccess::readOnlyNotice(*editor);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text().toStdString(), c.notice);
        // Ctrl+S still reaches save(), which refuses with the reason.
        replaceFirst(*editor, "x", "y");
        // The edit above goes in by test access in spite of the read-only state, so save() has a
        // real change to refuse.
        test::AlertAnswers answers;
        EXPECT_FALSE(editor->save());
        ASSERT_EQ(answers.seen().size(), 1u);
        // An alert is recorded as its title and its detail with a bar between them. The detail is
        // the notice without its "Read-only: " prefix, so both places must give the same reason.
        EXPECT_EQ(answers.seen().front(),
                  "The file could not be saved.|" + c.notice.substr(std::string("Read-only: ").size()));
        EXPECT_TRUE(tree.read(c.name) == c.bytes);
        // The refused change is still in the editor, so closing asks about it and needs an answer
        // that lets the window go.
        answers.setChoice("Don't Save");
        editor->window()->close();
        // Fatal on purpose: the next case's lookup could otherwise find this window and test the
        // wrong file.
        ASSERT_EQ(test::openToolWindow<EditorWindowController>(), nullptr);
    }
    // Text the editor keeps shows no notice.
    EditorWindowController* editor = openEditor(tree.file("plain.txt", "line\xE2\x80\xA8separator\n"));
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(EditorWindowTestAccess::readOnlyNotice(*editor)->isVisible());
    EXPECT_TRUE(EditorWindowTestAccess::saveButton(*editor)->isEnabled());
}

TEST_F(EditorWindowControllerTest, ALargeFileThatCannotBeEditedClosesItsWindowWithTheReason) {
    std::string binary(2u << 20, 'a');
    // A single zero byte near the start is enough to bring up the question about binary files.
    binary[5] = '\0';
    tree.file("binary.bin", binary);
    tree.file("closed.txt", std::string(2u << 20, 'c'));
    test::AlertAnswers answers("Cancel");
    EditorWindowController* editor = openEditor(tree.path("binary.bin"));
    // Unlike a small binary file, which is refused before there is a window, this one gets its
    // window first and is judged when its contents have been read.
    ASSERT_NE(editor, nullptr);
    // The controller is released once its window has closed: watch the window, which may go too.
    const QPointer<QWidget> window = editor->window();
    ASSERT_TRUE(test::pumpUntil([&] { return window.isNull() || !window->isVisible(); }, 120));
    EXPECT_EQ(answers.seen(),
              std::vector<std::string>{"This looks like a binary file.|Editing may damage it. Open anyway?"});
    EXPECT_EQ(test::openToolWindow<EditorWindowController>(), nullptr);

    // Closed while it loads: nothing is asked and nothing comes back.
    editor = openEditor(tree.path("closed.txt"));
    ASSERT_NE(editor, nullptr);
    editor->window()->close();
    EXPECT_EQ(test::openToolWindow<EditorWindowController>(), nullptr);
    // Gives a late result from the cancelled load the chance to arrive, so the unchanged count of
    // alerts below means something.
    test::pumpEvents();
    EXPECT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(tree.read("closed.txt"), std::string(2u << 20, 'c'));
}

// Closing the window while a long line is still going into its document cancels the build between
// two pieces, and its worker has ended before anything else happens: a worker that outlived its window
// laid out text while the program's exit tore the toolkit down.
TEST_F(EditorWindowControllerTest, ClosingWhileTheTextIsBuiltStopsTheWorkerBetweenTwoPieces) {
    const std::string bytes(4u << 20, 'c');  // one line of many pieces
    const std::filesystem::path path = tree.file("long-line.txt", bytes);
    // Set up before the opening call, so that the worker cannot get past its first piece unseen.
    HeldLoad held;
    EditorWindowController* editor = openEditor(path);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(held.waitForFirstPiece());
    EXPECT_EQ(BackgroundJob::outstandingCount(), 1u) << "the build runs on its worker";
    // The close comes before the release, so the cancel is already in place when the worker wakes.
    // In the other order a second piece could go in first, and the count below would depend on
    // timing.
    editor->window()->close();
    held.release();
    ASSERT_TRUE(test::pumpUntil([] { return BackgroundJob::outstandingCount() == 0; }, 120)) << "the worker ended";
    const std::vector<std::size_t> pieces = held.pieces();
    ASSERT_EQ(pieces.size(), 1u) << "no piece went in after the cancel";
    // The text is ASCII, so characters and bytes can be compared: a first piece smaller than
    // 4,194,304 shows that a single long line is divided too.
    EXPECT_LT(pieces.front(), bytes.size()) << "the line goes in piece by piece";
    EXPECT_EQ(test::openToolWindow<EditorWindowController>(), nullptr);
}

// While a large file loads, its progress shows as a percentage, for very many short lines as for
// long ones.
TEST_F(EditorWindowControllerTest, ALoadShowsItsProgressWhateverTheLengthOfItsLines) {
    // Each above the size loaded in the background and longer than a piece.
    const std::size_t size = (3u << 20) / 2;
    // About the same size in very different shapes: 786,432 lines of two bytes against 158 lines
    // of 10,001 bytes. Progress counted in lines alone would behave differently for the two.
    std::string shortLines, longLines;
    while (shortLines.size() < size) shortLines += "a\n";
    while (longLines.size() < size) longLines += std::string(10000, 'b') + "\n";
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"short-lines.txt", shortLines},
             {"long-lines.txt", longLines},
         }) {
        SCOPED_TRACE(c.name);
        HeldLoad held;
        EditorWindowController* editor = openEditor(tree.file(c.name, c.bytes));
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(held.waitForFirstPiece()) << "the text goes in piece by piece";
        const QRegularExpression shown(QStringLiteral("^Loading… (\\d+) %$"));
        int percent = -1;
        EXPECT_TRUE(test::pumpUntil(
            [&] {
                const QRegularExpressionMatch match = shown.match(status(*editor)->text());
                percent = match.hasMatch() ? match.captured(1).toInt() : -1;
                // The worker is held after one piece, so the figure cannot run on to 100 while the
                // test looks. A status that does not match gives -1 and keeps the wait going.
                return percent > 0 && percent < 100;
            },
            120))
            << status(*editor)->text().toStdString();
        held.release();
        ASSERT_TRUE(test::pumpUntil([&] { return !editor->isLoading(); }, 120));
        EXPECT_EQ(status(*editor)->text().toStdString(), "UTF-8");
        // ASCII text with LF ends shows one character for each byte, so equal lengths mean that no
        // piece was lost or put in twice.
        EXPECT_EQ(EditorWindowTestAccess::shownText(*editor).size(), qsizetype(c.bytes.size()));
        editor->window()->close();
    }
}

TEST_F(EditorWindowControllerTest, AChangeByAnotherProgramIsNeverOverwritten) {
    const std::filesystem::path path = tree.file("shared.txt", "mine x\n");
    EditorWindowController* editor = openEditor(path);
    ASSERT_NE(editor, nullptr);
    replaceFirst(*editor, "x", "y");
    // This save changes the file on disk itself. If the editor kept the identity it read when
    // opening, the next save would take its own work for somebody else's.
    ASSERT_TRUE(editor->save());
    replaceFirst(*editor, "y", "z");
    ASSERT_TRUE(editor->save()) << "the second save is tested against the identity the first returned";
    EXPECT_EQ(tree.read("shared.txt"), "mine z\n");

    // Written behind the editor's back, after its last save, so the file is no longer the one that
    // the editor knows.
    test::writeFile(path, "theirs\n");
    replaceFirst(*editor, "z", "w");
    test::AlertAnswers answers;
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(answers.seen(), std::vector<std::string>{"The file could not be saved.|The file changed externally. "
                                                       "Reopen it before editing."});
    EXPECT_EQ(tree.read("shared.txt"), "theirs\n");
    EXPECT_TRUE(editor->isEdited()) << "the text stays in the editor";
}

TEST_F(EditorWindowControllerTest, RefusesWhatItCannotEditWithTheReason) {
    tree.file("target.txt", "text");
    tree.symlink("link.txt", tree.path("target.txt"));
    // Extends an empty file to 33,554,433 bytes, one over the largest size that opens, without
    // writing the data. Its contents read as zeros, yet the expected alert is about size, so the
    // size is judged before the contents.
    const int descriptor = ::open(tree.path("huge.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::ftruncate(descriptor, 33554433), 0);
    ::close(descriptor);
    tree.file("binary.bin", std::string("a\0b", 3));

    test::AlertAnswers answers("Cancel");
    EXPECT_EQ(openEditor(tree.path("huge.txt")), nullptr);
    // The link is refused although its target is a regular file that could be edited. A missing
    // path gets the same message.
    EXPECT_EQ(openEditor(tree.path("link.txt")), nullptr);
    EXPECT_EQ(openEditor(tree.path("missing.txt")), nullptr);
    EXPECT_EQ(openEditor(tree.path("binary.bin")), nullptr);
    // The whole list is compared, so each refusal must raise exactly one alert, in the order of
    // the calls.
    EXPECT_EQ(answers.seen(),
              (std::vector<std::string>{
                  "The file is too large for the internal editor.|Use an external editor (Settings ▸ Editor).",
                  "The file cannot be opened.|Only regular local files can be opened in the editor.",
                  "The file cannot be opened.|Only regular local files can be opened in the editor.",
                  "This looks like a binary file.|Editing may damage it. Open anyway?",
              }));
    // The binary question is the one refusal here that the user can overrule, so the same file
    // opens once the answer changes.
    answers.setChoice("Open");
    EXPECT_NE(openEditor(tree.path("binary.bin")), nullptr);
}

TEST_F(EditorWindowControllerTest, ACharacterTheEncodingLacksIsRefusedAndTheFileLeftAlone) {
    const std::filesystem::path path = tree.file("latin.txt", "caf\xE9 x\n");
    EditorWindowController* editor = openEditor(path);
    ASSERT_NE(editor, nullptr);
    // The character can be typed and shown, as the editor's text is Unicode. The encoding's limit
    // appears only when the text is turned back into bytes.
    replaceFirst(*editor, "x", QString::fromUtf8("\xCE\xA9"));  // Omega: not in Windows-1252
    test::AlertAnswers answers;
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(answers.seen(), std::vector<std::string>{"The file could not be saved.|The text contains characters "
                                                       "that cannot be saved in the file's encoding."});
    EXPECT_EQ(tree.read("latin.txt"), "caf\xE9 x\n");
}

TEST_F(EditorWindowControllerTest, AFileNotValidInItsEncodingIsNeverRewritten) {
    // UTF-16 with a lone high surrogate: shown with replacement characters, which a save would write.
    const std::string bytes(
        "\xFF\xFEx\0\x00\xD8"
        "a\0",
        8);
    // The surrogate is followed by an ordinary "a" here, so it is unpaired in the middle of the
    // text and not merely cut off at its end. The encoding is still recognised by its mark, which
    // is why the status reads UTF-16.
    const std::filesystem::path path = tree.file("broken.txt", bytes);
    EditorWindowController* editor = openEditor(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(status(*editor)->text(), "UTF-16");
    replaceFirst(*editor, "x", "y");
    test::AlertAnswers answers;
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(answers.seen(), std::vector<std::string>{"The file could not be saved.|The file holds bytes that are "
                                                       "not valid in its encoding; saving would change them."});
    EXPECT_EQ(tree.read("broken.txt"), bytes);
}

TEST_F(EditorWindowControllerTest, ClosingWithChangesAsksToSaveDiscardOrStay) {
    const std::filesystem::path path = tree.file("close.txt", "x\n");
    EditorWindowController* editor = openEditor(path);
    ASSERT_NE(editor, nullptr);
    {
        test::AlertAnswers answers;
        editor->window()->close();  // unchanged: nothing is asked
        EXPECT_TRUE(answers.seen().empty());
    }
    // The first controller went with its window, so the file is opened afresh.
    editor = openEditor(path);
    ASSERT_NE(editor, nullptr);
    replaceFirst(*editor, "x", "y");
    {
        test::AlertAnswers answers("Cancel");
        editor->window()->close();
        // The part after the bar is empty because this question has no detail text. The list is
        // checked before the second close, which asks again.
        EXPECT_EQ(answers.seen(), std::vector<std::string>{"Save changes to “close.txt”?|"});
        EXPECT_TRUE(editor->window()->isVisible());
        // The same window answers both times: cancelling must leave the change and the window
        // intact, so that the second close can still save.
        answers.setChoice("Save");
        editor->window()->close();
        EXPECT_FALSE(editor->window()->isVisible());
    }
    EXPECT_EQ(tree.read("close.txt"), "y\n");
}

}  // namespace
}  // namespace skerro
