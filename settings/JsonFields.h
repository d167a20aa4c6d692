#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace skerro::jsonfields {

// Strict readers for decoding stored records: the member must be there and have the right JSON type,
// otherwise they throw nlohmann::json::exception, which makes the whole stored value fall back to
// its default. nlohmann's own get<>() would convert numbers and accept floats for integers.

// A whole number: a JSON integer, or a floating-point number with no fraction within 64 bits.
std::optional<std::int64_t> integerValue(const nlohmann::json& value);

std::string requireString(const nlohmann::json& object, const char* key);
bool requireBool(const nlohmann::json& object, const char* key);
std::int64_t requireInteger(const nlohmann::json& object, const char* key);
const nlohmann::json& requireArray(const nlohmann::json& object, const char* key);
// The member when present and not null.
const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key);

// Throws the exception the readers throw, with a message for the log.
[[noreturn]] void fail(const std::string& message);

}  // namespace skerro::jsonfields
