// The index of unfinished records: the cache every protected step asks before it acts, and the index
// file beside the journal, so that starting an operation in a fresh process reads the unfinished
// records only, however many finished ones history keeps.
//
// The file is an aid, never the truth. It is removed, durably, before anything in the Journal folder
// changes; it is written back only by the holder of the protected-operation lock as it lets go, from
// a cache that matches the Journal folder at that moment, together with that folder's device, inode
// and modification time; and it counts only while the folder still shows exactly those. A crash
// between removal and saving leaves no file, and the next start reads the whole journal once. The
// records the file names are read anew each time, so one that finished or vanished drops out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "core/Checksum.h"
#include "engine/FileSystemSupport.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "platform/BoundedRead.h"
#include "platform/DurableWrite.h"
#include "platform/Log.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// 2: each id with the group file that holds it ("" for a file of its own).
constexpr int indexSchema = 2;

// The SHA-256 of the folder's stamp and the ids with their files, in the order the file lists them:
// an index edited by hand or cut short no longer matches it and is rebuilt, so it can never hide a
// record.
std::string indexChecksum(std::uint64_t device, std::uint64_t inode, std::int64_t seconds, std::int64_t nanos,
                          const std::vector<Uuid>& ids, const std::vector<std::string>& groups) {
    std::string text = std::to_string(device) + " " + std::to_string(inode) + " " + std::to_string(seconds) + " " +
                       std::to_string(nanos);
    for (const Uuid& id : ids) text += " " + id.uuidString();
    for (const std::string& group : groups) text += " /" + group;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, Checksum::sha256Method(), nullptr) != 1 || length != 32)
        return {};
    return Checksum::hexDigest(digest);
}

std::string encodedIndex(std::uint64_t device, std::uint64_t inode, std::int64_t seconds, std::int64_t nanos,
                         const std::vector<Uuid>& ids, const std::vector<std::string>& groups) {
    nlohmann::json unfinished = nlohmann::json::array();
    for (const Uuid& id : ids) unfinished.push_back(id.uuidString());
    nlohmann::json journal = {{"device", device}, {"inode", inode}, {"seconds", seconds}, {"nanoseconds", nanos}};
    return nlohmann::json{{"schema", indexSchema},
                          {"journal", journal},
                          {"unfinished", unfinished},
                          {"groups", groups},
                          {"checksum", indexChecksum(device, inode, seconds, nanos, ids, groups)}}
        .dump();
}

