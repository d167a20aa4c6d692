#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace skerro {

// One argument of a format text: a text (for %@ and %s) or a number (for %d, %ld, %f ...).
class FormatArg {
public:
    FormatArg(const char* text) : kind_(Kind::text), text_(text ? text : "") {}
    FormatArg(std::string text) : kind_(Kind::text), text_(std::move(text)) {}
    FormatArg(std::string_view text) : kind_(Kind::text), text_(text) {}
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    FormatArg(Integer value) : kind_(Kind::integer), integer_(static_cast<std::int64_t>(value)) {}
    FormatArg(double value) : kind_(Kind::real), real_(value) {}

    std::string asText() const;
    std::int64_t asInteger() const;
    double asReal() const;

private:
    enum class Kind { text, integer, real };
    Kind kind_;
    std::string text_;
    std::int64_t integer_ = 0;
    double real_ = 0;
};

// Fills a printf-style format as the program's texts use it: %@ (text), %d %i %ld %lld %u %lu %llu %zu
// (whole numbers), %f with an optional precision such as %.1f, %% and positional forms like %1$@.
// A placeholder without an argument stays as written.
std::string formatString(std::string_view format, const std::vector<FormatArg>& args);

// Every user-visible text is its English text; a table per language maps it to a translation.
class Localizer {
public:
    static Localizer& shared();

    // The translation of `english` in the current table, or `english` itself.
    std::string localized(const std::string& english) const;

    // Installs the table of a language ("" or "en" means English, no table).
    void setTable(std::string language, std::map<std::string, std::string> table);
    std::string language() const;

private:
    mutable std::mutex mutex_;
    std::string language_;
    std::map<std::string, std::string> table_;
};

// Shorthand for Localizer::shared().localized(english).
std::string localized(const std::string& english);

// Localizes the format with the format as key, then fills it in.
std::string localizedFormat(const std::string& format, const std::vector<FormatArg>& args);

}  // namespace skerro
