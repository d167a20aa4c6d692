#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <future>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "platform/Dispatch.h"
#include "platform/ui/ThumbnailGenerator.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;

namespace {

const QSize box(60, 60);

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::darkCyan);
    painter.fillRect(0, 0, width / 2, height, Qt::yellow);
    return image;
}

std::string bytes(const QByteArray& data) { return data.toStdString(); }

void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void putChunk(std::string& out, const char* type, const std::string& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    putBigEndian(out, static_cast<std::uint32_t>(
                          ::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// A valid black-and-white PNG of the given size whose pixels are all zero: 30,000 x 30,000 pixels take
// about 110 KB on disk and, decoded, 112 MB even at one bit per pixel.
std::string hugeMonochromePng(std::uint32_t width, std::uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, greyscale, deflate, no filter, no interlace
    putChunk(png, "IHDR", header);

    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::string row(1 + (width + 7) / 8, '\0');
    std::string compressed;
    char out[65536];
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    putChunk(png, "IDAT", compressed);
    putChunk(png, "IEND", "");
    return png;
}

}  // namespace

TEST(ThumbnailGeneratorTest, ScalesImagesDownToTheBox) {
    TempTree tree;
    writeFile(tree.path("wide.png"), bytes(encoded(picture(200, 100), "PNG")));
    writeFile(tree.path("photo.jpg"), bytes(encoded(picture(640, 480), "JPEG")) + std::string(3, '\0'));
    writeFile(tree.path("small.gif"), bytes(encoded(picture(20, 10), "PNG")));  // the contents decide, not the name
    struct Case {
        const char* name;
        QSize size;
    };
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
    const QByteArray jpeg = encoded(picture(640, 480), "JPEG");
    writeFile(tree.path("cut.jpg"), bytes(jpeg.left(jpeg.size() / 2)));
    const QByteArray png = encoded(picture(640, 480), "PNG");
    writeFile(tree.path("cut.png"), bytes(png.left(png.size() / 2)));
    writeFile(tree.path("notes.png"), "just some text");
    ASSERT_EQ(::mkfifo(tree.path("pipe.png").c_str(), 0644), 0);
    tree.folder("folder.png");
    writeFile(tree.path("fine.png"), bytes(encoded(picture(200, 100), "PNG")));

    for (const char* name : {"huge.png", "cut.jpg", "cut.png", "notes.png", "pipe.png", "folder.png", "missing.png"})
        EXPECT_FALSE(ThumbnailGenerator::thumbnail(tree.path(name), box)) << name;

    ThumbnailGenerator::Limits tight;
    tight.maxPixels = 10'000;
    EXPECT_FALSE(ThumbnailGenerator::thumbnail(tree.path("fine.png"), box, tight))
        << "20,000 pixels over a 10,000 limit";
    tight = {};
    tight.maxFileBytes = 100;
    EXPECT_FALSE(ThumbnailGenerator::thumbnail(tree.path("fine.png"), box, tight)) << "a file over the byte limit";
    EXPECT_TRUE(ThumbnailGenerator::thumbnail(tree.path("fine.png"), box));
}

TEST(ThumbnailGeneratorTest, GeneratesOffTheMainThread) {
    TempTree tree;
    writeFile(tree.path("wide.png"), bytes(encoded(picture(200, 100), "PNG")));
    struct Result {
        std::optional<QImage> image;
        bool onMainThread = true;
    };
    auto run = [&](const char* name) {
        std::promise<Result> promise;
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
    EXPECT_FALSE(run("missing.png").image);
}
