#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QSize>

namespace skerro {

class DispatchQueue;

// What a thumbnail decode accepts.
struct ThumbnailLimits {
    std::int64_t maxFileBytes = 512LL * 1024 * 1024;
    int maxSide = 32768;
    std::int64_t maxPixels = 40'000'000;       // decoded whole, then scaled: 160 MB at most
    std::int64_t maxJpegPixels = 200'000'000;  // decoded at an eighth of their size or less
    // A progressive JPEG keeps every coefficient of the whole image until its last scan, whatever
    // the size it is decoded at: width x height x components within this budget (80 MB of
    // coefficients), and no more scans than this (each one passes over the whole image).
    std::int64_t maxProgressiveSamples = 40'000'000;
    int maxJpegScans = 100;
};

// What a JPEG's markers say before anything is decoded.
struct JpegMarkers {
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = false;
    int scans = 0;  // counted up to one past the limit the scan was given
};

// Thumbnails of image files, decoded off the main thread by the image readers Qt has. Decoding is
// bounded: only regular files (a named pipe called "x.png" would block the reader for ever), at most
// `maxFileBytes`, images whose header gives a size within the pixel limits, and a JPEG only when it is
// whole (a file cut short decodes to grey rows rather than failing) and its markers keep within the
// progressive budget and the scan count. Anything else gives no thumbnail,
// and the caller shows the file's type icon.
class ThumbnailGenerator {
public:
    using Limits = ThumbnailLimits;

    static ThumbnailGenerator& shared();

    // Decodes on a serial background queue, one image at a time, so a folder of large images never
    // holds more than one decoded picture; the completion runs on that queue.
    void generate(const std::filesystem::path& path, QSize pixelSize,
                  std::function<void(std::optional<QImage>)> completion);

    // The decode itself, on the calling thread: the image scaled down to fit `pixelSize` (never up),
    // turned upright by its orientation tag.
    static std::optional<QImage> thumbnail(const std::filesystem::path& path, QSize pixelSize,
                                           const Limits& limits = Limits());

    // Walks a JPEG's markers from its start to its end-of-image marker, skipping the coded data of
    // each scan; stops counting scans past `maxScans`. Nothing when the bytes are not a JPEG whose
    // segments hold together.
    static std::optional<JpegMarkers> readJpegMarkers(const unsigned char* bytes, std::size_t size, int maxScans);

private:
    ThumbnailGenerator();
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace skerro
