#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/SafeFileIdentity.h"
#include "viewers/TextEncoding.h"

namespace skerro {

// The internal editor's file work without a widget: reading a text file with the proof that it did
// not change while it was read, and turning the edited text back into the file's own bytes.
struct EditorDocument {
    static constexpr std::int64_t sizeLimit = 33554432;  // 32 MiB

    std::string bytes;
    SafeFileIdentity identity;  // of the file as read: the expected identity of the first save

    // Reads a regular file (not a link) whole. Throws DuvaneError "Only regular local files can be
    // opened in the editor." or "The file changed externally. Reopen it before editing.", or the
    // system's error.
    static EditorDocument read(const std::filesystem::path& path);

    // The bytes read, turned into the text the editor shows and the form a save writes back.
    struct Text {
        TextForm form;
        std::u16string text;
        // Bytes the encoding cannot read are shown with replacement characters, and saving would write
        // those instead of the bytes that were there: such a file is for reading only.
        bool damagedBytes = false;
        bool looksBinary = false;
    };
    static Text decode(std::string_view bytes);

    // The text in the form it was read in: every paragraph separator (U+2029, the editor's line
    // break) becomes the form's line end, then the bytes are encoded without loss, with the mark and
    // byte order that were read. Throws DuvaneError "The text contains characters that cannot be saved
    // in the file's encoding.".
    static std::string encodeForSaving(std::u16string_view editorText, const TextForm& form);
};

}  // namespace skerro
