// The folder walk and the comparison of two trees.
#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "core/LocalListing.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/PackageDigest.h"
#include "engine/SafeCopyStore.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRefusal.h"

namespace skerro::SyncEngine {

namespace fs = std::filesystem;
using State = SyncEntry::State;

namespace {

// The house bound for every walk: deeper trees are refused before they exhaust the stack.
constexpr int deepestLevel = 512;

DuvaneError unsafePath() { return syncRefusal(SyncRefusal::unsafePath); }
DuvaneError ambiguousNames() { return syncRefusal(SyncRefusal::ambiguousNames); }
DuvaneError foldersChanged() { return syncRefusal(SyncRefusal::foldersChanged); }
DuvaneError sourceChanged() { return DuvaneError::sourceChanged(); }

void checkpoint(OperationControl* control) {
    if (control) control->checkpoint();
}

// Names that a case-insensitive, normalising file system would take for one another. Bytes that are not
// UTF-8 stay as they are, so two such names never collide by turning into the same replacement text.
std::string ambiguityKey(const std::string& name) {
    // ASCII is its own normal form and lowercases A-Z only: most names skip the tables.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string key = name;
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return key;
    }
    return lowercasedKeepingInvalidBytes(nfcNormalized(name));
}

bool anyTwoEqual(std::vector<const std::string*> texts) {
    std::sort(texts.begin(), texts.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    return std::adjacent_find(texts.begin(), texts.end(),
                              [](const std::string* a, const std::string* b) { return *a == *b; }) != texts.end();
}

bool insideStore(const fs::path& path) { return isSameOrDescendant(path, SafeCopyStore::shared().root()); }

// Which names of one folder lie in the recovery store, decided once per folder rather than once per name:
// a folder inside the store holds nothing but store items; otherwise only the store root itself can be
// one of its names, when this folder is the store root's parent.
class StoreFilter {
public:
    explicit StoreFilter(const fs::path& folder) {
        const fs::path& root = SafeCopyStore::shared().root();
        everything_ = insideStore(folder);
        struct stat folderStatus {
        }, parentStatus{};
        if (!everything_ && ::stat(folder.c_str(), &folderStatus) == 0 &&
            ::stat(root.parent_path().c_str(), &parentStatus) == 0 && folderStatus.st_dev == parentStatus.st_dev &&
            folderStatus.st_ino == parentStatus.st_ino) {
            rootName_ = root.filename().string();
        }
    }
    bool excludes(const std::string& name) const { return everything_ || (rootName_ && *rootName_ == name); }

private:
    bool everything_ = false;
    std::optional<std::string> rootName_;
};

std::vector<WildcardMask> exclusionMasks(const SyncOptions& options) {
    std::vector<WildcardMask> masks;
    if (!options.exclusions) return masks;
    const std::string& text = *options.exclusions;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        std::string piece = text.substr(start, end - start);
        const auto first = piece.find_first_not_of(" \t\r\n");
        if (first != std::string::npos) {
            const auto last = piece.find_last_not_of(" \t\r\n");
            masks.emplace_back(piece.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return masks;
}

void setSides(SyncEntry& entry, const FileItem* left, const FileItem* right) {
    if (left) {
        entry.leftSize = left->size;
        entry.leftDate = left->modified;
    }
    if (right) {
        entry.rightSize = right->size;
        entry.rightDate = right->modified;
    }
}

State oneSided(const FileItem* left) { return left ? State::onlyLeft : State::onlyRight; }

bool isPackage(const FileItem* item) { return item && isSyncPackage(*item); }

SyncEntry packageEntry(const std::string& relativePath, const FileItem* left, const FileItem* right,
                       const SyncOptions& options, OperationControl* control) {
    SyncEntry entry;
    entry.relativePath = relativePath;
    entry.isPackage = true;
    if (left) {
        const PackageDigest digest = packageDigest(left->url, control);
        entry.leftSize = digest.bytes;
        entry.leftDate = left->modified;
        entry.leftDigest = digest.digest;
    }
    if (right) {
        const PackageDigest digest = packageDigest(right->url, control);
        entry.rightSize = digest.bytes;
        entry.rightDate = right->modified;
        entry.rightDigest = digest.digest;
    }
    if (!left || !right) {
        entry.state = oneSided(left);
    } else if (entry.leftDigest == entry.rightDigest) {
        entry.state = State::equal;
    } else if (options.ignoreDate || !left->modified || !right->modified) {
        entry.state = State::conflict;
    } else {
        const double dt = secondsSince1970(*left->modified) - secondsSince1970(*right->modified);
        if (std::abs(dt) > options.dateTolerance) {
            entry.state = dt > 0 ? State::leftNewer : State::rightNewer;
        } else {
            entry.state = State::conflict;
        }
    }
    entry.action = SyncEntry::Action::none;
    return entry;
}

void scanLevelAt(const fs::path& left, const fs::path& right, const std::string& relativePath,
                 const SyncOptions& options, const WildcardMask& mask, const std::vector<WildcardMask>& exclusions,
                 OperationControl* control, std::vector<SyncEntry>& into, int depth) {
    if (depth > deepestLevel) throw DuvaneError::general(localized("Folder nesting is too deep."));
    checkpoint(control);
    const bool studio = options.studioMode.has_value();
    const auto leftItems = listLevel(left, options);
    const auto rightItems = listLevel(right, options);
    std::optional<StoreFilter> leftStore, rightStore;
    if (studio) {
        leftStore.emplace(left);
        rightStore.emplace(right);
    }

    // Both listings are in the desktop's order: merged, they give every name once, in that order.
    struct Pair {
        const LevelItem* left = nullptr;
        const LevelItem* right = nullptr;
    };
    std::vector<Pair> pairs;
    pairs.reserve(std::max(leftItems.size(), rightItems.size()));
    for (std::size_t l = 0, r = 0; l < leftItems.size() || r < rightItems.size();) {
        if (r == rightItems.size()) {
            pairs.push_back({&leftItems[l++], nullptr});
        } else if (l == leftItems.size()) {
            pairs.push_back({nullptr, &rightItems[r++]});
        } else if (leftItems[l].item.name == rightItems[r].item.name) {
            pairs.push_back({&leftItems[l++], &rightItems[r++]});
        } else if (displayOrderBefore(leftItems[l], rightItems[r])) {
            pairs.push_back({&leftItems[l++], nullptr});
        } else {
            pairs.push_back({nullptr, &rightItems[r++]});
        }
    }
    if (studio) {
        // Each side's names are told apart already; a name on one side only must not be taken for
        // another on the other side only.
        std::vector<const std::string*> keys;
        keys.reserve(pairs.size());
        for (const Pair& pair : pairs) keys.push_back(&(pair.left ? pair.left : pair.right)->ambiguityKey);
        if (anyTwoEqual(keys)) throw ambiguousNames();
    }

    for (const Pair& pair : pairs) {
        checkpoint(control);
        const FileItem* leftItem = pair.left ? &pair.left->item : nullptr;
        const FileItem* rightItem = pair.right ? &pair.right->item : nullptr;
        const std::string& name = (leftItem ? leftItem : rightItem)->name;
        const std::string path = relativePath.empty() ? name : relativePath + "/" + name;
        if (studio && (leftStore->excludes(name) || rightStore->excludes(name))) continue;
        const bool excluded = std::any_of(exclusions.begin(), exclusions.end(), [&](const WildcardMask& exclusion) {
            return exclusion.matches(name) || exclusion.matches(path);
        });
        if (excluded) continue;
        const bool leftPackage = isPackage(leftItem);
        const bool rightPackage = isPackage(rightItem);

        if (studio) {
            SyncEntry blocked;
            blocked.relativePath = path;
            blocked.state = State::conflict;
            blocked.blocked = true;
            setSides(blocked, leftItem, rightItem);
            if ((leftItem && leftItem->isSymlink) || (rightItem && rightItem->isSymlink)) {
                blocked.blockReason = localized("Symbolic link");
                into.push_back(std::move(blocked));
                continue;
            }
            if (leftItem && rightItem &&
                (leftItem->isDirectory != rightItem->isDirectory || leftPackage != rightPackage)) {
                blocked.blockReason = localized("File type conflict");
                into.push_back(std::move(blocked));
                continue;
            }
            if (leftPackage || rightPackage) {
                if (mask.matches(name)) into.push_back(packageEntry(path, leftItem, rightItem, options, control));
                continue;
            }
        }

        const bool leftFolder = leftItem && leftItem->isDirectory;
        const bool rightFolder = rightItem && rightItem->isDirectory;
        const bool anyLink = (leftItem && leftItem->isSymlink) || (rightItem && rightItem->isSymlink);
        if (!(leftFolder || rightFolder) || anyLink) {
            if (!mask.matches(name)) continue;
            SyncEntry entry;
            entry.relativePath = path;
            setSides(entry, leftItem, rightItem);
            if (!leftItem || !rightItem) {
                entry.state = oneSided(leftItem);
            } else if (leftItem->isDirectory != rightItem->isDirectory) {
                entry.state = State::conflict;
            } else {
                entry.state = fileState(*leftItem, *rightItem, options, control);
            }
            entry.action = baseAction(entry.state, options);
            into.push_back(std::move(entry));
            continue;
        }

        const bool folderAgainstFile =
            (leftFolder && rightItem && !rightFolder) || (rightFolder && leftItem && !leftFolder);
        if (!options.recursive || folderAgainstFile) {
            if (leftFolder && rightFolder) continue;
            SyncEntry entry;
            entry.relativePath = path;
            entry.isDirectory = true;
            setSides(entry, leftItem, rightItem);
            entry.state = folderAgainstFile ? State::conflict : oneSided(leftItem);
            entry.action = options.recursive ? baseAction(State::conflict, options) : SyncEntry::Action::none;
            entry.blocked = studio && !options.recursive;
            into.push_back(std::move(entry));
            continue;
        }

        const fs::path leftChild = leftItem ? leftItem->url : left / name;
        const fs::path rightChild = rightItem ? rightItem->url : right / name;
        const std::size_t before = into.size();
        scanLevelAt(leftChild, rightChild, path, options, mask, exclusions, control, into, depth + 1);
        if (into.size() == before && leftFolder != rightFolder) {
            if (listLocalDirectory(leftFolder ? leftChild : rightChild, true).empty()) {
                SyncEntry entry;
                entry.relativePath = path;
                entry.isDirectory = true;
                setSides(entry, leftItem, rightItem);
                entry.state = oneSided(leftItem);
                entry.action = baseAction(entry.state, options);
                into.push_back(std::move(entry));
            }
        }
    }
}

// Digests on both sides decide: equal ones make the entry equal whatever the times said, different ones
// turn an equal entry into a conflict.
void settleByDigests(SyncEntry& entry) {
    if (!entry.leftDigest || !entry.rightDigest) return;
    if (*entry.leftDigest == *entry.rightDigest) {
        entry.state = State::equal;
    } else if (entry.state == State::equal) {
        entry.state = State::conflict;
    }
}

// The Studio's second look at every entry: identities, kinds, sizes, digests and the two-way rules.
void verify(SyncEntry& entry, const fs::path& leftRoot, const fs::path& rightRoot, const SyncOptions& options,
            OperationControl* control) {
    checkpoint(control);
    const fs::path leftPath = leftRoot / entry.relativePath;
    const fs::path rightPath = rightRoot / entry.relativePath;
    entry.leftIdentity = SafeFileIdentity::capture(leftPath);
    entry.rightIdentity = SafeFileIdentity::capture(rightPath);
    if (entry.leftSize.has_value() != entry.leftIdentity.has_value() ||
        entry.rightSize.has_value() != entry.rightIdentity.has_value()) {
        throw foldersChanged();
    }
    if (entry.blocked) return;
    auto identitiesUnchanged = [&] {
        return SafeFileIdentity::capture(leftPath) == entry.leftIdentity &&
               SafeFileIdentity::capture(rightPath) == entry.rightIdentity;
    };

    if (entry.isPackage) {
        auto recheck = [&](const std::optional<SafeFileIdentity>& identity, const fs::path& path,
                           const std::optional<std::string>& stored) {
            if (!identity) return;
            if (!identity->isDirectory()) throw sourceChanged();
            if (!stored || packageDigest(path, control).digest != *stored) throw sourceChanged();
        };
        recheck(entry.leftIdentity, leftPath, entry.leftDigest);
        recheck(entry.rightIdentity, rightPath, entry.rightDigest);
        if (!identitiesUnchanged()) throw sourceChanged();
        settleByDigests(entry);
    } else if (!entry.isDirectory) {
        const bool leftRegular = !entry.leftIdentity || entry.leftIdentity->isRegularFile();
        const bool rightRegular = !entry.rightIdentity || entry.rightIdentity->isRegularFile();
        if (!leftRegular || !rightRegular) {
            entry.blocked = true;
            entry.state = State::conflict;
            entry.action = SyncEntry::Action::none;
            entry.blockReason.reset();
            return;
        }
        if ((entry.leftIdentity && entry.leftIdentity->size != *entry.leftSize) ||
            (entry.rightIdentity && entry.rightIdentity->size != *entry.rightSize)) {
            throw sourceChanged();
        }
    }

    if (options.compareContent) {
        if (entry.leftIdentity && entry.leftIdentity->isRegularFile()) {
            entry.leftDigest = Checksum::sha256OfFile(leftPath, control);
        }
        if (entry.rightIdentity && entry.rightIdentity->isRegularFile()) {
            entry.rightDigest = Checksum::sha256OfFile(rightPath, control);
        }
        if (!identitiesUnchanged()) throw sourceChanged();
        settleByDigests(entry);
    }

    if (options.direction == SyncOptions::Direction::both && entry.leftIdentity && entry.rightIdentity &&
        entry.state != State::equal) {
        entry.state = State::conflict;
        if (options.baseline && !options.baseline->empty() && entry.leftDigest && entry.rightDigest) {
            if (const auto known = options.baseline->find(entry.relativePath); known != options.baseline->end()) {
                const bool leftAsBefore = *entry.leftDigest == known->second;
                const bool rightAsBefore = *entry.rightDigest == known->second;
                if (leftAsBefore && !rightAsBefore) entry.state = State::rightChanged;
                if (rightAsBefore && !leftAsBefore) entry.state = State::leftChanged;
            }
        }
    }
    entry.action = defaultAction(entry, options);
}

SafeFileIdentity studioRootIdentity(const fs::path& root) {
    const auto identity = SafeFileIdentity::capture(root);
    if (!identity || !identity->isDirectory() || insideStore(root)) throw unsafePath();
    return *identity;
}

}  // namespace

bool displayOrderBefore(const LevelItem& a, const LevelItem& b) {
    return std::tie(a.orderKey, a.item.name) < std::tie(b.orderKey, b.item.name);
}

std::vector<LevelItem> listLevel(const fs::path& folder, const SyncOptions& options) {
    std::vector<LevelItem> items;
    struct stat status {};
    if (options.studioMode) {
        if (!SafeFileIdentity::capture(folder)) return items;
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) throw unsafePath();
    } else if (::lstat(folder.c_str(), &status) != 0) {
        return items;
    }
    std::vector<FileItem> listed = listLocalDirectory(folder, true);
    items.reserve(listed.size());
    for (FileItem& item : listed) {
        if (!options.includeHidden && (item.isHidden || item.name.starts_with("."))) continue;
        LevelItem level;
        level.orderKey = localizedStandardSortKey(item.name);
        if (options.studioMode) level.ambiguityKey = ambiguityKey(item.name);
        level.item = std::move(item);
        items.push_back(std::move(level));
    }
    std::sort(items.begin(), items.end(), displayOrderBefore);
    if (options.studioMode) {
        std::vector<const std::string*> keys;
        keys.reserve(items.size());
        for (const LevelItem& level : items) keys.push_back(&level.ambiguityKey);
        if (anyTwoEqual(keys)) throw ambiguousNames();
    }
    return items;
}

void scanLevel(const fs::path& left, const fs::path& right, const std::string& relativePath, const SyncOptions& options,
               const WildcardMask& mask, OperationControl* control, std::vector<SyncEntry>& into) {
    const int depth =
        relativePath.empty() ? 0 : static_cast<int>(std::count(relativePath.begin(), relativePath.end(), '/')) + 1;
    scanLevelAt(left, right, relativePath, options, mask, exclusionMasks(options), control, into, depth);
}

std::vector<SyncEntry> compareFolders(const fs::path& left, const fs::path& right, const SyncOptions& options,
                                      OperationControl* control) {
    std::error_code ignored;
    if (!fs::is_directory(left, ignored) || !fs::is_directory(right, ignored)) {
        throw syncRefusal(SyncRefusal::notLocalFolders);
    }
    if (isSameOrDescendant(left, right) || isSameOrDescendant(right, left)) {
        throw syncRefusal(SyncRefusal::overlappingFolders);
    }
    const bool studio = options.studioMode.has_value();
    std::optional<SafeFileIdentity> leftRoot, rightRoot;
    if (studio) {
        leftRoot = studioRootIdentity(left);
        rightRoot = studioRootIdentity(right);
    }
    const WildcardMask mask(options.mask);
    std::vector<SyncEntry> entries;
    scanLevel(left, right, "", options, mask, control, entries);
    if (!studio) return entries;
    for (SyncEntry& entry : entries) verify(entry, left, right, options, control);
    if (SafeFileIdentity::capture(left) != leftRoot || SafeFileIdentity::capture(right) != rightRoot) {
        throw foldersChanged();
    }
    return entries;
}

}  // namespace skerro::SyncEngine
