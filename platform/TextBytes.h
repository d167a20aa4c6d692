#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace skerro {

// What a lead byte says about the UTF-8 sequence it starts: how many bytes it has (1 for ASCII, 0 when
// the byte starts no valid sequence) and the range the second byte must fall in, which rules out
// overlong forms, surrogates and scalars beyond U+10FFFF. Later bytes are always 0x80...0xBF.
struct UTF8Lead {
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

inline UTF8Lead utf8Lead(unsigned char lead) {
    UTF8Lead result;
    if (lead < 0x80) {
        result.length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        result.length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        result.length = 3;
        if (lead == 0xE0) result.low = 0xA0;
        if (lead == 0xED) result.high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        result.length = 4;
        if (lead == 0xF0) result.low = 0x90;
        if (lead == 0xF4) result.high = 0x8F;
    }
    return result;
}

// ASCII letters in lower case, every other byte as it is: for URL schemes and host names, which must
// not change with the user's locale.
inline std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

}  // namespace skerro
