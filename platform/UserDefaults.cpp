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

namespace {

// Walks `from` without recursion and builds its copy in `to`, turning each value by `convert`:
// convert(source, target) either fills the target and gives true, or gives false to have the
// source's containers copied element by element. A value the program set itself may be deeper than
// any file we read, and a deep one must not end the program through its stack.
template <typename Convert>
void copyTree(const nlohmann::json& from, nlohmann::json& to, Convert convert) {
    std::vector<std::pair<const nlohmann::json*, nlohmann::json*>> pending{{&from, &to}};
    while (!pending.empty()) {
        const auto [source, target] = pending.back();
        pending.pop_back();
        if (convert(*source, *target)) continue;
        if (source->is_object()) {
            *target = nlohmann::json::object();
            // The elements of an object stay where they are while others are added.
            for (auto it = source->begin(); it != source->end(); ++it)
                pending.emplace_back(&it.value(), &(*target)[it.key()]);
        } else if (source->is_array()) {
            *target = nlohmann::json::array();
            target->get_ref<nlohmann::json::array_t&>().resize(source->size());
            for (std::size_t i = 0; i < source->size(); ++i) pending.emplace_back(&(*source)[i], &(*target)[i]);
        } else {
            *target = *source;
        }
    }
}

}  // namespace

nlohmann::json UserDefaults::toFileForm(const nlohmann::json& value) {
    nlohmann::json out;
    copyTree(value, out, [](const nlohmann::json& source, nlohmann::json& target) {
        if (!source.is_binary()) return false;
        target = nlohmann::json{{"$data", base64Encode(source.get_binary())}};
        return true;
    });
    return out;
}

nlohmann::json UserDefaults::fromFileForm(const nlohmann::json& value) {
    nlohmann::json out;
    copyTree(value, out, [](const nlohmann::json& source, nlohmann::json& target) {
        if (!source.is_object() || source.size() != 1) return false;
        const auto data = source.find("$data");
        if (data == source.end() || !data->is_string()) return false;
        auto bytes = base64Decode(data->get<std::string>());
        if (!bytes) return false;
        target = nlohmann::json::binary(std::move(*bytes));
        return true;
    });
    return out;
}

bool UserDefaults::nestedDeeperThanReadable(std::string_view text) {
    // Counted on the bytes before any parser builds a tree: a file of a few kilobytes of brackets
    // would otherwise cost every start seconds or the stack, and nothing of ours nests this deep.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepestReadableNesting) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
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
    if (nestedDeeperThanReadable(text)) {
        moveAsideLocked();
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
    // Compact: indenting a deep value multiplies its size, and the file must stay within what the
    // next start reads.
    std::string text = toFileForm(values_).dump();
    lock.unlock();
    if (text.size() > largestOwnFile || nestedDeeperThanReadable(text)) {
        // Written, it would be set aside at the next start and every setting with it; the last good
        // file stays instead, and this session's values stay in memory.
        log().error("Defaults not written: %@ bytes, or nested deeper, than a settings file may hold",
                    {LogArg::publicValue(std::to_string(text.size()))});
        lock.lock();
        return;
    }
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
