// The folder walk and the comparison of two trees.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <tuple>

#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/WildcardMask.h"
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

// A folder's device and inode.
struct Node {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const Node&, const Node&) = default;
};

std::optional<Node> nodeOf(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return Node{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Which names of one folder lie in the recovery store, decided once per folder rather than once per name.
// The compared roots lie outside the store and the Studio walk follows no link, so a folder of the walk is
// inside the store only when it is the store root itself (found by its node, whatever path leads there);
// otherwise only the store root can be one of its names, when this folder is the store root's parent.
class StoreFilter {
public:
    // The store's nodes, read once per comparison.
    struct Nodes {
        std::optional<Node> root;
        std::optional<Node> parent;
        std::string rootName;
    };
    static Nodes storeNodes() {
        const fs::path& root = SafeCopyStore::shared().root();
        return {nodeOf(root), nodeOf(root.parent_path()), root.filename().string()};
    }

    StoreFilter(const std::optional<Node>& folder, const Nodes& store) {
        everything_ = folder && store.root == folder;
        if (!everything_ && folder && store.parent == folder) rootName_ = &store.rootName;
    }
    bool excludes(const std::string& name) const { return everything_ || (rootName_ && *rootName_ == name); }

private:
    bool everything_ = false;
    const std::string* rootName_ = nullptr;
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

// One entry of a folder as one lstat through the folder's descriptor saw it. The comparison decides on
// these facts and records the same facts as the entry's identity, so what a run later checks is exactly
// what the decision was made on.
struct LevelItem {
    std::string name;
    std::string orderKey;      // localizedStandardSortKey of the name; the name's bytes break ties
    std::string ambiguityKey;  // in a Studio comparison: equal for names a case-folding file system mixes up
    SafeFileIdentity identity;
    bool isDirectory = false;  // a link to an existing folder counts, as listings have it
    bool isSymlink = false;
    bool isPackage = false;

    std::int64_t size() const { return isDirectory ? -1 : identity.size; }
    Date modified() const {
        return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(identity.modifiedSeconds) +
                                                               std::chrono::nanoseconds(identity.modifiedNanos)));
    }
};

bool displayOrderBefore(const LevelItem& a, const LevelItem& b) {
    return std::tie(a.orderKey, a.name) < std::tie(b.orderKey, b.name);
}

// One folder's items in the desktop's name order.
struct Level {
    std::vector<LevelItem> items;
    bool holdsNothing = true;  // not even a hidden entry
    std::optional<Node> node;  // the opened folder's own node (Studio only)
};

[[noreturn]] void throwFolderError(int code, const fs::path& folder) {
    auto error = std::make_exception_ptr(std::system_error(code, std::generic_category(), folder.string()));
    std::rethrow_exception(DuvaneError::fromErrno(folder, error));
}

// Reads one entry's facts relative to the held folder; false when it vanished meanwhile. Any other
// failure (a folder that may be listed but not searched above all) fails the compare: leaving the
// entry out would show it as present on the other side only, and plan a copy or a deletion for it.
bool readItem(int folder, const fs::path& folderPath, LevelItem& item) {
    struct stat status {};
    if (::fstatat(folder, item.name.c_str(), &status, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
        if (errno == ENOENT) return false;
        throwFolderError(errno, folderPath / item.name);
    }
    item.identity = SafeFileIdentity::fromStatus(status);
    item.isSymlink = S_ISLNK(status.st_mode);
    item.isDirectory = S_ISDIR(status.st_mode);
    if (item.isSymlink) {
        struct stat target {};
        // A dangling link keeps the link's own answer, which is "not a folder".
        if (::fstatat(folder, item.name.c_str(), &target, 0) == 0) item.isDirectory = S_ISDIR(target.st_mode);
    }
    item.isPackage = item.isDirectory && !item.isSymlink && isSyncPackageName(item.name);
    return true;
}

// Reads the facts of `items` (names filled in), dropping the entries that vanished. Each is a system call
// and dominates big folders, so several threads share the work there.
void readItems(int folder, const fs::path& folderPath, std::vector<LevelItem>& items) {
    std::vector<char> found(items.size(), 0);
    auto read = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) found[i] = readItem(folder, folderPath, items[i]);
    };
    constexpr std::size_t entriesPerHelper = 4096;
    const std::size_t helpers = std::min<std::size_t>(
        {items.size() / entriesPerHelper, std::max(1u, std::thread::hardware_concurrency()) - 1, 3});
    if (helpers == 0) {
        read(0, items.size());
    } else {
        const std::size_t share = (items.size() + helpers) / (helpers + 1);
        std::vector<std::thread> threads;
        std::vector<std::exception_ptr> failures(helpers + 1);
        for (std::size_t h = 0; h < helpers; ++h) {
            const std::size_t begin = std::min(items.size(), (h + 1) * share);
            const std::size_t end = std::min(items.size(), begin + share);
            threads.emplace_back([&read, &failures, h, begin, end] {
                try {
                    read(begin, end);
                } catch (...) {
                    failures[h + 1] = std::current_exception();
                }
            });
        }
        try {
            read(0, std::min(share, items.size()));
        } catch (...) {
            failures[0] = std::current_exception();
        }
        for (std::thread& thread : threads) thread.join();
        for (const std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!found[i]) continue;
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.resize(kept);
}

// One folder's items in the desktop's name order; a missing folder lists as empty. The Studio refuses a
// folder that is a link or no folder at all, and names that a case-folding file system would mix up.
Level listLevel(const fs::path& folder, bool present, const SyncOptions& options) {
    Level level;
    if (!present) return level;
    const bool studio = options.studioMode.has_value();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (studio ? O_NOFOLLOW : 0));
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT) return level;
        if (studio && (code == ELOOP || code == ENOTDIR)) throw unsafePath();
        struct stat status {};
        if (!studio && ::lstat(folder.c_str(), &status) != 0) return level;
        throwFolderError(code, folder);
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int code = errno;
        ::close(fd);
        throwFolderError(code, folder);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    if (studio) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) throwFolderError(errno, folder);
        level.node = Node{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    }

    std::vector<LevelItem>& items = level.items;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) throwFolderError(errno, folder);
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        level.holdsNothing = false;
        if (!options.includeHidden && name[0] == '.') continue;
        items.emplace_back().name = name;
    }
    readItems(fd, folder, items);
    for (LevelItem& item : items) {
        item.orderKey = localizedStandardSortKey(item.name);
        if (studio) item.ambiguityKey = ambiguityKey(item.name);
    }
    std::sort(items.begin(), items.end(), displayOrderBefore);
    if (studio) {
        std::vector<const std::string*> keys;
        keys.reserve(items.size());
        for (const LevelItem& item : items) keys.push_back(&item.ambiguityKey);
        if (anyTwoEqual(keys)) throw ambiguousNames();
    }
    return level;
}

