/*
 * Moves the command line's history between memory and a JSON array in the user defaults, checking
 * the entries on the way in and cutting and cleaning the list on the way out.
 */
#include "settings/CommandHistoryStore.h"

#include <nlohmann/json.hpp>

#include "platform/NotificationCenter.h"
#include "platform/TextHelpers.h"
#include "platform/UserDefaults.h"

namespace skerro {

std::vector<std::string> loadCommandHistory(bool persist, UserDefaults& defaults) {
    if (!persist) return {};
    std::optional<nlohmann::json> stored = defaults.array(commandHistoryKey);
    if (!stored) return {};
    std::vector<std::string> history;
    for (const nlohmann::json& entry : *stored) {
        // A list holding anything but texts is not a history.
        if (!entry.is_string()) return {};
        history.push_back(entry.get<std::string>());
    }
    // Cuts from the end, where the oldest entries are: of 53 stored texts the last three go.
    if (history.size() > commandHistoryLimit) history.resize(commandHistoryLimit);
    return history;
}

void saveCommandHistory(const std::vector<std::string>& history, bool persist, UserDefaults& defaults) {
    if (!persist) return;
    nlohmann::json stored = nlohmann::json::array();
    for (std::size_t index = 0; index < history.size() && index < commandHistoryLimit; ++index)
        stored.push_back(sanitizedUTF8(history[index]));
    defaults.setObject(commandHistoryKey, std::move(stored));
}

void clearCommandHistory(UserDefaults& defaults) {
    // The removal comes before the post, so that an observer which reloads the history already
    // finds it gone.
    defaults.remove(commandHistoryKey);
    NotificationCenter::shared().post(commandHistoryClearedNotification);
}

}  // namespace skerro
