/*
 * Checks that pictures are scaled down into a box and that files too large, damaged or not images
 * at all give no thumbnail. The helpers build their files in memory, some byte by byte because an
 * ordinary encoder would not write them, and the tests put them into a temporary folder. Most
 * tests call the synchronous thumbnail() directly; the JPEG test also reads the markers on their
 * own, to show what the refusal rests on. The last test goes through the shared generator and
 * waits for its callback.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <future>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include "platform/Dispatch.h"
#include "platform/ui/ThumbnailGenerator.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;

namespace {

const QSize box(60, 60);

QByteArray encodedImage(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The left half is yellow and the right half dark cyan. A test can then sample near the left edge,
// far enough from the colour change that neither scaling nor JPEG compression blends the two
// there.
QImage thumbnailPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::darkCyan);
    painter.fillRect(0, 0, width / 2, height, Qt::yellow);
    return image;
}

std::string bytes(const QByteArray& data) { return data.toStdString(); }

// The highest byte goes first, as PNG wants it: 30,000 is 0x7530 and becomes 00 00 75 30.
void putThumbnailBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A chunk is length, type, data and checksum. The length counts the data alone, while the checksum
// covers the type as well, hence the joined string. The type must be four characters long.
void putThumbnailChunk(std::string& out, const char* type, const std::string& data) {
    putThumbnailBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    putThumbnailBigEndian(out, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                                  static_cast<uInt>(typed.size()))));
}

// A valid black-and-white PNG of the given size whose pixels are all zero: 30,000 x 30,000 pixels take
// about 110 KB on disk and, decoded, 112 MB even at one bit per pixel.
std::string hugeMonochromePng(std::uint32_t width, std::uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    putThumbnailBigEndian(header, width);
    putThumbnailBigEndian(header, height);
    // The explicit length keeps the zero bytes, which would otherwise end the string after its
    // first character.
    header += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, greyscale, deflate, no filter, no interlace
    putThumbnailChunk(png, "IHDR", header);

    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    // Each row starts with a filter byte, zero for none, followed by its pixels at eight to the
    // byte, rounded up. A width of 30,000 gives 1 + 3,750 = 3,751 bytes. The same row serves for
    // the whole image, so the raw data is never held in memory.
    std::string row(1 + (width + 7) / 8, '\0');
    std::string compressed;
    char out[65536];
    // One pass more than there are rows: the extra one brings no input and only tells zlib to
    // finish the stream.
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // A full output buffer may mean that zlib holds more, so it is called again until some
        // room is left. By then the row has been used up and the next may replace it.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    putThumbnailChunk(png, "IDAT", compressed);
    putThumbnailChunk(png, "IEND", "");
    return png;
}

QByteArray progressiveJpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// Where the first marker of a kind starts.
qsizetype markerAt(const QByteArray& jpeg, unsigned char marker) {
    // Gives -1 when the marker is absent. Within compressed scan data a 0xFF is followed by zero
    // or a restart marker, so that data cannot be mistaken for the frame (0xC2) or scan (0xDA)
    // markers looked for here.
    return jpeg.indexOf(QByteArray("\xFF") + static_cast<char>(marker));
}

// The progressive image with the size in its frame header made `side` x `side`: a small file that
// asks a decoder for the coefficients of the whole large image.
std::string withFrameSide(QByteArray jpeg, int side) {
    const qsizetype frame = markerAt(jpeg, 0xC2);
    EXPECT_GE(frame, 0);
    // After the two marker bytes come two of length and one of precision, so the height is at
    // offset 5 and the width at 7, both high byte first. A side of 14,000 is 0x36B0 and is written
    // as 36 B0. The compressed data stays as it was.
    for (qsizetype at : {frame + 5, frame + 7}) {
        jpeg[at] = static_cast<char>(side >> 8);
        jpeg[at + 1] = static_cast<char>(side & 0xFF);
    }
    return bytes(jpeg);
}

// The image's first scan repeated until the file holds `scans` of them.
std::string withScans(const QByteArray& jpeg, int scans) {
    const qsizetype first = markerAt(jpeg, 0xDA);
    qsizetype end = first + 2;
    // The scan runs up to the next real marker. A 0xFF followed by zero is a data byte, and 0xD0
    // to 0xD7 are restart markers inside the scan, so both are passed over. The loop has no end
    // check and needs some marker after the scan, at least the one that ends the image.
    while (!(static_cast<unsigned char>(jpeg[end]) == 0xFF && jpeg[end + 1] != 0 &&
             (static_cast<unsigned char>(jpeg[end + 1]) < 0xD0 || static_cast<unsigned char>(jpeg[end + 1]) > 0xD7)))
        ++end;
    QByteArray out = jpeg.left(end);
    const QByteArray scan = jpeg.mid(first, end - first);
    // Counting starts at 1 because the part already copied holds the first scan. With `scans` at 2
    // one copy is added, and the image's later scans still follow.
    for (int i = 1; i < scans; ++i) out += scan;
    out += jpeg.mid(end);
    return bytes(out);
}

}  // namespace

TEST(ThumbnailGeneratorTest, ScalesImagesDownToTheBox) {
    TempTree tree;
    writeFile(tree.path("wide.png"), bytes(encodedImage(thumbnailPicture(200, 100), "PNG")));
    // The three zero bytes after the end of the JPEG must not make a complete photo look damaged.
    writeFile(tree.path("photo.jpg"), bytes(encodedImage(thumbnailPicture(640, 480), "JPEG")) + std::string(3, '\0'));
    writeFile(tree.path("small.gif"),
              bytes(encodedImage(thumbnailPicture(20, 10), "PNG")));  // the contents decide, not the name
    struct Case {
        const char* name;
        QSize size;
    };
    // The longer side sets the scale: 200 x 100 shrinks to 60 x 30, and 640 x 480 to 60 x 45. The
    // 20 x 10 picture already fits and is not enlarged.
    for (const Case& c :
         std::initializer_list<Case>{{"wide.png", {60, 30}}, {"photo.jpg", {60, 45}}, {"small.gif", {20, 10}}}) {
        std::optional<QImage> image = ThumbnailGenerator::thumbnail(tree.path(c.name), box);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->size(), c.size) << c.name;
        EXPECT_EQ(image->pixelColor(2, image->height() / 2).rgb(), QColor(Qt::yellow).rgb()) << c.name;
    }
}

TEST(ThumbnailGeneratorTest, RefusesWhatCouldFreezeOrExhaustTheProgram) {
    TempTree tree;
    writeFile(tree.path("huge.png"), hugeMonochromePng(30000, 30000));
    const QByteArray jpeg = encodedImage(thumbnailPicture(640, 480), "JPEG");
    // Half a file still starts with a correct header, so the refusal has to come from the missing
    // rest.
    writeFile(tree.path("cut.jpg"), bytes(jpeg.left(jpeg.size() / 2)));
    const QByteArray png = encodedImage(thumbnailPicture(640, 480), "PNG");
    writeFile(tree.path("cut.png"), bytes(png.left(png.size() / 2)));
    writeFile(tree.path("notes.png"), "just some text");
    // Opening a pipe that has no writer normally blocks the reader, so a generator that simply
    // opened it would hang the test.
    ASSERT_EQ(::mkfifo(tree.path("pipe.png").c_str(), 0644), 0);
    tree.folder("folder.png");
    writeFile(tree.path("fine.png"), bytes(encodedImage(thumbnailPicture(200, 100), "PNG")));

    for (const char* name : {"huge.png", "cut.jpg", "cut.png", "notes.png", "pipe.png", "folder.png", "missing.png"})
        EXPECT_FALSE(ThumbnailGenerator::thumbnail(tree.path(name), box)) << name;

    ThumbnailGenerator::Limits tight;
    tight.maxPixels = 10'000;
    EXPECT_FALSE(ThumbnailGenerator::thumbnail(tree.path("fine.png"), box, tight))
        << "20,000 pixels over a 10,000 limit";
    // Back to the defaults, so that only the byte limit can cause the next refusal.
    tight = {};
    tight.maxFileBytes = 100;
    EXPECT_FALSE(ThumbnailGenerator::thumbnail(tree.path("fine.png"), box, tight)) << "a file over the byte limit";
    // The same file passes with the default limits, which shows that the two refusals above came
    // from the limits alone.
    EXPECT_TRUE(ThumbnailGenerator::thumbnail(tree.path("fine.png"), box));
}

// Progressive JPEG bombs: a small file whose frame asks for 14,000 x 14,000 pixels of coefficients,
// and one of far more scans than an image needs. Both are refused from their markers, before any
// decoding; an ordinary progressive photo still gets its thumbnail.
TEST(ThumbnailGeneratorTest, ProgressiveJpegBombsAreRefusedFromTheirMarkers) {
    TempTree tree;
    const QByteArray progressive = progressiveJpeg(thumbnailPicture(320, 240));
    ASSERT_GE(markerAt(progressive, 0xC2), 0) << "Qt wrote a progressive JPEG";
    writeFile(tree.path("photo.jpg"), bytes(progressive));
    writeFile(tree.path("wide.jpg"), withFrameSide(progressive, 14000));
    writeFile(tree.path("scans.jpg"), withScans(progressive, 1000));
    writeFile(tree.path("some-scans.jpg"), withScans(progressive, 2));

    const auto markersOf = [&](const char* name) {
        const std::string data = tree.read(name);
        return ThumbnailGenerator::readJpegMarkers(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                                   100);
    };
    const std::optional<JpegMarkers> photo = markersOf("photo.jpg");
    ASSERT_TRUE(photo);
    EXPECT_TRUE(photo->progressive);
    EXPECT_EQ(photo->width, 320);
    EXPECT_EQ(photo->height, 240);
    EXPECT_EQ(photo->components, 3);
    EXPECT_GT(photo->scans, 1);
    ASSERT_TRUE(markersOf("scans.jpg"));
    // With a limit of 100, reading stops at the 101st scan. That is enough to know there are too
    // many, without going through the other 900 or so.
    EXPECT_EQ(markersOf("scans.jpg")->scans, 101) << "counting stops past the limit";

    EXPECT_TRUE(ThumbnailGenerator::thumbnail(tree.path("photo.jpg"), box));
    ASSERT_TRUE(markersOf("some-scans.jpg"));
    EXPECT_EQ(markersOf("some-scans.jpg")->scans, photo->scans + 1) << "every scan is counted";
    for (const char* name : {"wide.jpg", "scans.jpg"})
        EXPECT_FALSE(ThumbnailGenerator::thumbnail(tree.path(name), box)) << name;

    // The cut leaves marker, length, precision and one byte of the height. The length then
    // promises more than the file holds, even though an end marker follows.
    const std::string cut = bytes(progressive.left(markerAt(progressive, 0xC2) + 6)) + "\xFF\xD9";
    EXPECT_FALSE(
        ThumbnailGenerator::readJpegMarkers(reinterpret_cast<const unsigned char*>(cut.data()), cut.size(), 100))
        << "segments that do not hold together";
}

TEST(ThumbnailGeneratorTest, GeneratesOffTheMainThread) {
    TempTree tree;
    writeFile(tree.path("wide.png"), bytes(encodedImage(thumbnailPicture(200, 100), "PNG")));
    struct Result {
        std::optional<QImage> image;
        bool onMainThread = true;
    };
    auto run = [&](const char* name) {
        std::promise<Result> promise;
        // The callback writes to a local promise by reference, which is safe only because run()
        // does not return before the result is there. The waiting thread runs no event loop, so a
        // callback sent back to the main thread would never arrive.
        ThumbnailGenerator::shared().generate(tree.path(name), QSize(120, 120), [&](std::optional<QImage> image) {
            promise.set_value({std::move(image), Dispatch::isMainThread()});
        });
        auto future = promise.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
        return future.get();
    };
    Result found = run("wide.png");
    ASSERT_TRUE(found.image);
    EXPECT_EQ(found.image->size(), QSize(120, 60));
    EXPECT_FALSE(found.onMainThread);
    // A failure has to reach the callback too, as an empty image; otherwise a caller would wait
    // forever.
    EXPECT_FALSE(run("missing.png").image);
}
