/*
 * Makes small images from files whose contents may be huge, damaged or not images at all, so the
 * checks run from cheap to costly and decoding comes last. thumbnail() opens the file, checks its
 * type and size on the open descriptor, reads the image's dimensions and, for a JPEG, walks the
 * markers before any pixel is decoded. A failed check gives nullopt without a reason. generate()
 * runs the same function on a background queue.
 */
#include "platform/ui/ThumbnailGenerator.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QFile>
#include <QImageReader>

#include "platform/Dispatch.h"

namespace skerro {

namespace {

// A whole JPEG ends with its end-of-image marker (FF D9); a few padding bytes may follow it.
bool endsWithEndOfImage(int fd, std::int64_t fileSize) {
    constexpr std::int64_t window = 32;
    const std::int64_t start = std::max<std::int64_t>(0, fileSize - window);
    char tail[window];
    const ssize_t count = ::pread(fd, tail, static_cast<std::size_t>(fileSize - start), start);
    if (count < 2) return false;
    // A marker is two bytes, so the search starts at the last pair and goes back; with a window of
    // 32 at most 30 bytes may follow the marker.
    for (ssize_t i = count - 2; i >= 0; --i) {
        if (static_cast<unsigned char>(tail[i]) == 0xFF && static_cast<unsigned char>(tail[i + 1]) == 0xD9) return true;
    }
    return false;
}

bool isStartOfFrame(unsigned char marker) {
    // C4, C8 and CC lie inside the range but start no frame: they are Huffman tables, a reserved
    // code and arithmetic coding conditions.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The markers read from the file mapped, never decoded: a progressive image over the sample budget,
// too many scans or segments that do not hold together are refused.
bool withinJpegBudget(int fd, std::int64_t fileSize, const ThumbnailLimits& limits) {
    if (fileSize <= 0) return false;
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(fileSize), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return false;
    const std::optional<JpegMarkers> markers = ThumbnailGenerator::readJpegMarkers(
        static_cast<const unsigned char*>(mapped), static_cast<std::size_t>(fileSize), limits.maxJpegScans);
    ::munmap(mapped, static_cast<std::size_t>(fileSize));
    if (!markers || markers->scans > limits.maxJpegScans) return false;
    // Widened before multiplying, since two 16-bit sides can exceed a 32-bit int. 4000 by 3000
    // with 3 components makes 36,000,000 samples.
    const std::int64_t samples =
        static_cast<std::int64_t>(markers->width) * markers->height * std::max(1, markers->components);
    // Only progressive images face this budget, because their decoder keeps the coefficients of
    // the whole picture between scans.
    return !markers->progressive || samples <= limits.maxProgressiveSamples;
}

// Shrinks but never enlarges: 4000 by 3000 in 256 by 256 gives 256 by 192. A thin 10000 by 10 in
// 100 by 100 would round to a height of 0, so each side is kept at 1 or more.
QSize fittedInto(QSize size, QSize box) {
    if (size.width() <= box.width() && size.height() <= box.height()) return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

}  // namespace

std::optional<JpegMarkers> ThumbnailGenerator::readJpegMarkers(const unsigned char* bytes, std::size_t size,
                                                               int maxScans) {
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    JpegMarkers markers;
    bool frame = false;
    std::size_t at = 2;
    // At the top of each round `at` stands where a marker must begin, and each length is checked
    // against `size` before its segment is read or skipped.
    while (at + 2 <= size) {
        if (bytes[at] != 0xFF) return std::nullopt;
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0xD9) return frame ? std::optional(markers) : std::nullopt;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no segment follows
        if (at + 2 > size) return std::nullopt;
        // Big-endian, and it counts its own two bytes but not the marker, so a value under 2 is
        // impossible and adding it to `at` lands just past the segment.
        const std::size_t length = (static_cast<std::size_t>(bytes[at]) << 8) | bytes[at + 1];
        if (length < 2 || at + length > size) return std::nullopt;
        if (isStartOfFrame(marker)) {
            // A second frame is refused. Eight bytes reach the component count: length 2,
            // precision 1, height 2, width 2, components 1.
            if (frame || length < 8) return std::nullopt;
            frame = true;
            markers.height = (bytes[at + 3] << 8) | bytes[at + 4];
            markers.width = (bytes[at + 5] << 8) | bytes[at + 6];
            markers.components = bytes[at + 7];
            markers.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        }
        at += length;
        if (marker == 0xDA) {
            // Stops at the first scan over the limit, so a file with thousands of scans is not
            // walked to its end; withinJpegBudget() refuses it by that count.
            if (++markers.scans > maxScans) return markers;
            // The coded data runs to the next marker that is neither a stuffed zero nor a restart.
            while (at + 1 < size &&
                   !(bytes[at] == 0xFF && bytes[at + 1] != 0 && (bytes[at + 1] < 0xD0 || bytes[at + 1] > 0xD7)))
                ++at;
        }
    }
    // The bytes ran out before an end-of-image marker.
    return std::nullopt;
}

ThumbnailGenerator& ThumbnailGenerator::shared() {
    static auto* generator = new ThumbnailGenerator();
    return *generator;
}

ThumbnailGenerator::ThumbnailGenerator() : queue_(Dispatch::makeSerial("thumbnails", QualityOfService::utility)) {}

void ThumbnailGenerator::generate(const std::filesystem::path& path, QSize pixelSize,
                                  std::function<void(std::optional<QImage>)> completion) {
    // The completion runs on this queue, not on the GUI thread, and gets nullopt on failure; a
    // caller that touches widgets must switch threads itself.
    queue_->async([path, pixelSize, completion = std::move(completion)] {
        std::optional<QImage> image = thumbnail(path, pixelSize);
        if (completion) completion(std::move(image));
    });
}

std::optional<QImage> ThumbnailGenerator::thumbnail(const std::filesystem::path& path, QSize pixelSize,
                                                    const Limits& limits) {
    if (pixelSize.isEmpty()) return std::nullopt;
    // Without O_NONBLOCK, opening a pipe that has no writer would hang before fstat() can refuse
    // it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QFile file;
    struct stat info {};
    // file.open() stands last because from its success on the QFile closes the descriptor; after a
    // failure it is closed by hand.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limits.maxFileBytes ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }

    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (format.isEmpty()) return std::nullopt;  // no reader knows the contents
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;  // no size to check before decoding
    const bool jpeg = format == "jpeg" || format == "jpg";
    const std::int64_t pixels = static_cast<std::int64_t>(size.width()) * size.height();
    if (size.width() > limits.maxSide || size.height() > limits.maxSide ||
        pixels > (jpeg ? limits.maxJpegPixels : limits.maxPixels))
        return std::nullopt;
    // Both JPEG checks read through pread() and mmap(), which leave the file position shared with
    // the reader where it was.
    if (jpeg && !endsWithEndOfImage(fd, info.st_size)) return std::nullopt;
    if (jpeg && !withinJpegBudget(fd, info.st_size, limits)) return std::nullopt;

    // Readers that can (JPEG) decode straight at the smaller size; the others are scaled after.
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) reader.setScaledSize(fittedInto(size, pixelSize));
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    // Measured again because the automatic transform may have swapped the sides. For a box of 200
    // by 100, a 4000 by 3000 photo is decoded at 133 by 100, turned to 100 by 133 and then shrunk
    // to 75 by 100.
    const QSize target = fittedInto(image.size(), pixelSize);
    if (target != image.size()) image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace skerro
