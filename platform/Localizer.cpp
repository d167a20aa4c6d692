/*
 * Looks up English texts in a translation table and fills their placeholders. A format is
 * translated first and then parsed, so its translation decides where the arguments go. Each
 * argument keeps its own kind and is converted to what the placeholder asks for. The shared table
 * and its language name are guarded by one mutex, while the filling works only on its parameters
 * and needs no lock.
 */
#include "platform/Localizer.h"

#include <cstdio>

namespace skerro {

std::string FormatArg::asText() const {
    switch (kind_) {
        case Kind::text: return text_;
        case Kind::integer: return std::to_string(integer_);
        case Kind::real: {
            char buffer[64];
            // "%g" keeps six significant digits and drops trailing zeros: 2.50 reads "2.5",
            // 1234567.0 reads "1.23457e+06".
            std::snprintf(buffer, sizeof buffer, "%g", real_);
            return buffer;
        }
    }
    return {};
}

std::int64_t FormatArg::asInteger() const {
    switch (kind_) {
        case Kind::integer: return integer_;
        // The cast cuts toward zero, so 2.9 under %d prints 2.
        case Kind::real: return static_cast<std::int64_t>(real_);
        case Kind::text: return 0;
    }
    return 0;
}

double FormatArg::asReal() const {
    switch (kind_) {
        case Kind::integer: return static_cast<double>(integer_);
        case Kind::real: return real_;
        case Kind::text: return 0;
    }
    return 0;
}

std::string formatString(std::string_view format, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(format.size() + 16);
    std::size_t nextArg = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // Optional position "n$".
        std::size_t position = 0;
        // Reads ahead with j, because digits count as a position only if "$" follows. Otherwise i
        // stays on the first digit, which is then taken as an unknown conversion: "%5d" comes out
        // as written, yet uses up an argument.
        std::size_t j = i;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
            position = position * 10 + static_cast<std::size_t>(format[j] - '0');
            ++j;
        }
        if (j < format.size() && format[j] == '$' && position > 0) {
            i = j + 1;
        } else {
            position = 0;
        }
        // Optional precision ".n".
        int precision = -1;
        if (i < format.size() && format[i] == '.') {
            precision = 0;
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                precision = precision * 10 + (format[i] - '0');
                ++i;
            }
        }
        // Length modifiers carry no meaning here: every number is 64 bits.
        while (i < format.size() && (format[i] == 'l' || format[i] == 'z' || format[i] == 'q' || format[i] == 'h')) ++i;
        // The text ended inside a placeholder, so a trailing "%" as in "50%" is kept.
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        char conversion = format[i++];
        // Positions count from 1 and leave nextArg alone: "%2$@ %@" with a and b gives "b a".
        std::size_t index = position > 0 ? position - 1 : nextArg++;
        if (index >= args.size()) {
            out.append(format.substr(start, i - start));
            continue;
        }
        const FormatArg& arg = args[index];
        switch (conversion) {
            case '@':
            case 's': out += arg.asText(); break;
            case 'd':
            case 'i': out += std::to_string(arg.asInteger()); break;
            // A negative value wraps to 64 unsigned bits: -1 prints 18446744073709551615.
            case 'u': out += std::to_string(static_cast<std::uint64_t>(arg.asInteger())); break;
            case 'f': {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%.*f", precision < 0 ? 6 : precision, arg.asReal());
                out += buffer;
                break;
            }
            default: out.append(format.substr(start, i - start)); break;
        }
    }
    return out;
}

Localizer& Localizer::shared() {
    static Localizer instance;
    return instance;
}

std::string Localizer::localized(const std::string& english) const {
    std::lock_guard lock(mutex_);
    auto found = table_.find(english);
    // Returns a copy made under the lock, so a later setTable cannot pull the text away from the
    // caller.
    return found == table_.end() ? english : found->second;
}

void Localizer::setTable(std::string language, std::map<std::string, std::string> table) {
    std::lock_guard lock(mutex_);
    // Both change under one lock, so no lookup meets a half-replaced table.
    language_ = std::move(language);
    table_ = std::move(table);
}

std::string Localizer::language() const {
    std::lock_guard lock(mutex_);
    return language_;
}

std::string localized(const std::string& english) { return Localizer::shared().localized(english); }

std::string localizedFormat(const std::string& format, const std::vector<FormatArg>& args) {
    return formatString(localized(format), args);
}

}  // namespace skerro
