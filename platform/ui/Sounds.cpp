/*
 * Wraps a sound effect of Qt Multimedia, which loads by itself after load() has returned, so a new
 * Sound may still be loading.
 */
#include "platform/ui/Sounds.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

namespace skerro {

std::unique_ptr<Sound> Sound::load(const QString& path) {
    if (!QFile::exists(path)) return nullptr;
    // The effect takes a URL: ":/sounds/a.wav" becomes "qrc:/sounds/a.wav", other paths become
    // file URLs.
    const QUrl url = path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path);
    auto effect = std::make_unique<QSoundEffect>();
    effect->setSource(url);
    return std::unique_ptr<Sound>(new Sound(std::move(effect)));
}

Sound::Sound(std::unique_ptr<QSoundEffect> effect) : effect_(std::move(effect)) {}

// Defined here because deleting the effect needs the complete QSoundEffect type.
Sound::~Sound() = default;

void Sound::playFromStart() {
    if (effect_->isPlaying()) effect_->stop();
    effect_->play();
}

bool Sound::isPlaying() const { return effect_->isPlaying(); }

bool Sound::isLoading() const {
    return effect_->status() == QSoundEffect::Loading || effect_->status() == QSoundEffect::Null;
}

}  // namespace skerro