// What stays the same for the whole walk.
struct Walk {
    const SyncOptions& options;
    const WildcardMask& mask;
    std::vector<WildcardMask> exclusions;
    OperationControl* control;
    bool studio;
    StoreFilter::Nodes store;
};

// The facts fileState decides on; the path only where a plain comparison reads contents.
FileItem factsOf(const LevelItem& item, const fs::path& folder, const Walk& walk) {
    FileItem facts;
    facts.size = item.size();
    facts.modified = item.modified();
    if (!walk.studio && walk.options.compareContent) facts.url = folder / item.name;
    return facts;
}

void setSides(SyncEntry& entry, const LevelItem* left, const LevelItem* right, bool studio) {
    if (left) {
        entry.leftSize = left->size();
        entry.leftDate = left->modified();
        if (studio) entry.leftIdentity = left->identity;
    }
    if (right) {
        entry.rightSize = right->size();
        entry.rightDate = right->modified();
        if (studio) entry.rightIdentity = right->identity;
    }
}

State oneSided(const LevelItem* left) { return left ? State::onlyLeft : State::onlyRight; }

SyncEntry packageEntry(const std::string& relativePath, const fs::path& leftFolder, const LevelItem* left,
                       const fs::path& rightFolder, const LevelItem* right, const Walk& walk) {
    const SyncOptions& options = walk.options;
    SyncEntry entry;
    entry.relativePath = relativePath;
    entry.isPackage = true;
    setSides(entry, left, right, walk.studio);
    if (left) {
        const PackageDigest digest = packageDigest(leftFolder / left->name, walk.control);
        entry.leftSize = digest.bytes;
        entry.leftDigest = digest.digest;
    }
    if (right) {
        const PackageDigest digest = packageDigest(rightFolder / right->name, walk.control);
        entry.rightSize = digest.bytes;
        entry.rightDigest = digest.digest;
    }
    if (!left || !right) {
        entry.state = oneSided(left);
    } else if (entry.leftDigest == entry.rightDigest) {
        entry.state = State::equal;
    } else if (options.ignoreDate) {
        entry.state = State::conflict;
    } else {
        const double dt = secondsSince1970(left->modified()) - secondsSince1970(right->modified());
        if (std::abs(dt) > options.dateTolerance) {
            entry.state = dt > 0 ? State::leftNewer : State::rightNewer;
        } else {
            entry.state = State::conflict;
        }
    }
    entry.action = SyncEntry::Action::none;
    return entry;
}

