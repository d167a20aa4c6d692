/*
 * Reads a typed size in stages: the text is trimmed and normalised, a unit suffix is split off,
 * the rest is read as a number, and the product is checked against the signed 64-bit range. For
 * "2,5 gb" the text becomes "2.5 GB", the number 2.5 and the result 2,500,000,000.
 */
#include "search/ParseByteSize.h"

#include <charconv>
#include <cmath>
#include <string>

namespace skerro {

namespace {

std::string_view trimmedSizeText(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A number in the "C" format, the whole text consumed; std::from_chars ignores the locale.
std::optional<double> readNumber(std::string_view text) {
    text = trimmedSizeText(text);
    if (text.empty()) return std::nullopt;
    // from_chars takes no leading "+"; a leading "-" it reads itself.
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the end to be reached rejects leftovers, such as the second point in "1.234.5". A
    // number beyond the range of double, such as "1E400", fails through the error code.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> toBytes(double value) {
    // from_chars also accepts "inf" and "nan"; the finite check below turns both away before the
    // cast.
    const double truncated = std::trunc(value);
    // 2^63 is exact as a double; every double below it converts without overflow.
    if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

}  // namespace

std::optional<std::int64_t> parseByteSize(std::string_view input) {
    std::string text(trimmedSizeText(input));
    // Upper case lets the table below hold one spelling of each unit; an exponent's "e" becomes
    // "E", which from_chars reads just as well.
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == ',') c = '.';
    }
    if (text.empty()) return std::nullopt;

    struct Unit {
        std::string_view suffix;
        double factor;
    };
    static constexpr Unit units[] = {{"TB", 1e12}, {"GB", 1e9}, {"MB", 1e6}, {"KB", 1e3},
                                     {"K", 1e3},   {"M", 1e6},  {"G", 1e9},  {"B", 1}};
    const std::string_view view = text;
    for (const Unit& unit : units) {
        if (!view.ends_with(unit.suffix)) continue;
        // A rest that is no number does not end the loop. "KB" alone fails with nothing left,
        // fails again as "B" with "K" left, and then fails as a whole.
        if (std::optional<double> number = readNumber(view.substr(0, view.size() - unit.suffix.size())))
            return toBytes(*number * unit.factor);
    }
    if (std::optional<double> number = readNumber(view)) return toBytes(*number);
    return std::nullopt;
}

}  // namespace skerro
