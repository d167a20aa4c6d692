#include "core/FileItem.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <compare>
#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/TextHelpers.h"

namespace skerro {

namespace {

// The text after the last dot; none without a dot or when the only dot leads the name.
std::string_view pathExtensionOf(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool isPlainFolder(const FileItem& item) { return item.isDirectory && !item.isPackage; }

template <typename T>
std::weak_ordering compareValues(const T& a, const T& b) {
    if (a < b) return std::weak_ordering::less;
    if (b < a) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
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
    static const std::vector<SortColumn> columns = {SortColumn::name, SortColumn::ext,  SortColumn::size,
                                                    SortColumn::date, SortColumn::type, SortColumn::permissions};
    return columns;
}

bool SortDescriptorSpec::sortsBefore(const FileItem& a, const FileItem& b, const KindText& kindText) const {
    if (a.isParentLink != b.isParentLink) return a.isParentLink;
    bool aFolder = isPlainFolder(a);
    bool bFolder = isPlainFolder(b);
    if (aFolder != bFolder) return aFolder;

    auto byName = [&] { return localizedStandardCompare(a.name, b.name); };
    std::weak_ordering cmp = std::weak_ordering::equivalent;
    switch (column) {
        case SortColumn::name: cmp = byName(); break;
        case SortColumn::ext:
            cmp = localizedCaseInsensitiveCompare(a.fileExtension(), b.fileExtension());
            if (cmp == 0) cmp = byName();
            break;
        case SortColumn::size:
            cmp = compareValues(a.size, b.size);
            if (cmp == 0) cmp = byName();
            break;
        case SortColumn::date:
            cmp = compareValues(a.modified.value_or(Date::min()), b.modified.value_or(Date::min()));
            if (cmp == 0) cmp = byName();
            break;
        case SortColumn::type:
            cmp = localizedCaseInsensitiveCompare(kindText ? kindText(a) : std::string(),
                                                  kindText ? kindText(b) : std::string());
            if (cmp == 0) cmp = byName();
            break;
        case SortColumn::permissions:
            cmp = compareValues(a.posixPermissions.value_or(0), b.posixPermissions.value_or(0));
            if (cmp == 0) cmp = byName();
            break;
    }
    return ascending ? cmp < 0 : cmp > 0;
}

// The same order as sortsBefore, but each entry's collation keys are made once instead of in every
// comparison: a listing of 100,000 names sorts several times faster.
void SortDescriptorSpec::sort(std::vector<FileItem>& items, const KindText& kindText) const {
    struct Key {
        int group = 2;  // 0 the parent entry, 1 plain folders, 2 files and packages
        std::string nameKey;
        std::string textKey;      // extension or kind text
        std::int64_t number = 0;  // size, date or permissions
        std::size_t index = 0;
    };
    std::vector<Key> keys(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const FileItem& item = items[i];
        Key& key = keys[i];
        key.index = i;
        key.group = item.isParentLink ? 0 : (isPlainFolder(item) ? 1 : 2);
        key.nameKey = localizedStandardSortKey(item.name);
        switch (column) {
            case SortColumn::name: break;
            case SortColumn::ext: key.textKey = localizedCaseInsensitiveSortKey(item.fileExtension()); break;
            case SortColumn::size: key.number = item.size; break;
            case SortColumn::date: key.number = item.modified.value_or(Date::min()).time_since_epoch().count(); break;
            case SortColumn::type:
                key.textKey = localizedCaseInsensitiveSortKey(kindText ? kindText(item) : std::string());
                break;
            case SortColumn::permissions: key.number = item.posixPermissions.value_or(0); break;
        }
    }
    const bool byText = column == SortColumn::ext || column == SortColumn::type;
    const bool byNumber = column == SortColumn::size || column == SortColumn::date || column == SortColumn::permissions;
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.group != b.group) return a.group < b.group;
        int cmp = 0;
        if (byText) cmp = a.textKey.compare(b.textKey);
        if (byNumber) cmp = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        if (cmp == 0) cmp = a.nameKey.compare(b.nameKey);
        if (cmp == 0) cmp = items[a.index].name.compare(items[b.index].name);
        return ascending ? cmp < 0 : cmp > 0;
    });
    std::vector<FileItem> sorted;
    sorted.reserve(items.size());
    for (const Key& key : keys) sorted.push_back(std::move(items[key.index]));
    items.swap(sorted);
}

void to_json(nlohmann::json& json, const SortDescriptorSpec& spec) {
    json = nlohmann::json{{"column", rawValue(spec.column)}, {"ascending", spec.ascending}};
}

void from_json(const nlohmann::json& json, SortDescriptorSpec& spec) {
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
        return cache.emplace(uid, result->pw_name).first->second;
    }
}

}  // namespace skerro

std::size_t std::hash<skerro::FileItem>::operator()(const skerro::FileItem& item) const noexcept {
    std::size_t seed = std::filesystem::hash_value(item.url);
    return seed ^ (static_cast<std::size_t>(item.isParentLink) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
