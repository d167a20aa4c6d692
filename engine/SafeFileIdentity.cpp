/*
 * Builds identities from lstat and statfs results, compares them loosely and converts them to and
 * from JSON. The stat fields are filled in one place, the plain fromStatus; the volume is added
 * separately because a stat result does not carry it, and 0 stands for unknown throughout. Reading
 * JSON checks each number's range first, so a damaged record throws instead of yielding an
 * identity that might match the wrong item.
 */
#include "engine/SafeFileIdentity.h"

#include <sys/vfs.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "engine/FileSystemSupport.h"
#include "engine/ItemPaths.h"

namespace skerro {

namespace {

// The id is copied as raw bytes because its type has no portable public members. The first half
// becomes the upper 32 bits: halves 1 and 2 give 4294967298. The order must stay as it is, since
// the number is stored in JSON and compared later.
std::uint64_t volumeFrom(const struct statfs& facts) {
    std::uint32_t halves[2] = {};
    static_assert(sizeof(facts.f_fsid) == sizeof(halves));
    std::memcpy(halves, &facts.f_fsid, sizeof halves);
    return (static_cast<std::uint64_t>(halves[0]) << 32) | halves[1];
}

}  // namespace

std::optional<SafeFileIdentity> SafeFileIdentity::capture(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        // Only ENOENT means absent. A path that runs through a regular file fails with ENOTDIR and
        // throws.
        if (errno == ENOENT) return std::nullopt;
        throw posixError(path);
    }
    SafeFileIdentity identity = fromStatus(status);
    // A link is on the file system of its folder (statfs would follow it).
    struct statfs facts {};
    const std::filesystem::path on = S_ISLNK(status.st_mode) ? parentFolder(path) : path;
    struct stat onStatus {};
    // statfs and lstat are separate calls, so the device is compared to make sure the volume
    // belongs to the file system of the item. If either call fails or the devices differ, the
    // volume stays 0 and comparisons use the device number. An empty path stands for the current
    // folder.
    if (::statfs(on.empty() ? "." : on.c_str(), &facts) == 0 &&
        ::lstat(on.empty() ? "." : on.c_str(), &onStatus) == 0 && onStatus.st_dev == status.st_dev)
        identity.volume = volumeFrom(facts);
    return identity;
}

SafeFileIdentity SafeFileIdentity::fromStatus(const struct stat& status, std::uint64_t volume) {
    SafeFileIdentity identity = fromStatus(status);
    identity.volume = volume;
    return identity;
}

std::uint64_t SafeFileIdentity::volumeOf(int fd) {
    struct statfs facts {};
    if (::fstatfs(fd, &facts) != 0) return 0;
    return volumeFrom(facts);
}

SafeFileIdentity SafeFileIdentity::fromStatus(const struct stat& status) {
    SafeFileIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::int64_t>(status.st_size);
    identity.mode = static_cast<std::uint32_t>(status.st_mode);
    identity.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity.modifiedNanos = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    identity.changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
    identity.changedNanos = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
    return identity;
}

// An empty `other` never matches, so the result of capture can be passed in directly.
bool SafeFileIdentity::sameItem(const std::optional<SafeFileIdentity>& other) const {
    if (!other) return false;
    return sameVolume(*other) && inode == other->inode && size == other->size &&
           modifiedSeconds == other->modifiedSeconds && modifiedNanos == other->modifiedNanos &&
           fileType() == other->fileType();
}

namespace {

template <typename Integer>
Integer requiredInteger(const nlohmann::json& json, const char* key) {
    // A missing key throws here, from at().
    const nlohmann::json& value = json.at(key);
    bool fits = false;
    // This test must come first: the library's is_number_integer is also true for unsigned values,
    // and reading a large one as signed would turn it negative.
    if (value.is_number_unsigned()) {
        fits = value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Integer>::max());
    } else if (value.is_number_integer()) {
        std::int64_t number = value.get<std::int64_t>();
        // -1 passes for a signed field such as size and is refused for device. The one signed type
        // used here is 64 bits wide, so whatever was read above fits it.
        fits = std::is_signed_v<Integer>
                   ? true
                   : number >= 0 && static_cast<std::uint64_t>(number) <=
                                        static_cast<std::uint64_t>(std::numeric_limits<Integer>::max());
    }
    // Fractions, strings and null also end here. Without the check get() would convert silently: a
    // mode of 4294967296 would become 0.
    if (!fits)
        throw nlohmann::json::type_error::create(
            302, std::string("identity field out of range or not an integer: ") + key, &value);
    return value.get<Integer>();
}

}  // namespace

void to_json(nlohmann::json& json, const SafeFileIdentity& identity) {
    json = nlohmann::json{
        {"device", identity.device},
        {"inode", identity.inode},
        {"size", identity.size},
        {"mode", identity.mode},
        {"modifiedSeconds", identity.modifiedSeconds},
        {"modifiedNanos", identity.modifiedNanos},
        {"changedSeconds", identity.changedSeconds},
        {"changedNanos", identity.changedNanos},
    };
    // Left out when unknown; from_json turns the missing key back into 0, so the value survives
    // the round trip.
    if (identity.volume != 0) json["volume"] = identity.volume;
}

void from_json(const nlohmann::json& json, SafeFileIdentity& identity) {
    if (!json.is_object()) throw nlohmann::json::type_error::create(302, "identity is not an object", &json);
    identity.device = requiredInteger<std::uint64_t>(json, "device");
    identity.inode = requiredInteger<std::uint64_t>(json, "inode");
    identity.size = requiredInteger<std::int64_t>(json, "size");
    identity.mode = requiredInteger<std::uint32_t>(json, "mode");
    identity.modifiedSeconds = requiredInteger<std::int64_t>(json, "modifiedSeconds");
    identity.modifiedNanos = requiredInteger<std::int64_t>(json, "modifiedNanos");
    identity.changedSeconds = requiredInteger<std::int64_t>(json, "changedSeconds");
    identity.changedNanos = requiredInteger<std::int64_t>(json, "changedNanos");
    // Only a missing key means unknown. A volume that is present but null or negative throws.
    identity.volume = json.contains("volume") ? requiredInteger<std::uint64_t>(json, "volume") : 0;
}

}  // namespace skerro
