#pragma once

#include <string>
#include <string_view>

namespace skerro {

// Text fields edit text, but names and paths are bytes (the rename editor, typed destinations). Bytes
// that are not valid UTF-8 are shown as U+FFFD each; what the user typed is mapped back so that every
// byte the user did not touch stays as it was.
struct BytePreservingEdit {
    // The editor's text for a name.
    static std::string displayed(std::string_view name);
    // The name the user means: the name itself when the text is unchanged; otherwise the typed text
    // with the untouched start and end (whole characters the typed text shares with displayed(name))
    // taken byte for byte from the name.
    static std::string restored(std::string_view name, std::string_view typed);
};

}  // namespace skerro
