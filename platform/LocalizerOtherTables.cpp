/*
 * Keeps a replaceable list of translation tables behind a mutex and searches them for a text after
 * the localizer's current table. Setting a new list discards the previous one.
 */
#include "platform/LocalizerOtherTables.h"

#include <algorithm>
#include <mutex>

#include "platform/Localizer.h"

namespace skerro {

namespace {

std::mutex& tablesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a bare reference, so callers must hold tablesMutex() for as long as they use it.
std::vector<std::map<std::string, std::string>>& otherTables() {
    static std::vector<std::map<std::string, std::string>> tables;
    return tables;
}

}  // namespace

void setOtherLanguageTables(std::vector<std::map<std::string, std::string>> tables) {
    const std::lock_guard lock(tablesMutex());
    otherTables() = std::move(tables);
}

bool isTranslationOf(const std::string& english, const std::string& text) {
    // Runs before tablesMutex() is taken, so the localizer's own lock is never held together with
    // it.
    if (text == english || localized(english) == text) return true;
    const std::lock_guard lock(tablesMutex());
    return std::any_of(otherTables().begin(), otherTables().end(),
                       [&](const std::map<std::string, std::string>& table) {
                           const auto found = table.find(english);
                           return found != table.end() && found->second == text;
                       });
}

}  // namespace skerro
