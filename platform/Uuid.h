#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace skerro {

// A random (version 4) UUID. Its text form is upper case, 8-4-4-4-12 hexadecimal digits.
class Uuid {
public:
    Uuid() = default;  // the nil UUID
    static Uuid random();
    static std::optional<Uuid> fromString(std::string_view text);  // either letter case

    std::string uuidString() const;
    bool isNil() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace skerro

template <>
struct std::hash<skerro::Uuid> {
    std::size_t operator()(const skerro::Uuid& uuid) const noexcept;
};
