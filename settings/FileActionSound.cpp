#include "settings/FileActionSound.h"

#include <array>
#include <memory>

#include <QString>

#include "platform/Sounds.h"
#include "resources/ApplicationResources.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace {

constexpr std::array<std::string_view, 4> rawValues = {"click", "copy", "move", "delete"};

std::array<std::unique_ptr<Sound>, 4>& loadedSounds() {
    static auto* sounds = new std::array<std::unique_ptr<Sound>, 4>();
    return *sounds;
}

}  // namespace

std::string_view rawValue(FileActionSound sound) { return rawValues[static_cast<std::size_t>(sound)]; }

std::optional<FileActionSound> fileActionSoundFromRawValue(std::string_view text) {
    for (std::size_t index = 0; index < rawValues.size(); ++index)
        if (rawValues[index] == text) return static_cast<FileActionSound>(index);
    return std::nullopt;
}

void play(FileActionSound sound) {
    if (!AppSettings::shared().actionSounds()) return;
    std::unique_ptr<Sound>& loaded = loadedSounds()[static_cast<std::size_t>(sound)];
    if (!loaded) {
        ensureApplicationResources();
        // A missing sound is looked for again at the next play.
        loaded = Sound::load(QStringLiteral(":/sounds/skerro-") + QString::fromUtf8(rawValue(sound).data(), static_cast<qsizetype>(rawValue(sound).size())) +
                             QStringLiteral(".wav"));
    }
    if (loaded) loaded->playFromStart();
}

const Sound* loadedSound(FileActionSound sound) { return loadedSounds()[static_cast<std::size_t>(sound)].get(); }

}  // namespace skerro