// The whole file, or nothing when it is missing, not a plain file, too large or unreadable.
std::optional<std::string> readSmallFile(const fs::path& path) {
    try {
        return readOwnFile(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace

std::mutex& SafeCopyStore::registryLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

std::vector<SafeCopyStore*>& SafeCopyStore::registry() {
    static auto* stores = new std::vector<SafeCopyStore*>();
    return *stores;
}

namespace {

// Byte for byte: the entry's normalised paths were made from exactly these.
bool sameText(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
    return a.has_value() == b.has_value() && (!a || a->native() == b->native());
}

bool namesSamePaths(const SafeCopyRecord& a, const SafeCopyRecord& b) {
    return a.source.native() == b.source.native() && a.destination.native() == b.destination.native() &&
           sameText(a.temporary, b.temporary) && sameText(a.quarantine, b.quarantine) &&
           sameText(a.trashPath, b.trashPath);
}

}  // namespace

SafeCopyStore::PendingEntry SafeCopyStore::makeEntry(const SafeCopyRecord& record) {
    PendingEntry entry{record, {}};
    entry.paths.push_back(normalizedPath(record.source));
    entry.paths.push_back(normalizedPath(record.destination));
    if (record.temporary) entry.paths.push_back(normalizedPath(*record.temporary));
    if (record.quarantine) entry.paths.push_back(normalizedPath(*record.quarantine));
    if (record.trashPath) entry.paths.push_back(normalizedPath(*record.trashPath));
    return entry;
}

void SafeCopyStore::updatePendingIndex(const SafeCopyRecord* written, const std::optional<Uuid>& removedID,
                                       const std::optional<Stamp>& previousStamp) {
    std::vector<const SafeCopyRecord*> records;
    if (written) records.push_back(written);
    updatePendingIndex(records, removedID, previousStamp);
}

void SafeCopyStore::updatePendingIndex(const std::vector<const SafeCopyRecord*>& written,
                                       const std::optional<Uuid>& removedID,
                                       const std::optional<Stamp>& previousStamp) {
    std::vector<Uuid> removed;
    if (removedID) removed.push_back(*removedID);
    updatePendingIndex(written, removed, previousStamp);
}

void SafeCopyStore::updatePendingIndex(const std::vector<const SafeCopyRecord*>& written,
                                       const std::vector<Uuid>& removedIDs, const std::optional<Stamp>& previousStamp) {
    // A record that only moved to its next state names the paths its entry holds already: those are
    // kept rather than normalised again (a job writes each of its records several times).
    std::vector<bool> samePaths(written.size(), false);
    {
        std::lock_guard guard(cacheLock_);
        if (pendingIndex_) {
            for (std::size_t i = 0; i < written.size(); ++i) {
                if (written[i]->isFinished()) continue;
                const auto found = pendingIndex_->find(written[i]->id);
                samePaths[i] = found != pendingIndex_->end() && namesSamePaths(found->second.record, *written[i]);
            }
        }
    }
    // Built outside the lock: normalising resolves links on disk.
    std::vector<std::optional<PendingEntry>> entries(written.size());
    for (std::size_t i = 0; i < written.size(); ++i)
        if (!written[i]->isFinished() && !samePaths[i]) entries[i] = makeEntry(*written[i]);
    std::lock_guard guard(cacheLock_);
    bool current = pendingIndex_ && previousStamp && indexStamp_ && *indexStamp_ == *previousStamp &&
                   indexForeignHolds_ == ProtectedOperationLock::foreignHolds();
    if (!current) {
        pendingIndex_.reset();
        indexStamp_.reset();
        return;
    }
    for (const Uuid& id : removedIDs) pendingIndex_->erase(id);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const SafeCopyRecord& record = *written[i];
        if (entries[i]) {
            (*pendingIndex_)[record.id] = std::move(*entries[i]);
        } else if (!samePaths[i]) {
            pendingIndex_->erase(record.id);
        } else if (const auto found = pendingIndex_->find(record.id);
                   found != pendingIndex_->end() && namesSamePaths(found->second.record, record)) {
            found->second.record = record;
        } else {
            // Changed by another thread since it was looked at: read afresh when next asked.
            pendingIndex_.reset();
            indexStamp_.reset();
            return;
        }
    }
    // One look at the journal for the whole write: what it shows now is what this index describes.
    indexStamp_ = stampOf(journalFolder());
    if (!indexStamp_) pendingIndex_.reset();
}

std::vector<SafeCopyStore::PendingEntry> SafeCopyStore::pendingEntries() {
    const fs::path journal = journalFolder();
    {
        std::lock_guard guard(cacheLock_);
        if (pendingIndex_ && indexStamp_ && indexForeignHolds_ == ProtectedOperationLock::foreignHolds()) {
            std::optional<Stamp> now = stampOf(journal);
            if (now && *now == *indexStamp_) {
                std::vector<PendingEntry> entries;
                entries.reserve(pendingIndex_->size());
                for (const auto& [id, entry] : *pendingIndex_) entries.push_back(entry);
                return entries;
            }
        }
    }
    const std::shared_ptr<const HeldFolder> held = preparedJournal();
    std::uint64_t foreignHolds = ProtectedOperationLock::foreignHolds();
    std::optional<Stamp> before = stampOf(journal);
    std::unordered_map<Uuid, PendingEntry> index;
    std::optional<std::vector<std::pair<Uuid, std::optional<Uuid>>>> listed =
        before ? readIndexFile(*before) : std::nullopt;
    if (listed) {
        // Each group file once, however many of its records are listed.
        std::unordered_map<Uuid, std::vector<SafeCopyRecord>> groups;
        for (const auto& [id, group] : *listed) {
            std::optional<SafeCopyRecord> record;
            if (group) {
                auto [read, added] = groups.try_emplace(*group);
                if (added)
                    read->second =
                        readGroupFile(*held, group->uuidString() + ".group").value_or(std::vector<SafeCopyRecord>{});
                for (const SafeCopyRecord& member : read->second)
                    if (member.id == id) record = member;
            } else {
                record = readRecordFile(*held, id.uuidString() + ".json");
            }
            if (!record || record->isFinished()) continue;
            index.emplace(record->id, makeEntry(*record));
            std::lock_guard guard(cacheLock_);
            if (group)
                groupOf_[id] = *group;
            else
                groupOf_.erase(id);
        }
    } else {
        for (const SafeCopyRecord& record : loadRecords())
            if (!record.isFinished()) index.emplace(record.id, makeEntry(record));
    }
    // A file naming records that have finished since is replaced by a shorter one.
    const bool fileOutdated = !listed || listed->size() != index.size();
    std::vector<PendingEntry> entries;
    entries.reserve(index.size());
    for (const auto& [id, entry] : index) entries.push_back(entry);
    {
        std::lock_guard guard(cacheLock_);
        std::optional<Stamp> after = stampOf(journal);
        if (before && after && *before == *after) {
            pendingIndex_ = std::move(index);
            indexStamp_ = before;
            indexForeignHolds_ = foreignHolds;
            if (fileOutdated) indexFileOwed_ = true;
        } else {
            pendingIndex_.reset();
            indexStamp_.reset();
        }
    }
    return entries;
}

// ---- The index file ----

void SafeCopyStore::retireIndexFile() {
    const fs::path file = indexFile();
    if (::unlink(file.c_str()) == 0)
        flushFolder(root_);  // gone for good before the change it would no longer describe
    else if (errno != ENOENT)
        throw posixError(file);
    {
        std::lock_guard guard(cacheLock_);
        indexFileOwed_ = true;
    }
    // Another object of this root may cache an index that this change leaves outdated within the same
    // tick of the file system's clock; it must not save that one. Nor may it rewrite a group file
    // from its own copy: this change may be to that file.
    std::lock_guard registered(registryLock());
    for (SafeCopyStore* other : registry()) {
        if (other == this || other->root_ != root_) continue;
        std::lock_guard guard(other->cacheLock_);
        other->pendingIndex_.reset();
        other->indexStamp_.reset();
        other->groups_.clear();
    }
}

std::optional<std::vector<std::pair<Uuid, std::optional<Uuid>>>> SafeCopyStore::readIndexFile(
    const Stamp& journal) const {
    std::optional<std::string> bytes = readSmallFile(indexFile());
    if (!bytes) return std::nullopt;
    const nlohmann::json index = nlohmann::json::parse(*bytes, nullptr, false);
    try {
        if (!index.is_object() || index.at("schema") != indexSchema) return std::nullopt;
        const nlohmann::json& folder = index.at("journal");
        const Stamp saved{folder.at("device").get<std::uint64_t>(), folder.at("inode").get<std::uint64_t>(),
                          folder.at("seconds").get<std::int64_t>(), folder.at("nanoseconds").get<std::int64_t>()};
        if (!(saved == journal) || !index.at("unfinished").is_array() || !index.at("groups").is_array() ||
            index.at("groups").size() != index.at("unfinished").size())
            return std::nullopt;
        std::vector<Uuid> ids;
        for (const nlohmann::json& text : index.at("unfinished")) {
            std::optional<Uuid> id = Uuid::fromString(text.get<std::string>());
            if (!id || id->uuidString() != text.get<std::string>()) return std::nullopt;
            ids.push_back(*id);
        }
        std::vector<std::string> groupTexts;
        std::vector<std::pair<Uuid, std::optional<Uuid>>> listed;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::string text = index.at("groups").at(i).get<std::string>();
            std::optional<Uuid> group;
            if (!text.empty()) {
                group = Uuid::fromString(text);
                if (!group || group->uuidString() != text) return std::nullopt;
            }
            groupTexts.push_back(text);
            listed.emplace_back(ids[i], group);
        }
        const nlohmann::json& checksum = index.at("checksum");
        if (!checksum.is_string() ||
            checksum.get<std::string>() !=
                indexChecksum(saved.device, saved.inode, saved.seconds, saved.nanos, ids, groupTexts))
            return std::nullopt;
        return listed;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void SafeCopyStore::saveIndexesBeforeUnlock() noexcept {
    std::lock_guard registered(registryLock());
    for (SafeCopyStore* store : registry()) store->saveIndexFileIfOwed();
}

void SafeCopyStore::saveIndexFileIfOwed() noexcept {
    Stamp stamp;
    std::vector<Uuid> ids;
    std::vector<std::string> groups;
    {
        std::lock_guard guard(cacheLock_);
        if (!indexFileOwed_ || !pendingIndex_ || !indexStamp_ ||
            indexForeignHolds_ != ProtectedOperationLock::foreignHolds())
            return;
        stamp = *indexStamp_;
        for (const auto& [id, entry] : *pendingIndex_) ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        for (const Uuid& id : ids) {
            const auto group = groupOf_.find(id);
            groups.push_back(group == groupOf_.end() ? std::string() : group->second.uuidString());
        }
    }
    const fs::path file = indexFile();
    try {
        // The cache must still describe the folder: nothing may have changed it behind this store.
        if (stampOf(journalFolder()) != stamp) return;
        writeFileDurably(file, encodedIndex(stamp.device, stamp.inode, stamp.seconds, stamp.nanos, ids, groups));
        if (stampOf(journalFolder()) != stamp) {
            ::unlink(file.c_str());
            return;
        }
        std::lock_guard guard(cacheLock_);
        if (indexStamp_ == stamp) indexFileOwed_ = false;
    } catch (const std::exception& error) {
        // Without the file the next start reads the whole journal; nothing else depends on it.
        Log("SafeCopyStore")
            .error("Could not save the index of unfinished records: %@", {LogArg::privateValue(error.what())});
    }
}

}  // namespace skerro
