/*
 * Supplies the behaviour behind listing entries and sort settings: the extension shown for a name,
 * the text form of sort columns, their JSON, owner names and hashing. Sort columns travel as text,
 * and reading goes back through the same rawValue that wrote them, so the two directions cannot
 * drift apart. Owner lookups share one process-wide cache behind a mutex.
 */
#include "core/FileItem.h"

#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace skerro {

namespace {

// The text after the last dot; none without a dot or when the only dot leads the name.
std::string_view pathExtensionOf(std::string_view name) {
    // For "archive.tar.gz" this gives "gz"; for "notes." it gives an empty text, which the caller
    // treats as no extension.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

std::string FileItem::fileExtension() const {
    if (isDirectory && !isPackage) return {};
    std::string_view ext = pathExtensionOf(name);
    if (ext.empty() || ext == name) return {};
    // A dot-file such as '.profile' has no extension.
    if (!name.empty() && name[0] == '.' && name.find('.', 1) == std::string::npos) return {};
    return std::string(ext);
}

std::string rawValue(SortColumn column) {
    switch (column) {
        case SortColumn::name: return "name";
        case SortColumn::ext: return "ext";
        case SortColumn::size: return "size";
        case SortColumn::date: return "date";
        case SortColumn::type: return "type";
        case SortColumn::permissions: return "permissions";
    }
    return "name";
}

template <>
std::optional<SortColumn> fromRawValue<SortColumn>(std::string_view text) {
    for (SortColumn column : allSortColumns())
        if (rawValue(column) == text) return column;
    return std::nullopt;
}

const std::vector<SortColumn>& allSortColumns() {
    // fromRawValue searches this list, so a column left out of it could be written to JSON but
    // would be refused on reading.
    static const std::vector<SortColumn> columns = {SortColumn::name, SortColumn::ext,  SortColumn::size,
                                                    SortColumn::date, SortColumn::type, SortColumn::permissions};
    return columns;
}

void to_json(nlohmann::json& json, const SortDescriptorSpec& spec) {
    json = nlohmann::json{{"column", rawValue(spec.column)}, {"ascending", spec.ascending}};
}

void from_json(const nlohmann::json& json, SortDescriptorSpec& spec) {
    // Both keys are read and the column checked before spec is touched, so a throw leaves it
    // unchanged.
    std::string text = json.at("column").get<std::string>();
    bool ascending = json.at("ascending").get<bool>();
    auto column = fromRawValue<SortColumn>(text);
    if (!column) throw nlohmann::json::other_error::create(501, "unknown sort column \"" + text + "\"", &json);
    spec.column = *column;
    spec.ascending = ascending;
}

std::optional<std::string> ownerName(uid_t uid) {
    static std::mutex mutex;
    static std::unordered_map<uid_t, std::string> cache;
    // Held across the lookup: lookups are serialised, and a name is asked for once.
    std::lock_guard lock(mutex);
    if (auto hit = cache.find(uid); hit != cache.end()) return hit->second;
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, hence the fallback size. From 4096 bytes,
    // eight doublings reach 1 MiB, where a further ERANGE counts as not found.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        passwd entry{};
        passwd* result = nullptr;
        int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || result == nullptr || result->pw_name == nullptr) return std::nullopt;
        // pw_name points into buffer, so the name is copied into the cache before buffer goes.
        return cache.emplace(uid, result->pw_name).first->second;
    }
}

}  // namespace skerro

// Mixes exactly the two fields that operator== compares. Hashing size or dates as well would give
// equal items different hashes and break unordered containers.
std::size_t std::hash<skerro::FileItem>::operator()(const skerro::FileItem& item) const noexcept {
    std::size_t seed = std::filesystem::hash_value(item.url);
    return seed ^ (static_cast<std::size_t>(item.isParentLink) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
