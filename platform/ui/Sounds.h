#pragma once

#include <memory>

#include <QString>

class QSoundEffect;

namespace skerro {

// One short interface sound, loaded whole into memory from a WAV file or resource and played
// through Qt Multimedia. Where no audio device exists playing does nothing and reports nothing.
// Main thread only.
class Sound {
public:
    // The sound of a WAV resource or file (":/sounds/skerro-copy.wav"); nothing when it does not exist.
    static std::unique_ptr<Sound> load(const QString& path);
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Plays from the start, stopping the sound first if it is still playing.
    void playFromStart();
    bool isPlaying() const;
    // Qt reads the file on a thread of its own; true until it has been read (or found unreadable).
    bool isLoading() const;

private:
    explicit Sound(std::unique_ptr<QSoundEffect> effect);
    std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace skerro
