#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include <map>
#include <memory>
#include <stdexcept>

#include "platform/Base64.h"
#include "platform/BoundedRead.h"
#include "platform/DurableWrite.h"
#include "platform/Log.h"
#include "platform/StandardPaths.h"

namespace skerro {

namespace {

const Log& log() {
    static const Log instance("UserDefaults");
    return instance;
}

std::filesystem::path suiteFolder() { return StandardPaths::configHome() / "skerro-duvane"; }

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* instance = new UserDefaults(suiteFolder() / "standard.json");
    return *instance;
}

UserDefaults& UserDefaults::suite(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
        throw std::invalid_argument("Invalid user-defaults suite name: " + name);
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<UserDefaults>>* suites =
        new std::map<std::string, std::unique_ptr<UserDefaults>>();
    std::lock_guard lock(mutex);
    auto& slot = (*suites)[name];
    if (!slot) slot = std::make_unique<UserDefaults>(suiteFolder() / (name + ".json"));
    return *slot;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

nlohmann::json UserDefaults::toFileForm(const nlohmann::json& value) {
    if (value.is_binary()) return nlohmann::json{{"$data", base64Encode(value.get_binary())}};
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = toFileForm(it.value());
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(toFileForm(element));
        return out;
    }
    return value;
}

nlohmann::json UserDefaults::fromFileForm(const nlohmann::json& value) {
    if (value.is_object()) {
        if (value.size() == 1 && value.contains("$data") && value["$data"].is_string()) {
            if (auto bytes = base64Decode(value["$data"].get<std::string>()))
                return nlohmann::json::binary(std::move(*bytes));
        }
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = fromFileForm(it.value());
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(fromFileForm(element));
        return out;
    }
    return value;
}

void UserDefaults::loadLocked() const {
    if (loaded_) return;
    loaded_ = true;
    std::string text;
    try {
        // Bounded and never blocking: a FIFO, a device or a huge file in its place must not stop the start.
        text = readOwnFile(file_);
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory) moveAsideLocked();
        return;
    }
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        moveAsideLocked();
        return;
    }
    values_ = fromFileForm(parsed);
}

void UserDefaults::moveAsideLocked() const {
    // Kept for the user instead of being overwritten with an empty suite; an earlier unreadable
    // copy is never replaced, so each one gets the next free number.
    for (int number = 1; number < 1000; ++number) {
        std::filesystem::path aside = file_;
        aside += number == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(number);
        if (::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            unreadableCopy_ = aside;
            log().error("Unreadable defaults file moved aside: %@", {LogArg::privateValue(aside.string())});
            return;
        }
        if (errno != EEXIST) break;
    }
    log().error("Unreadable defaults file could not be moved aside: %@", {LogArg::privateValue(file_.string())});
}

std::optional<std::filesystem::path> UserDefaults::unreadableCopy() const {
    std::lock_guard lock(mutex_);
    loadLocked();
    return unreadableCopy_;
}

std::optional<nlohmann::json> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    loadLocked();
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return *found;
}

bool UserDefaults::hasKey(const std::string& key) const { return object(key).has_value(); }

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::vector<std::uint8_t>> UserDefaults::data(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_binary()) return std::nullopt;
    return std::vector<std::uint8_t>(value->get_binary().begin(), value->get_binary().end());
}

std::optional<nlohmann::json> UserDefaults::array(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_array()) return std::nullopt;
    return value;
}

std::optional<nlohmann::json> UserDefaults::dictionary(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

std::optional<std::chrono::system_clock::time_point> UserDefaults::date(const std::string& key) const {
    const auto value = object(key);
    if (!value || !value->is_object() || value->size() != 1 || !value->contains("$date")) return std::nullopt;
    const nlohmann::json& seconds = (*value)["$date"];
    if (!seconds.is_number()) return std::nullopt;
    const std::chrono::duration<double> since(seconds.get<double>());
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

void UserDefaults::setDate(const std::string& key, std::chrono::system_clock::time_point value) {
    const std::chrono::duration<double> since = value.time_since_epoch();
    setObject(key, nlohmann::json{{"$date", since.count()}});
}

bool UserDefaults::boolean(const std::string& key) const {
    auto value = object(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) {
        auto text = value->get<std::string>();
        return text == "1" || text == "true" || text == "YES" || text == "yes";
    }
    return false;
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number()) return static_cast<std::int64_t>(value->get<double>());
    if (value->is_string()) {
        try {
            return std::stoll(value->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

double UserDefaults::doubleValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
        try {
            return std::stod(value->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

void UserDefaults::setObject(const std::string& key, nlohmann::json value) {
    std::unique_lock lock(mutex_);
    loadLocked();
    values_[key] = std::move(value);
    changedLocked(lock);
}

void UserDefaults::setData(const std::string& key, const std::vector<std::uint8_t>& value) {
    setObject(key, nlohmann::json::binary(value));
}

void UserDefaults::remove(const std::string& key) {
    std::unique_lock lock(mutex_);
    loadLocked();
    if (values_.erase(key) == 0) return;
    changedLocked(lock);
}

nlohmann::json UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    loadLocked();
    return values_;
}

void UserDefaults::changedLocked(std::unique_lock<std::mutex>& lock) {
    ++generation_;
    dirty_ = true;
    if (batchDepth_ == 0) writeSnapshot(lock);
}

void UserDefaults::writeSnapshot(std::unique_lock<std::mutex>& lock) {
    dirty_ = false;
    std::uint64_t generation = generation_;
    std::string text = toFileForm(values_).dump(2);
    lock.unlock();
    {
        // Writers may finish out of order; an older snapshot never replaces a newer one.
        std::lock_guard writeLock(writeMutex_);
        if (generation > writtenGeneration_) {
            try {
                std::error_code ignored;
                std::filesystem::create_directories(file_.parent_path(), ignored);
                ::chmod(file_.parent_path().c_str(), 0700);
                writeFileDurably(file_, text);
                writtenGeneration_ = generation;
            } catch (const std::exception& error) {
                log().error("Could not write defaults: %@", {LogArg::publicValue(error.what())});
            }
        }
    }
    lock.lock();
}

UserDefaults::BatchWrite::BatchWrite(UserDefaults& defaults) : defaults_(defaults) {
    std::lock_guard lock(defaults_.mutex_);
    ++defaults_.batchDepth_;
}

UserDefaults::BatchWrite::~BatchWrite() {
    std::unique_lock lock(defaults_.mutex_);
    if (--defaults_.batchDepth_ == 0 && defaults_.dirty_) defaults_.writeSnapshot(lock);
}

}  // namespace skerro
