/*
 * Plays a sound from a table with one slot per FileActionSound, filled from the application's
 * resources at first use; the setting is checked before the table is touched.
 */
#include "settings/ui/FileActionSoundPlayback.h"

#include <array>
#include <memory>

#include <QString>

#include "platform/ui/ApplicationResources.h"
#include "platform/ui/Sounds.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace {

// The enum's value is the index, so the values must stay within 0 to 3. The table is never
// deleted, so no sound is destroyed during static destruction at exit.
std::array<std::unique_ptr<Sound>, 4>& loadedSounds() {
    static auto* sounds = new std::array<std::unique_ptr<Sound>, 4>();
    return *sounds;
}

}  // namespace

void play(FileActionSound sound) {
    if (!AppSettings::shared().actionSounds()) return;
    std::unique_ptr<Sound>& loaded = loadedSounds()[static_cast<std::size_t>(sound)];
    if (!loaded) {
        ensureApplicationResources();
        // A missing sound is looked for again at the next play.
        loaded = Sound::load(QStringLiteral(":/sounds/skerro-") +
                             QString::fromUtf8(rawValue(sound).data(), static_cast<qsizetype>(rawValue(sound).size())) +
                             QStringLiteral(".wav"));
    }
    if (loaded) loaded->playFromStart();
}

const Sound* loadedSound(FileActionSound sound) { return loadedSounds()[static_cast<std::size_t>(sound)].get(); }

}  // namespace skerro