// Walks one level of both trees and everything below it, appending entries to `into`. A side that is
// not there is not looked for. Returns whether the listed folders held nothing at all.
bool scanLevelAt(const fs::path& left, bool leftPresent, const fs::path& right, bool rightPresent,
                 const std::string& relativePath, const Walk& walk, std::vector<SyncEntry>& into, int depth) {
    if (depth > deepestLevel) throw DuvaneError::general(localized("Folder nesting is too deep."));
    const SyncOptions& options = walk.options;
    OperationControl* control = walk.control;
    checkpoint(control);
    const bool studio = walk.studio;
    const Level leftLevel = listLevel(left, leftPresent, options);
    const Level rightLevel = listLevel(right, rightPresent, options);
    const std::vector<LevelItem>& leftItems = leftLevel.items;
    const std::vector<LevelItem>& rightItems = rightLevel.items;
    std::optional<StoreFilter> leftStore, rightStore;
    if (studio) {
        leftStore.emplace(leftLevel.node, walk.store);
        rightStore.emplace(rightLevel.node, walk.store);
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
        } else if (leftItems[l].name == rightItems[r].name) {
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
        const LevelItem* leftItem = pair.left;
        const LevelItem* rightItem = pair.right;
        const std::string& name = (leftItem ? leftItem : rightItem)->name;
        std::string path = relativePath.empty() ? name : relativePath + "/" + name;
        if (studio && (leftStore->excludes(name) || rightStore->excludes(name))) continue;
        const bool excluded = std::any_of(
            walk.exclusions.begin(), walk.exclusions.end(),
            [&](const WildcardMask& exclusion) { return exclusion.matches(name) || exclusion.matches(path); });
        if (excluded) continue;
        const bool leftPackage = leftItem && leftItem->isPackage;
        const bool rightPackage = rightItem && rightItem->isPackage;
        const bool anyLink = (leftItem && leftItem->isSymlink) || (rightItem && rightItem->isSymlink);

        if (studio) {
            std::optional<std::string> blockReason;
            if (anyLink) {
                blockReason = localized("Symbolic link");
            } else if (leftItem && rightItem &&
                       (leftItem->isDirectory != rightItem->isDirectory || leftPackage != rightPackage)) {
                blockReason = localized("File type conflict");
            }
            if (blockReason) {
                SyncEntry& blocked = into.emplace_back();
                blocked.relativePath = std::move(path);
                blocked.state = State::conflict;
                blocked.blocked = true;
                setSides(blocked, leftItem, rightItem, studio);
                blocked.blockReason = std::move(blockReason);
                continue;
            }
            if (leftPackage || rightPackage) {
                if (walk.mask.matches(name)) {
                    into.push_back(packageEntry(path, left, leftItem, right, rightItem, walk));
                }
                continue;
            }
        }

        const bool leftFolder = leftItem && leftItem->isDirectory;
        const bool rightFolder = rightItem && rightItem->isDirectory;
        if (!(leftFolder || rightFolder) || anyLink) {
            if (!walk.mask.matches(name)) continue;
            SyncEntry& entry = into.emplace_back();
            entry.relativePath = std::move(path);
            setSides(entry, leftItem, rightItem, studio);
            if (!leftItem || !rightItem) {
                entry.state = oneSided(leftItem);
            } else if (leftItem->isDirectory != rightItem->isDirectory) {
                entry.state = State::conflict;
            } else {
                entry.state =
                    fileState(factsOf(*leftItem, left, walk), factsOf(*rightItem, right, walk), options, control);
            }
            entry.action = baseAction(entry.state, options);
            continue;
        }

        const bool folderAgainstFile =
            (leftFolder && rightItem && !rightFolder) || (rightFolder && leftItem && !leftFolder);
        if (!options.recursive || folderAgainstFile) {
            if (leftFolder && rightFolder) continue;
            SyncEntry& entry = into.emplace_back();
            entry.relativePath = std::move(path);
            entry.isDirectory = true;
            setSides(entry, leftItem, rightItem, studio);
            entry.state = folderAgainstFile ? State::conflict : oneSided(leftItem);
            entry.action = options.recursive ? baseAction(State::conflict, options) : SyncEntry::Action::none;
            entry.blocked = studio && !options.recursive;
            continue;
        }

        const std::size_t before = into.size();
        const bool holdsNothing =
            scanLevelAt(left / name, leftFolder, right / name, rightFolder, path, walk, into, depth + 1);
        if (into.size() == before && leftFolder != rightFolder && holdsNothing) {
            SyncEntry& entry = into.emplace_back();
            entry.relativePath = std::move(path);
            entry.isDirectory = true;
            setSides(entry, leftItem, rightItem, studio);
            entry.state = oneSided(leftItem);
            entry.action = baseAction(entry.state, options);
        }
    }
    return leftLevel.holdsNothing && rightLevel.holdsNothing;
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

// The Studio's rules on every walked entry: kinds, digests and the two-way rules. The identities are the
// listing's own facts; whatever reads contents afterwards proves that they still hold.
void settle(SyncEntry& entry, const fs::path& leftRoot, const fs::path& rightRoot, const SyncOptions& options,
            OperationControl* control) {
    checkpoint(control);
    if (entry.blocked) return;
    const bool readsContents = entry.isPackage || options.compareContent;
    const fs::path leftPath = readsContents ? leftRoot / entry.relativePath : fs::path();
    const fs::path rightPath = readsContents ? rightRoot / entry.relativePath : fs::path();
    auto identitiesUnchanged = [&] {
        return SafeFileIdentity::capture(leftPath) == entry.leftIdentity &&
               SafeFileIdentity::capture(rightPath) == entry.rightIdentity;
    };

    if (entry.isPackage) {
        auto recheck = [&](const std::optional<SafeFileIdentity>& identity, const fs::path& path,
                           const OptionalText& stored) {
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

std::function<void()>& afterWalkHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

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
    const Walk walk{options, mask,   exclusionMasks(options),
                    control, studio, studio ? StoreFilter::storeNodes() : StoreFilter::Nodes{}};
    std::vector<SyncEntry> entries;
    scanLevelAt(left, true, right, true, "", walk, entries, 0);
    if (afterWalkHook()) afterWalkHook()();
    if (!studio) return entries;
    for (SyncEntry& entry : entries) settle(entry, left, right, options, control);
    if (SafeFileIdentity::capture(left) != leftRoot || SafeFileIdentity::capture(right) != rightRoot) {
        throw foldersChanged();
    }
    return entries;
}

void setAfterWalkHookForTesting(std::function<void()> hook) { afterWalkHook() = std::move(hook); }

}  // namespace skerro::SyncEngine
