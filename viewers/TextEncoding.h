#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skerro {

// The text encodings the viewer and the editor offer, in the order the encoding menu lists them.
enum class TextEncoding { utf8, utf16, isoLatin1, windows1252, macRoman, ascii };

struct TextEncodingEntry {
    std::string_view title;  // shown as it stands, never translated
    TextEncoding encoding;
};

const std::vector<TextEncodingEntry>& textEncodings();
// The position of an encoding in textEncodings().
std::size_t textEncodingIndex(TextEncoding encoding);
std::string_view textEncodingTitle(TextEncoding encoding);

// The encoding for a file's bytes: a UTF-8 or UTF-16 mark, else UTF-8 when all of it is UTF-8, else
// Windows-1252.
TextEncoding detectTextEncoding(std::string_view bytes);
// True when the first 8,192 bytes hold a 0 byte, unless they begin with a UTF-16 mark.
bool looksBinary(std::string_view bytes);
// True for a regular file (links followed) whose first 16 bytes are the SQLite header. Never blocks on
// a named pipe or a device: it opens without waiting and reads regular files only.
bool isSQLiteFile(const std::filesystem::path& path);

// The byte order of UTF-16 text as a file holds it.
enum class ByteOrder { bigEndian, littleEndian };

// How a text file's bytes were written, so that a save writes them the same way.
struct TextForm {
    TextEncoding encoding = TextEncoding::utf8;
    bool byteOrderMark = false;                  // UTF-8 EF BB BF, UTF-16 FE FF or FF FE
    ByteOrder byteOrder = ByteOrder::bigEndian;  // UTF-16 only
    std::u16string lineEnd = u"\n";              // the first line end of the text; LF when it has none

    friend bool operator==(const TextForm&, const TextForm&) = default;
};

// The form of a file's bytes: the detected encoding, its mark and byte order (line end LF).
TextForm detectTextForm(std::string_view bytes);
// The first line end of a text (CR LF, LF or CR); LF when it has none.
std::u16string firstLineEnd(std::u16string_view text);

// Decodes strictly: none when a byte sequence is not valid in the encoding. A leading mark of the
// encoding is dropped; UTF-16 without a mark is read big-endian.
std::optional<std::u16string> decodeText(std::string_view bytes, TextEncoding encoding);
// UTF-8 with every invalid sequence replaced by U+FFFD; never fails.
std::u16string decodeUTF8Lenient(std::string_view bytes);
// Decodes in `encoding`, else as UTF-8 with replacement characters.
std::u16string decodeTextOrUTF8(std::string_view bytes, TextEncoding encoding);
// Encodes without any lossy conversion, in the form's byte order and with its mark when it had one;
// none when a character has no byte sequence in the encoding (or the text holds a lone surrogate).
std::optional<std::string> encodeText(std::u16string_view text, const TextForm& form);

// The UTF-16 text as UTF-8, lone surrogates replaced.
std::string utf8FromUTF16(std::u16string_view text);

}  // namespace skerro
