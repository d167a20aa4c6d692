/*
 * Checks how files become previews, from the plain reading of a file up to the panel and the media
 * player. The helpers at the top build sample files in memory or with GStreamer, and a TempTree
 * holds them on disk for each test. PreviewContent::of() is tested directly, then PreviewView,
 * which reads in the background and delivers through the event loop, and then PreviewPanel, which
 * drives a view from a controller's list. Because results arrive through events, the tests wait
 * with qWaitFor() or pump events before they look at a view.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <fstream>

#include <QAudioDevice>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QToolButton>

#include "platform/ui/MediaPreview.h"
#include "platform/ui/MediaPreviewTestAccess.h"
#include "platform/ui/Preview.h"
#include "platform/ui/PreviewPanel.h"
#include "platform/ui/PreviewViewTestAccess.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

// Qt Pdf 6.4 keeps a few objects of a document whose loading failed; the leak is the library's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6Pdf.so\n"; }

namespace skerro {
namespace {

using test::TempTree;
namespace fs = std::filesystem;

// Puts the most significant byte first, as PNG wants it: 320 is 0x140 and becomes 00 00 01 40.
void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Writes length, type, data and checksum. The length counts the data alone, while the CRC covers
// type and data together, so both are joined in `typed` first. An empty chunk such as IEND gets
// length 0 and still carries a CRC.
void putChunk(std::string& out, const char* type, const std::string& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    putBigEndian(out, static_cast<std::uint32_t>(
                          ::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// A PNG whose header claims the size and whose data is a few empty bytes.
std::string claimingPng(std::uint32_t width, std::uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    // The explicit lengths here and in the IDAT chunk are needed because the bytes include zeros,
    // at which a plain C string would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    putChunk(png, "IEND", "");
    return png;
}

// The format must be named, since a buffer has no file extension from which Qt could guess it.
std::string encoded(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data.toStdString();
}

QImage picture() {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

std::string onePagePdf() {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter first and the writer second, and only then is `data`
        // read. The PDF is completed when they are destroyed, so returning the bytes inside the
        // block would give an unfinished document.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(100, 100, "page one");
    }
    return data.toStdString();
}

// Puts the lowest byte first, as WAV wants it, in a field of `bytes` bytes: 8000 is 0x1F40 and
// becomes 40 1F in two bytes.
void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int index = 0; index < bytes; ++index) out.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
}

// Half a second of a 440 Hz tone: 8 kHz, mono, 16-bit PCM.
std::string tone() {
    constexpr std::uint32_t rate = 8000;
    std::string samples;
    // Gives 4000 samples of two bytes each, 8000 bytes in all. The amplitude of 8000 stays well
    // inside the 16-bit range, and the cast through int16_t keeps the negative half of the wave in
    // two's complement.
    for (std::uint32_t index = 0; index < rate / 2; ++index)
        putLittleEndian(
            samples,
            static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * index / rate))),
            2);
    std::string wave = "RIFF";
    // The RIFF size leaves out the eight bytes of "RIFF" and the size itself: 36 remaining header
    // bytes plus 8000 sample bytes make 8036.
    putLittleEndian(wave, static_cast<std::uint32_t>(36 + samples.size()), 4);
    wave += "WAVEfmt ";
    putLittleEndian(wave, 16, 4);
    putLittleEndian(wave, 1, 2);  // PCM
    putLittleEndian(wave, 1, 2);  // mono
    putLittleEndian(wave, rate, 4);
    // Bytes per second, 8000 samples of 2 bytes; then follow the bytes per sample frame and the
    // bits per sample. The three must agree with the rate and the sample width written above.
    putLittleEndian(wave, rate * 2, 4);
    putLittleEndian(wave, 2, 2);
    putLittleEndian(wave, 16, 2);
    wave += "data";
    putLittleEndian(wave, static_cast<std::uint32_t>(samples.size()), 4);
    return wave + samples;
}

// Two seconds of a 64 x 48 VP8 test picture in a WebM file, with a Vorbis tone when `sound` is
// set; made with GStreamer's own tool, which comes with the media framework the player uses.
void makeClip(const fs::path& file, bool sound) {
    // 50 frames at 25 frames per second give the two seconds. The muxer is named "mux" so that a
    // second branch can be linked to it.
    QStringList arguments{"-q",
                          "videotestsrc",
                          "num-buffers=50",
                          "!",
                          "video/x-raw,width=64,height=48,framerate=25/1",
                          "!",
                          "vp8enc",
                          "!",
                          "webmmux",
                          "name=mux",
                          "!",
                          "filesink",
                          "location=" + QString::fromLocal8Bit(file.c_str())};
    // This branch ends in "mux.", which feeds the sound into the muxer of the picture branch
    // instead of opening another file.
    if (sound)
        arguments << "audiotestsrc"
                  << "num-buffers=20"
                  << "!"
                  << "audioconvert"
                  << "!"
                  << "vorbisenc"
                  << "!"
                  << "mux.";
    QProcess tool;
    tool.start("gst-launch-1.0", arguments);
    // A failing ASSERT leaves only this function, not the calling test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. The wait also returns false when the tool could not be started at
    // all.
    ASSERT_TRUE(tool.waitForFinished(60000)) << "gst-launch-1.0 (gstreamer1.0-tools) did not finish";
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    ASSERT_TRUE(fs::file_size(file) > 0);
}

class PreviewTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The panel is shared, so a test that stops at a failed assertion could leave it open.
        // Asking exists() first keeps tests without a panel from calling shared().
        if (PreviewPanel::exists()) PreviewPanel::shared().closePanel();
        test::resetUi();
    }
    TempTree tree;
};

TEST_F(PreviewTest, ReadsPicturesDocumentsAndTextAndGivesTheFactsCardForAnythingHostile) {
    tree.file("photo.png", encoded(picture(), "PNG"));
    tree.file("page.pdf", onePagePdf());
    tree.file("drawing.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
              "<rect width='40' height='20' fill='red'/></svg>");
    tree.file("notes.txt", "hello");
    // The file is 65 bytes long, but at four bytes a pixel the picture it claims would need 40 GB.
    tree.file("huge.png", claimingPng(100000, 100000));
    const std::string jpeg = encoded(picture(), "JPEG");
    // The first half keeps a valid JPEG header, so the size can be read but the picture data runs
    // out. A partly decoded picture must not count as an image.
    tree.file("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here. Code that trusted the extension and opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(tree.path("x.png").c_str(), 0644), 0);
    tree.file("broken.pdf",
              "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\nxref\n0 999999999\n"
              "garbage\ntrailer <</Size 999999999 /Root 1 0 R>>\nstartxref\n999999\n%%EOF\n");
    // Each entity level multiplies by ten: `a` is 10 letters, `b` is 100 and `c` is 1000.
    tree.file("bomb.svg",
              "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaa'>"
              "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>]>"
              "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><text>&c;</text></svg>");
    // The drawing itself is a regular file, but its image link leads to the FIFO x.png beside it.
    // The next file does the same with a plain href and an absolute path, so both spellings are
    // covered.
    tree.file("pipe.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
              "width='10' height='10'><image xlink:href='x.png' width='10' height='10'/></svg>");
    tree.file("plain-pipe.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
              "<image href=\"" +
                  tree.path("x.png").string() + "\" width='10' height='10'/></svg>");
    tree.folder("folder.png");
    tree.file("tone.wav", tone());
    // Expected as media although the content is no film: the kind does not depend on the data
    // being playable, nor on the case of the extension.
    tree.file("Clip.MOV", "not read here");
    // The target alone is reported as media, so the facts card expected for link.wav comes from
    // its being a link.
    fs::create_symlink(tree.path("tone.wav"), tree.path("link.wav"));
    ASSERT_EQ(::mkfifo(tree.path("x.mp3").c_str(), 0644), 0);
    tree.folder("folder.mp4");
    tree.file("list.m3u", "http://127.0.0.1:9/never.mp3\n");
    using K = PreviewContent::Kind;
    struct Case {
        const char* name;
        K kind;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"photo.png", K::image},   {"page.pdf", K::image},       {"drawing.svg", K::image},
             {"notes.txt", K::text},    {"huge.png", K::facts},       {"cut.jpg", K::facts},
             {"x.png", K::facts},       {"broken.pdf", K::facts},     {"bomb.svg", K::facts},
             {"pipe.svg", K::facts},    {"plain-pipe.svg", K::facts}, {"folder.png", K::facts},
             {"missing.png", K::facts}, {"tone.wav", K::media},       {"Clip.MOV", K::media},
             {"link.wav", K::facts},    {"x.mp3", K::facts},          {"folder.mp4", K::facts},
             {"list.m3u", K::text},
         }) {
        const PreviewContent content = PreviewContent::of(tree.path(c.name));
        EXPECT_EQ(content.kind, c.kind) << c.name;
        // rfind() with position 0 matches only at the very start, so the facts must begin with the
        // file name, whatever the kind. That includes missing.png, which is never created.
        EXPECT_EQ(content.facts.rfind(c.name, 0), 0u) << c.name << ": " << content.facts;
        if (content.image) {
            EXPECT_LE(content.image->width(), PreviewContent::imageSide) << c.name;
            EXPECT_LE(content.image->height(), PreviewContent::imageSide) << c.name;
        }
    }
    // 100 bytes more than the limit, so the text must be cut to exactly headBytes.
    tree.file("long.txt", std::string(PreviewContent::headBytes + 100, 'x'));
    EXPECT_EQ(PreviewContent::of(tree.path("long.txt")).text.size(), std::size_t(PreviewContent::headBytes));
}

TEST_F(PreviewTest, TheViewReadsOffTheMainThreadAndTheNewestRequestWins) {
    tree.file("a.txt", "first");
    tree.file("b.txt", "second");
    PreviewView view;
    // No events run between the two requests, so the second is made before a result of the first
    // can be delivered.
    view.showFile(tree.path("a.txt"));
    view.showFile(tree.path("b.txt"));
    EXPECT_TRUE(view.isLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isLoading(); }, 10000));
    // Gives an answer for a.txt that is still under way the chance to arrive, so that the checks
    // would catch it replacing b.txt.
    test::pumpEvents();
    EXPECT_EQ(view.content().text, "second");
    EXPECT_EQ(view.file(), tree.path("b.txt"));
    view.showFile(tree.path("a.txt"));
    view.clear();
    test::pumpEvents();
    // The read of a.txt may still be running when the view is cleared. The pause lets it finish,
    // and the pump after it delivers whatever it posted.
    QTest::qWait(50);
    test::pumpEvents();
    EXPECT_EQ(view.file(), std::nullopt) << "a cleared view stays empty when a late read arrives";
}

// A controller over a fixed list that notes what the panel told it.
struct ListController : PreviewPanelController {
    std::vector<fs::path> items;
    std::vector<int> moves;
    int closes = 0;
    int numberOfPreviewItems() const override { return static_cast<int>(items.size()); }
    // at() throws for an index outside the list, so a panel that asks beyond either end fails the
    // test instead of reading stray memory.
    fs::path previewItem(int index) const override { return items.at(static_cast<std::size_t>(index)); }
    void previewPanelDidMove(int index) override { moves.push_back(index); }
    void previewPanelDidClose() override { ++closes; }
};

TEST_F(PreviewTest, ThePanelMovesWithTheArrowsAndClosesWithSpaceOrEscape) {
    ListController list;
    list.items = {tree.file("a.txt", "a"), tree.file("b.txt", "b"), tree.file("c.txt", "c")};
    PreviewPanel& panel = PreviewPanel::shared();
    panel.setController(&list);
    panel.present(0);
    EXPECT_TRUE(panel.isVisible());
    QTest::keyClick(&panel, Qt::Key_Right);
    QTest::keyClick(&panel, Qt::Key_Down);
    QTest::keyClick(&panel, Qt::Key_Down);  // stays on the last
    QTest::keyClick(&panel, Qt::Key_Left);
    // From item 0, Right goes to 1 and Down to 2, the second Down reports nothing, and Left goes
    // back to 1. The first item shown by present(0) is not reported as a move.
    EXPECT_EQ(list.moves, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(panel.view()->file(), list.items[1]);
    QTest::keyClick(&panel, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(panel.isVisible()) << "Ctrl+Space is no plain Space";
    QTest::keyClick(&panel, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(list.closes, 1);
    EXPECT_EQ(panel.controller(), nullptr);

    // Closing made the panel drop its controller, so it must be set again before the panel is
    // presented a second time.
    panel.setController(&list);
    panel.present(2);
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(list.closes, 2);
}

// Sound and video. Each test runs in a process of its own under ctest, where no sound server is
// reachable, so "no audio output" is the case tested; a run with a sound server checks that sound plays.
class MediaPreviewTest : public PreviewTest {
protected:
    // Runs once before the first test of the suite, so the variable is in place before these tests
    // touch the media classes. The last argument replaces a value already set.
    static void SetUpTestSuite() { ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1); }
    static bool hasAudioOutput() { return !QMediaDevices::defaultAudioOutput().isNull(); }
    static constexpr const char* unplayable = "This file cannot be played.";
};

TEST_F(MediaPreviewTest, AVideoPlaysInThePanelFromTheOpenedFileAndStopsWhenThePanelCloses) {
    // A name that is not UTF-8: the player reads the descriptor, not the name.
    const fs::path clip = tree.path("clip\xff.webm");
    // The clip is made under a plain name and then renamed, because makeClip() passes the name
    // through a QString, which cannot carry the byte 0xFF unchanged.
    ASSERT_NO_FATAL_FAILURE(makeClip(tree.path("made.webm"), false));
    fs::rename(tree.path("made.webm"), clip);
    ListController list;
    list.items = {clip};
    PreviewPanel& panel = PreviewPanel::shared();
    panel.setController(&list);
    panel.present(0);
    PreviewView& view = *panel.view();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return PreviewViewTestAccess::media(view) && PreviewViewTestAccess::media(view)->isReady(); }, 20000))
        << PreviewViewTestAccess::notice(view)->text().toStdString();
    // A QPointer turns null when the widget is deleted, so `media` can still be tested after the
    // panel has closed.
    QPointer<MediaPreview> media = PreviewViewTestAccess::media(view);
    EXPECT_EQ(view.content().kind, PreviewContent::Kind::media);
    EXPECT_TRUE(MediaPreviewTestAccess::player(*media)->hasVideo());
    // The duration is in milliseconds, and the clip runs for about 2000.
    EXPECT_GT(MediaPreviewTestAccess::player(*media)->duration(), 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return media && MediaPreviewTestAccess::player(*media)->position() > 0; }, 20000))
        << "the panel starts playing by itself";

    QTest::keyClick(&panel, Qt::Key_Space);
    EXPECT_FALSE(panel.isVisible());
    // Right after closing, the widget may be gone already or still await deletion; in the second
    // case it must at least have stopped playing.
    EXPECT_TRUE(!media || MediaPreviewTestAccess::player(*media)->playbackState() != QMediaPlayer::PlayingState);
    test::pumpEvents();
    EXPECT_EQ(PreviewViewTestAccess::media(view), nullptr);
}

TEST_F(MediaPreviewTest, AViewThatDoesNotStartPlaybackWaitsForThePlayButton) {
    const fs::path clip = tree.path("clip.webm");
    ASSERT_NO_FATAL_FAILURE(makeClip(clip, false));
    PreviewView view;
    view.resize(320, 240);
    view.show();
    view.showFile(clip);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return PreviewViewTestAccess::media(view) && PreviewViewTestAccess::media(view)->isReady(); }, 20000))
        << PreviewViewTestAccess::notice(view)->text().toStdString();
    MediaPreview& media = *PreviewViewTestAccess::media(view);
    // Leaves time for playback to begin by mistake; without the pause, the check could pass before
    // an unwanted start showed.
    QTest::qWait(200);
    EXPECT_EQ(MediaPreviewTestAccess::player(media)->playbackState(), QMediaPlayer::StoppedState);
    MediaPreviewTestAccess::playButton(media)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return MediaPreviewTestAccess::player(media)->position() > 0; }, 20000));
    view.showFile(tree.file("notes.txt", "hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isLoading(); }, 10000));
    EXPECT_EQ(PreviewViewTestAccess::media(view), nullptr) << "another file replaces the player";
    EXPECT_FALSE(PreviewViewTestAccess::notice(view)->isVisibleTo(&view));
}

TEST_F(MediaPreviewTest, WhatCannotPlayShowsTheFactsCardWithALineSayingSo) {
    tree.file("tone.wav", tone());
    // The name promises a video but the content is one repeated byte, so the failure appears only
    // when the data is examined.
    tree.file("noise.mp4", std::string(4096, '\x5a'));
    ASSERT_NO_FATAL_FAILURE(makeClip(tree.path("talking.webm"), true));
    PreviewView view;
    view.setShowsFacts(false);  // as the pane and the viewer do: the line shows all the same
    view.setStartsPlayback(true);
    view.resize(320, 240);
    view.show();
    // Waits for one of two final states, the facts card or a player that is ready. The end of
    // loading is not enough, since a media file can still be waiting for its player then.
    const auto shown = [&](const char* name) {
        view.showFile(tree.path(name));
        return QTest::qWaitFor(
            [&] {
                return !view.isLoading() &&
                       (view.content().kind == PreviewContent::Kind::facts ||
                        (PreviewViewTestAccess::media(view) && PreviewViewTestAccess::media(view)->isReady()));
            },
            20000);
    };

    ASSERT_TRUE(shown("noise.mp4"));
    EXPECT_EQ(view.content().kind, PreviewContent::Kind::facts);
    EXPECT_EQ(PreviewViewTestAccess::media(view), nullptr);
    EXPECT_EQ(PreviewViewTestAccess::notice(view)->text().toStdString(), unplayable);
    // isVisibleTo() asks whether the label is hidden within the view, whatever the state of the
    // windows around it.
    EXPECT_TRUE(PreviewViewTestAccess::notice(view)->isVisibleTo(&view));

    ASSERT_TRUE(shown("tone.wav"));
    // The outcome depends on the machine, so each branch states its full expectation: a player
    // with sound, or no player and a line giving the reason.
    if (hasAudioOutput()) {
        EXPECT_EQ(view.content().kind, PreviewContent::Kind::media);
        EXPECT_TRUE(MediaPreviewTestAccess::player(*PreviewViewTestAccess::media(view))->hasAudio());
    } else {
        EXPECT_EQ(view.content().kind, PreviewContent::Kind::facts);
        EXPECT_EQ(PreviewViewTestAccess::media(view), nullptr);
        EXPECT_EQ(PreviewViewTestAccess::notice(view)->text().toStdString(),
                  "No audio output is available, so the sound cannot be played.");
    }

    ASSERT_TRUE(shown("talking.webm"));
    EXPECT_EQ(view.content().kind, PreviewContent::Kind::media)
        << "a video plays, without its sound where there is no output";
    // Has to stop the test here, because the next line dereferences the pointer.
    ASSERT_NE(PreviewViewTestAccess::media(view), nullptr);
    EXPECT_TRUE(MediaPreviewTestAccess::player(*PreviewViewTestAccess::media(view))->hasVideo());
    EXPECT_FALSE(PreviewViewTestAccess::notice(view)->isVisibleTo(&view));
    // Shows that clearing a view with a video does not bring back a line from an earlier file.
    view.clear();
    EXPECT_FALSE(PreviewViewTestAccess::notice(view)->isVisibleTo(&view));
}

}  // namespace
}  // namespace skerro
