#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skerro {

// Standard alphabet with "=" padding.
std::string base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string base64Encode(const std::vector<std::uint8_t>& data) {
    return base64Encode(data.data(), data.size());
}
// Nothing when the text is not valid base64 (white space is not allowed).
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace skerro
