#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "engine/SafeFileIdentity.h"
#include "viewers/EditorTextBuffer.h"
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
        // U+2029, U+FDD0 or U+FDD1: the editor's views take them for line breaks and text frames, so
        // a save could not write them back either.
        bool unkeptCharacters = false;
        bool looksBinary = false;

        // Why the file opens for reading only, localized; empty when it can be edited.
        std::string readOnlyReason() const;
    };
    static Text decode(std::string_view bytes);

    // Turns the editor's lines back into the file's bytes, piece by piece, so that a save never holds
    // the whole text twice: each line's characters and then its own end, encoded without loss, with
    // the mark and byte order that were read. A break with no end of its own takes the end of the
    // nearest line above that has one, else the form's line end. Throws DuvaneError "The text contains
    // characters that cannot be saved in the file's encoding." when a piece cannot be encoded.
    class Encoder {
    public:
        using Sink = std::function<void(std::string_view)>;
        Encoder(const TextForm& form, Sink sink);
        Encoder(const Encoder&) = delete;
        Encoder& operator=(const Encoder&) = delete;

        void characters(std::u16string_view text);
        void lineBreak(LineEnd end);
        // Hands on what is left; call once, after the last line.
        void finish();

    private:
        void flush(bool all);

        TextForm form_;
        Sink sink_;
        std::u16string pending_;
        std::u16string_view aboveEnd_;
    };

    // The lines of `buffer` through an Encoder.
    static void encodeLines(const EditorTextBuffer& buffer, const TextForm& form, const Encoder::Sink& sink);
};

}  // namespace skerro
