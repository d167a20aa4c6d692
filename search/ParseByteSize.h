#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace skerro {

// Reads a size typed by the user ("1 KB", "700K", "2,5 GB", "1.5e3 KB", "42") into bytes. Units are
// decimal powers of ten (TB, GB, MB, KB, K, M, G, B), in any letter case; "," counts as the decimal
// point; the product is truncated toward zero. No value for an empty text, a text that is no number,
// or a product that is not finite or lies outside the signed 64-bit range ("1e30 TB").
std::optional<std::int64_t> parseByteSize(std::string_view text);

}  // namespace skerro
