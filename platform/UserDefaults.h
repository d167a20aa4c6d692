#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace skerro {

// The user-defaults store: key to value, one JSON file per suite under $XDG_CONFIG_HOME/skerro-duvane/.
// Values are JSON values; data blobs are kept as JSON binary values (written to the file as
// {"$data": "<base64>"}). Every change is written durably at once, or at the end of a BatchWrite.
// Thread-safe.
class UserDefaults {
public:
    // The standard suite ("standard.json").
    static UserDefaults& standard();
    // A named suite ("<name>.json"); the same object for the same name. Names hold no "/".
    static UserDefaults& suite(const std::string& name);

    // A store over one file; used by the suites above and by tests.
    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Absent keys give nothing (or the type's zero value for the scalar readers).
    std::optional<nlohmann::json> object(const std::string& key) const;
    bool hasKey(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::vector<std::uint8_t>> data(const std::string& key) const;
    std::optional<nlohmann::json> array(const std::string& key) const;
    std::optional<nlohmann::json> dictionary(const std::string& key) const;
    bool boolean(const std::string& key) const;          // numbers: non-zero; texts: "1", "true", "YES"
    std::int64_t integer(const std::string& key) const;  // numbers, or texts that are numbers
    double doubleValue(const std::string& key) const;
    // A date is stored tagged ({"$date": seconds since 1970}), as data blobs are, so a text or a
    // number under the key reads as no date.
    std::optional<std::chrono::system_clock::time_point> date(const std::string& key) const;

    void setObject(const std::string& key, nlohmann::json value);
    void setString(const std::string& key, const std::string& value) { setObject(key, value); }
    void setData(const std::string& key, const std::vector<std::uint8_t>& value);
    void setBool(const std::string& key, bool value) { setObject(key, value); }
    void setInteger(const std::string& key, std::int64_t value) { setObject(key, value); }
    void setDouble(const std::string& key, double value) { setObject(key, value); }
    void setDate(const std::string& key, std::chrono::system_clock::time_point value);
    void remove(const std::string& key);

    // Where the suite's file was moved when it could not be read at load (not JSON, nested too deep, not a regular
    // file, larger than 1 MiB), so the user can be told once; nothing when it loaded.
    std::optional<std::filesystem::path> unreadableCopy() const;

    // Every key and value of the suite.
    nlohmann::json dictionaryRepresentation() const;

    // Defers the file writes of a series of changes to the end of the outermost batch.
    class BatchWrite {
    public:
        explicit BatchWrite(UserDefaults& defaults);
        ~BatchWrite();
        BatchWrite(const BatchWrite&) = delete;
        BatchWrite& operator=(const BatchWrite&) = delete;

    private:
        UserDefaults& defaults_;
    };

    // Conversions between the in-memory form and the file form (data blobs as {"$data": base64}).
    static nlohmann::json toFileForm(const nlohmann::json& value);
    static nlohmann::json fromFileForm(const nlohmann::json& value);

    // Files nested deeper than this are unreadable (set aside at load), and a write that would nest
    // deeper, or be larger than a settings file may be (largestOwnFile), is refused.
    static constexpr std::size_t deepestReadableNesting = 64;
    static bool nestedDeeperThanReadable(std::string_view text);

private:
    void loadLocked() const;
    void moveAsideLocked() const;
    void changedLocked(std::unique_lock<std::mutex>& lock);
    void writeSnapshot(std::unique_lock<std::mutex>& lock);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable nlohmann::json values_ = nlohmann::json::object();
    mutable std::optional<std::filesystem::path> unreadableCopy_;
    int batchDepth_ = 0;
    bool dirty_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t writtenGeneration_ = 0;
    std::mutex writeMutex_;
};

}  // namespace skerro
