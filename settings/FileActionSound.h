#pragma once

#include <optional>
#include <string_view>

namespace skerro {

// The short sounds of file actions: the application's sounds "skerro-" followed by the raw value,
// as WAV. The file table plays click; a queued job that ends without failure, skip or cancel plays
// its copy, move or delete sound.
enum class FileActionSound {
    click,    // "click"
    copy,     // "copy"
    move,     // "move"
    delete_,  // "delete"; the trailing underscore only dodges the C++ keyword
};

std::string_view rawValue(FileActionSound sound);
std::optional<FileActionSound> fileActionSoundFromRawValue(std::string_view text);

// Plays the sound when the actionSounds setting is on, and does nothing otherwise (it is not even
// loaded). A sound is loaded at its first play and kept; one still playing starts again from the
// start. Without an audio device nothing is heard and nothing fails. Main thread only.
void play(FileActionSound sound);

class Sound;
// The sound as loaded by play, or null before (for tests of the loading rule).
const Sound* loadedSound(FileActionSound sound);

}  // namespace skerro
