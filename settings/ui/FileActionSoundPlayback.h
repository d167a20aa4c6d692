#pragma once

#include "settings/FileActionSound.h"

namespace skerro {

// Plays the sound when the actionSounds setting is on, and does nothing otherwise (it is not even
// loaded). A sound is loaded at its first play and kept; one still playing starts again from the
// start. Without an audio device nothing is heard and nothing fails. Main thread only.
void play(FileActionSound sound);

class Sound;
// The sound as loaded by play, or null before (for tests of the loading rule).
const Sound* loadedSound(FileActionSound sound);

}  // namespace skerro
