/*
 * Swaps four environment variables for the lifetime of one object: the constructor saves each old
 * value before setting the new one, and the destructor writes the saved ones back. The environment
 * belongs to the whole process, so no other thread should read or change it during either step.
 */
#pragma once

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

namespace skerro::test {

// Sets the locale variables (LANGUAGE, LC_ALL, LC_MESSAGES, LANG; none unsets one) for one test and
// puts the old ones back.
class LocaleEnvironment {
public:
    LocaleEnvironment(const char* language, const char* all, const char* messages, const char* lang) {
        const char* values[] = {language, all, messages, lang};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            const char* old = std::getenv(names[i]);
            // Copied, because the setenv or unsetenv below may invalidate getenv's pointer. An
            // empty optional marks a variable that was unset, which the destructor then unsets
            // again.
            saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
            set(names[i], values[i]);
        }
    }
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < std::size(names); ++i) set(names[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    static void set(const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> saved_[4];
};

}  // namespace skerro::test
