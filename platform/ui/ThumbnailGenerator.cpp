#include "platform/ui/ThumbnailGenerator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    for (ssize_t i = count - 2; i >= 0; --i) {
        if (static_cast<unsigned char>(tail[i]) == 0xFF && static_cast<unsigned char>(tail[i + 1]) == 0xD9) return true;
    }
    return false;
}

QSize fitted(QSize size, QSize box) {
    if (size.width() <= box.width() && size.height() <= box.height()) return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

}  // namespace

ThumbnailGenerator& ThumbnailGenerator::shared() {
    static auto* generator = new ThumbnailGenerator();
    return *generator;
}

ThumbnailGenerator::ThumbnailGenerator() : queue_(Dispatch::makeSerial("thumbnails", QualityOfService::utility)) {}

void ThumbnailGenerator::generate(const std::filesystem::path& path, QSize pixelSize,
                                  std::function<void(std::optional<QImage>)> completion) {
    queue_->async([path, pixelSize, completion = std::move(completion)] {
        std::optional<QImage> image = thumbnail(path, pixelSize);
        if (completion) completion(std::move(image));
    });
}

std::optional<QImage> ThumbnailGenerator::thumbnail(const std::filesystem::path& path, QSize pixelSize,
                                                    const Limits& limits) {
    if (pixelSize.isEmpty()) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QFile file;
    struct stat info {};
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
    if (jpeg && !endsWithEndOfImage(fd, info.st_size)) return std::nullopt;

    // Readers that can (JPEG) decode straight at the smaller size; the others are scaled after.
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) reader.setScaledSize(fitted(size, pixelSize));
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    const QSize target = fitted(image.size(), pixelSize);
    if (target != image.size()) image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace skerro
