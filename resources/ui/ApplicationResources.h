#pragma once

namespace skerro {

// Registers the resources compiled into the program (retro icons, sounds). They live in a static
// library, whose resource object the linker keeps only when something calls this. Cheap to repeat.
void ensureApplicationResources();

}  // namespace skerro
