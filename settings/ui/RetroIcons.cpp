/*
 * Joins a style's prefix and a base name into an image name, reads that image from the
 * application's resources and caches the icon; commands get their base name from their descriptor.
 */
#include "settings/ui/RetroIcons.h"

#include <unordered_map>

#include <QImageReader>
#include <QPixmap>

#include "platform/ui/ApplicationResources.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

std::string_view retroIconBaseName(CommandID command) { return descriptor(command).retroIcon; }

QIcon retroIcon(std::string_view baseName, int chromeStyle) {
    std::string_view prefix;
    if (chromeStyle == ThemePalette::retro95Style)
        prefix = "Retro95-";
    else if (chromeStyle == ThemePalette::retro31Style)
        prefix = "Retro31-";
    else
        return {};

    // Keyed by the prefixed name, so the styles do not mix: "copy" is kept as "Retro95-copy" or
    // "Retro31-copy".
    static auto* cache = new std::unordered_map<std::string, QIcon>();
    std::string name = std::string(prefix) + std::string(baseName);
    if (auto found = cache->find(name); found != cache->end()) return found->second;

    ensureApplicationResources();
    QImageReader reader(QStringLiteral(":/retro/") + QString::fromStdString(name) + QStringLiteral(".png"));
    QImage image = reader.read();
    // Returning before the insert keeps a failed read out of the cache.
    if (image.isNull()) return {};
    QIcon icon(QPixmap::fromImage(image));
    cache->emplace(std::move(name), icon);
    return icon;
}

QIcon retroCommandIcon(CommandID command, int chromeStyle) {
    return retroIcon(retroIconBaseName(command), chromeStyle);
}

}  // namespace skerro
