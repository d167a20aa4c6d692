/*
 * Reads members out of JSON objects for decoding code and throws when one is missing or has the
 * wrong type. The require functions find their value through member() and test its type before
 * calling get<>(), so nlohmann has nothing to convert. optionalMember does its own lookup, because
 * absence is a valid answer there.
 */
#include "settings/JsonFields.h"

#include <cmath>

namespace skerro::jsonfields {

void fail(const std::string& message) {
    // 302 is the library's own id for a value of an unexpected type; the null pointer means that
    // no JSON value is attached to the error.
    throw nlohmann::json::type_error::create(302, message, static_cast<const nlohmann::json*>(nullptr));
}

// The result refers into the object, so it lasts only as long as the object is alive and
// unchanged. A member holding null counts as found and is turned down later by the caller's type
// test.
static const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) fail("expected an object");
    auto found = object.find(key);
    if (found == object.end()) fail(std::string("missing member ") + key);
    return *found;
}

std::optional<std::int64_t> integerValue(const nlohmann::json& value) {
    // is_number_integer() is also true for unsigned values, so these are kept out here and
    // range-checked below. The parser stores 5 as unsigned and -5 as signed.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 2^63 itself is out of range; the comparison is exact because both bounds are powers of two.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            return std::nullopt;
        // The tests above make this cast defined: 3.0 gives 3, while 3.5, NaN and 1e300 have
        // already returned nothing.
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::string requireString(const nlohmann::json& object, const char* key) {
    const auto& value = member(object, key);
    if (!value.is_string()) fail(std::string("member ") + key + " is not a string");
    return value.get<std::string>();
}

bool requireBool(const nlohmann::json& object, const char* key) {
    const auto& value = member(object, key);
    if (!value.is_boolean()) fail(std::string("member ") + key + " is not a Boolean");
    return value.get<bool>();
}

std::int64_t requireInteger(const nlohmann::json& object, const char* key) {
    auto number = integerValue(member(object, key));
    if (!number) fail(std::string("member ") + key + " is not a whole number");
    return *number;
}

const nlohmann::json& requireArray(const nlohmann::json& object, const char* key) {
    const auto& value = member(object, key);
    if (!value.is_array()) fail(std::string("member ") + key + " is not a list");
    return value;
}

// Absent and null both give a null pointer, but a value that is not an object still throws. The
// pointer leads into the object and shares its lifetime.
const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) fail("expected an object");
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

}  // namespace skerro::jsonfields
