/*
 * Converts file bytes to UTF-16 text and back, and guesses from a file's first bytes and content
 * which encoding it holds. Detection yields a form; decoding strips the mark and yields text;
 * encoding takes text and form and puts the mark back. Strict conversions return no value at the
 * first bad sequence, and the lenient UTF-8 decoder is the fallback for reading. ICU does the
 * conversions except strict UTF-8 decoding, which is written out here, and five Windows-1252 bytes
 * that are handled around it. A converter is opened for each conversion, so no converter state is
 * shared between calls.
 */
#include "viewers/TextEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

namespace skerro {

namespace {

// No mark contains a zero byte, so the views built from these literals have their full lengths, 3,
// 2 and 2, which decodeText relies on when it removes them.
constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16BigMark = "\xFE\xFF";
constexpr std::string_view utf16LittleMark = "\xFF\xFE";

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// The byte order matters for UTF-16 only. The LE and BE names are used rather than plain "UTF-16"
// because those converters neither consume nor write a mark; decodeText and encodeText handle it
// themselves.
const char* converterName(TextEncoding encoding, ByteOrder order) {
    switch (encoding) {
        case TextEncoding::utf8: return "UTF-8";
        case TextEncoding::utf16: return order == ByteOrder::littleEndian ? "UTF-16LE" : "UTF-16BE";
        case TextEncoding::isoLatin1: return "ISO-8859-1";
        case TextEncoding::windows1252: return "windows-1252";
        case TextEncoding::macRoman: return "macintosh";
        case TextEncoding::ascii: return "US-ASCII";
    }
    return "UTF-8";
}

// A converter that stops at the first sequence it cannot convert, both ways.
Converter openStrict(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) return nullptr;
    // ICU's default callbacks substitute a replacement and report success, so without these two
    // calls bad input would pass unnoticed.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

// substr clamps to the available length, so input shorter than the prefix, even empty input,
// compares unequal instead of reading past its end.
bool startsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

// Windows-1252 leaves five bytes unassigned; they are read as the C1 controls of the same number, as web
// browsers do, so that every byte of a file in this encoding reads and writes back unchanged.
bool isUnassigned1252(unsigned char byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

std::optional<std::u16string> convertToUnicode(std::string_view bytes, const char* name) {
    Converter converter = openStrict(name);
    if (!converter) return std::nullopt;
    // Room for two units per byte and two more, so empty input still has a real buffer; the unused
    // tail is cut off below.
    std::u16string text(bytes.size() * 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()),
                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // The status is checked before the length is used: on overflow ICU returns the length it would
    // have needed, which is larger than the buffer.
    if (U_FAILURE(status)) return std::nullopt;
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<std::u16string> decodeWindows1252(std::string_view bytes) {
    // ICU rejects the unassigned bytes; convert the runs between them and put the controls in between.
    std::u16string text;
    text.reserve(bytes.size());
    std::size_t start = 0;
    // The loop runs one step past the last byte so that the final run is flushed too. For 41 81
    // 42, index 1 converts "A" and adds U+0081, and index 3, the end, converts "B".
    for (std::size_t index = 0; index <= bytes.size(); ++index) {
        if (index < bytes.size() && !isUnassigned1252(static_cast<unsigned char>(bytes[index]))) continue;
        if (index > start) {
            std::optional<std::u16string> run = convertToUnicode(bytes.substr(start, index - start), "windows-1252");
            if (!run) return std::nullopt;
            text += *run;
        }
        // The cast through unsigned char keeps 0x81 as U+0081; a signed char would be
        // sign-extended to U+FF81.
        if (index < bytes.size()) text += static_cast<char16_t>(static_cast<unsigned char>(bytes[index]));
        start = index + 1;
    }
    return text;
}

std::optional<std::string> convertFromUnicode(std::u16string_view text, const char* name) {
    Converter converter = openStrict(name);
    if (!converter) return std::nullopt;
    // Four bytes per unit is more than any encoding here needs; the largest is UTF-8 with three
    // bytes for one unit.
    std::string bytes(text.size() * 4 + 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                        reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

// The mirror of decodeWindows1252: the five controls are written as single bytes and the runs
// between them go through ICU. A surrogate pair is never split between runs, because only those
// controls end one.
std::optional<std::string> encodeWindows1252(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t index = 0; index <= text.size(); ++index) {
        // The range test must come before the cast, or U+0181 would be narrowed to 0x81 and
        // written as that control.
        const bool control =
            index < text.size() && text[index] < 0x100 && isUnassigned1252(static_cast<unsigned char>(text[index]));
        if (index < text.size() && !control) continue;
        if (index > start) {
            std::optional<std::string> run = convertFromUnicode(text.substr(start, index - start), "windows-1252");
            if (!run) return std::nullopt;
            bytes += *run;
        }
        if (index < text.size()) bytes += static_cast<char>(text[index]);
        start = index + 1;
    }
    return bytes;
}

// Well-formed UTF-8 only (no overlong forms, surrogates or values above U+10FFFF), with a quick path
// for runs of ASCII: the viewer decodes 32 MiB before its first screen, several times faster so than
// through a converter.
std::optional<std::u16string> decodeUTF8Strict(std::string_view bytes) {
    // Never more units than bytes; the spare room takes a note the viewer appends without a copy.
    std::u16string text(bytes.size() + 256, u'\0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    char16_t* out = text.data();
    std::size_t at = 0;
    // Checks the bounds before reading, so a sequence cut off by the end of the input is rejected
    // like any other malformed one.
    auto continuation = [&](std::size_t index) { return index < size && (in[index] & 0xC0) == 0x80; };
    while (at < size) {
        // Takes 16 bytes at a time while none has its high bit set. A block with a non-ASCII byte
        // is left to the code below, which decodes one character and then tries a block again from
        // the new position.
        while (at + 16 <= size) {
            std::uint64_t first;
            std::uint64_t second;
            std::memcpy(&first, in + at, 8);
            std::memcpy(&second, in + at + 8, 8);
            if ((first | second) & 0x8080808080808080ULL) break;
            for (int index = 0; index < 16; ++index) out[index] = in[at + index];
            out += 16;
            at += 16;
        }
        if (at >= size) break;
        const unsigned lead = in[at];
        if (lead < 0x80) {
            *out++ = static_cast<char16_t>(lead);
            // Leads C0 and C1 could only start overlong forms, so the two-byte range begins at C2.
            // C3 A9 gives (3 << 6) | 0x29, which is U+00E9.
            ++at;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            if (!continuation(at + 1)) return std::nullopt;
            *out++ = static_cast<char16_t>(((lead & 0x1F) << 6) | (in[at + 1] & 0x3F));
            at += 2;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            if (!continuation(at + 1) || !continuation(at + 2)) return std::nullopt;
            const unsigned second = in[at + 1];
            // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F
            // would encode a surrogate.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) return std::nullopt;
            *out++ = static_cast<char16_t>(((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (in[at + 2] & 0x3F));
            at += 3;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            if (!continuation(at + 1) || !continuation(at + 2) || !continuation(at + 3)) return std::nullopt;
            const unsigned second = in[at + 1];
            // After F0, a second byte below 90 would be an overlong form; after F4, one above 8F
            // would exceed U+10FFFF.
            if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return std::nullopt;
            // Subtracting 0x10000 leaves 20 bits, ten for each surrogate. F0 9F 98 80 is U+1F600:
            // the remainder 0xF600 gives D800 + 3D and DC00 + 200, the pair D83D DE00.
            const std::uint32_t point =
                (((lead & 0x07) << 18) | ((second & 0x3F) << 12) | ((in[at + 2] & 0x3F) << 6) | (in[at + 3] & 0x3F)) -
                0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (point >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (point & 0x3FF));
            at += 4;
        } else {
            return std::nullopt;
        }
    }
    // Cuts the text to the units written, which drops the spare room from the length but keeps the
    // capacity.
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

bool decodesAsStrictUTF8(std::string_view bytes) { return decodeUTF8Strict(bytes).has_value(); }

}  // namespace

const std::vector<TextEncodingEntry>& textEncodings() {
    static const std::vector<TextEncodingEntry> entries = {
        {"UTF-8", TextEncoding::utf8},
        {"UTF-16", TextEncoding::utf16},
        {"ISO Latin 1", TextEncoding::isoLatin1},
        {"Windows-1252", TextEncoding::windows1252},
        {"Mac Roman", TextEncoding::macRoman},
        {"ASCII", TextEncoding::ascii},
    };
    return entries;
}

std::size_t textEncodingIndex(TextEncoding encoding) {
    const auto& entries = textEncodings();
    for (std::size_t index = 0; index < entries.size(); ++index)
        if (entries[index].encoding == encoding) return index;
    // An encoding without an entry falls back to the first one, so textEncodingTitle can index
    // with the result unchecked.
    return 0;
}

std::string_view textEncodingTitle(TextEncoding encoding) { return textEncodings()[textEncodingIndex(encoding)].title; }

TextEncoding detectTextEncoding(std::string_view bytes) {
    if (startsWith(bytes, utf8Mark)) return TextEncoding::utf8;
    if (startsWith(bytes, utf16BigMark) || startsWith(bytes, utf16LittleMark)) return TextEncoding::utf16;
    // Empty input decodes successfully and so counts as UTF-8.
    if (decodesAsStrictUTF8(bytes)) return TextEncoding::utf8;
    return TextEncoding::windows1252;
}

bool looksBinary(std::string_view bytes) {
    if (bytes.empty()) return false;
    // UTF-16 text is full of zero bytes, as in FF FE 41 00 for "A", so a mark has to be tested
    // before the search.
    if (startsWith(bytes, utf16BigMark) || startsWith(bytes, utf16LittleMark)) return false;
    return bytes.substr(0, 8192).find('\0') != std::string_view::npos;
}

bool isSQLiteFile(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return false;
    char header[16];
    ssize_t got = -1;
    struct stat status {};
    // The type is checked on the open descriptor, so the file checked is the file read. For
    // anything but a regular file, got stays -1 and the answer is false.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        do got = ::pread(descriptor, header, sizeof header, 0);
        while (got < 0 && errno == EINTR);
    }
    ::close(descriptor);
    static constexpr char expected[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                          'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    // The header buffer is compared only after a full 16-byte read, since it is otherwise
    // uninitialized. The explicit length makes the closing zero byte part of the comparison.
    return got == 16 && std::string_view(header, 16) == std::string_view(expected, 16);
}

// Leaves the line end at its default, because finding it needs the decoded text; firstLineEnd
// supplies it.
TextForm detectTextForm(std::string_view bytes) {
    TextForm form;
    form.encoding = detectTextEncoding(bytes);
    if (startsWith(bytes, utf8Mark)) form.byteOrderMark = true;
    if (startsWith(bytes, utf16BigMark)) form.byteOrderMark = true;
    if (startsWith(bytes, utf16LittleMark)) {
        form.byteOrderMark = true;
        form.byteOrder = ByteOrder::littleEndian;
    }
    return form;
}

std::u16string firstLineEnd(std::u16string_view text) {
    const std::size_t at = text.find_first_of(u"\r\n");
    if (at == std::u16string_view::npos || text[at] == u'\n') return u"\n";
    // A CR counts as CR LF only when an LF follows directly: "a\r\nb" gives CR LF, while "a\rb\n"
    // and a CR at the very end give CR.
    return at + 1 < text.size() && text[at + 1] == u'\n' ? u"\r\n" : u"\r";
}

std::optional<std::u16string> decodeText(std::string_view bytes, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::utf8:
            if (startsWith(bytes, utf8Mark)) bytes.remove_prefix(utf8Mark.size());
            return decodeUTF8Strict(bytes);
        case TextEncoding::utf16: {
            ByteOrder order = ByteOrder::bigEndian;
            if (startsWith(bytes, utf16LittleMark)) order = ByteOrder::littleEndian;
            if (startsWith(bytes, utf16LittleMark) || startsWith(bytes, utf16BigMark)) bytes.remove_prefix(2);
            return convertToUnicode(bytes, converterName(encoding, order));
        }
        case TextEncoding::windows1252: return decodeWindows1252(bytes);
        // The remaining encodings are single-byte, so the byte order passed here has no effect.
        default: return convertToUnicode(bytes, converterName(encoding, ByteOrder::bigEndian));
    }
}

std::u16string decodeUTF8Lenient(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    // Opened without openStrict on purpose: its stop callbacks would end the conversion at the
    // first invalid sequence.
    Converter converter(ucnv_open("UTF-8", &status));
    if (U_FAILURE(status)) return {};
    // The default callback substitutes U+FFFD for each maximal invalid subsequence.
    std::u16string text(bytes.size() * 2 + 2, u'\0');
    const int32_t length =
        ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()),
                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return {};
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::u16string decodeTextOrUTF8(std::string_view bytes, TextEncoding encoding) {
    if (std::optional<std::u16string> text = decodeText(bytes, encoding)) return std::move(*text);
    // Starts again from the original bytes, so nothing of the failed strict attempt is kept.
    return decodeUTF8Lenient(bytes);
}

// The form's line end is not applied here; the text must already contain the line ends it is to be
// saved with.
std::optional<std::string> encodeText(std::u16string_view text, const TextForm& form) {
    std::optional<std::string> body = form.encoding == TextEncoding::windows1252
                                          ? encodeWindows1252(text)
                                          : convertFromUnicode(text, converterName(form.encoding, form.byteOrder));
    if (!body) return std::nullopt;
    if (!form.byteOrderMark) return body;
    if (form.encoding == TextEncoding::utf8) return std::string(utf8Mark) + *body;
    if (form.encoding == TextEncoding::utf16)
        return std::string(form.byteOrder == ByteOrder::littleEndian ? utf16LittleMark : utf16BigMark) + *body;
    // The other encodings have no mark, so a set flag is ignored for them.
    return body;
}

std::string utf8FromUTF16(std::u16string_view text) {
    // One unit becomes at most three bytes, as does U+FFFD, and a surrogate pair becomes four from
    // two units; the extra byte leaves room for ICU's terminator.
    std::string bytes(text.size() * 3 + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(bytes.data(), static_cast<int32_t>(bytes.size()), &length,
                       reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
    if (U_FAILURE(status)) return {};
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

}  // namespace skerro
