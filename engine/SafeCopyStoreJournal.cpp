// Writing and reading the journal's files. A record lives in one file from its first write on:
// "<ID>.json" of its own, or the group file ("<group ID>.group") writeTogether put it in with the
// other files a job took through their states together. A group file holds every record of its
// group, {"schema":1,"group":"<group ID>","records":[<record>,...]}, each record as its own file
// would hold it; a state of a whole group is therefore one file rewritten, not one per file.
// Every change is the same durable step: the new version of each file written to a ".tmp" file,
// flushed, renamed onto its name (exchanged, when the older version is kept to be rewritten),
// and the Journal folder flushed, each act through the Journal folder the store holds open. A group
// file this store wrote is not read back before its next rewrite: the store keeps its contents with
// the file's node, size and time, and reads the file again only when these changed or another
// writer may have been at work. A record leaves a group file by a rewrite without it; the file
// goes with its last record. Journals of files of their own only, as earlier versions wrote them,
// read as they always did.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/DuvaneError.h"
#include "engine/FileSystemSupport.h"
#include "engine/HeldFolder.h"
#include "engine/OpenDescriptor.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "platform/BoundedRead.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

DuvaneError invalidRecord() { return DuvaneError::general(localized("Invalid recovery record.")); }

void writeAll(int fd, const std::string& bytes, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw posixError(path);
        }
        done += static_cast<std::size_t>(written);
    }
}

// The group file's bytes: the members' texts joined as they are, never encoded again.
std::string encodedGroup(const Uuid& group, const std::vector<std::string>& texts) {
    std::size_t size = 64;
    for (const std::string& text : texts) size += text.size() + 1;
    std::string bytes;
    bytes.reserve(size);
    bytes += "{\"schema\":1,\"group\":\"";
    bytes += group.uuidString();
    bytes += "\",\"records\":[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) bytes += ',';
        bytes += texts[i];
    }
    bytes += "]}";
    return bytes;
}

// A group file's records, checked as a record file is: schema 1, the group id the file's name,
// at least one record, each of schema 1 and each id once.
std::vector<SafeCopyRecord> decodedGroup(std::string_view bytes, const std::string& name) {
    std::vector<SafeCopyRecord> records;
    try {
        const nlohmann::json json = nlohmann::json::parse(bytes);
        if (!json.is_object() || json.at("schema") != 1 || !json.at("group").is_string() ||
            json.at("group").get<std::string>() != name || !json.at("records").is_array())
            throw invalidRecord();
        std::unordered_set<Uuid> seen;
        for (const nlohmann::json& item : json.at("records")) {
            SafeCopyRecord record = item.get<SafeCopyRecord>();
            if (record.schema != 1 || !seen.insert(record.id).second) throw invalidRecord();
            records.push_back(std::move(record));
        }
    } catch (const nlohmann::json::exception&) {
        throw invalidRecord();
    }
    if (records.empty()) throw invalidRecord();
    return records;
}

bool anyUnfinished(const std::vector<const SafeCopyRecord*>& records) {
    return std::any_of(records.begin(), records.end(), [](const SafeCopyRecord* r) { return !r->isFinished(); });
}

}  // namespace

// A journal file to put in place (its name in the Journal folder): its new bytes, or nothing to
// remove it. `stamp`: the new file's stamp is wanted (set in `written` once it is written).
struct SafeCopyStore::JournalChange {
    std::string name;
    std::optional<std::string> bytes;
    bool stamp = false;
    std::optional<FileStamp> written;
};

SafeCopyStore::FileStamp SafeCopyStore::fileStampOf(const struct stat& status) {
    return FileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
                     static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// ---- Writing ----

void SafeCopyStore::write(const SafeCopyRecord& record) { storeRecords({&record}, {}, {}, false, false); }

void SafeCopyStore::writeTogether(const std::vector<const SafeCopyRecord*>& records,
                                  const std::vector<FlushTarget>& alsoFlushing) {
    if (records.empty() && alsoFlushing.empty()) return;
    storeRecords(records, {}, alsoFlushing, true, true);
}

void SafeCopyStore::writeAlong(const std::vector<const SafeCopyRecord*>& records,
                               const std::vector<FlushTarget>& alsoFlushing) {
    if (records.empty() && alsoFlushing.empty()) return;
    storeRecords(records, {}, alsoFlushing, false, true);
}

void SafeCopyStore::discardIfFinished(const SafeCopyRecord& record) { discardIfFinished({&record}); }

void SafeCopyStore::discardIfFinished(const std::vector<const SafeCopyRecord*>& records) {
    std::vector<Uuid> removing;
    for (const SafeCopyRecord* record : records)
        if (record->isFinished() && !record->backup) removing.push_back(record->id);
    if (!removing.empty()) storeRecords({}, removing, {}, false, false);
}

SafeCopyStore::GroupContents SafeCopyStore::groupContents(const HeldFolder& journal, const Uuid& group) {
    const std::string name = group.uuidString() + ".group";
    std::optional<struct stat> status = journal.entryStatus(name);
    if (!status) return {};
    {
        std::lock_guard guard(cacheLock_);
        const auto known = groups_.find(group);
        if (known != groups_.end()) {
            // Taken out: the caller's write puts the new version back, and a write that fails
            // leaves nothing to trust.
            CachedGroup cached = std::move(known->second);
            groups_.erase(known);
            if (cached.stamp == fileStampOf(*status) && cached.foreignHolds == ProtectedOperationLock::foreignHolds())
                return std::move(cached.contents);
        }
    }
    // Written by another store or process since, or never by this one: its records as they are on disk.
    std::string bytes;
    try {
        bytes = readOwnFileAt(journal.fd(), name, journal.pathOf(name), largestGroupFile);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return {};
        throw;
    }
    GroupContents contents;
    for (const SafeCopyRecord& record : decodedGroup(bytes, group.uuidString())) {
        contents.ids.push_back(record.id);
        contents.texts.push_back(record.encoded());
    }
    return contents;
}

void SafeCopyStore::storeRecords(const std::vector<const SafeCopyRecord*>& records, const std::vector<Uuid>& removing,
                                 const std::vector<FlushTarget>& alsoFlushing, bool newGroup, bool jobWrite) {
    const std::shared_ptr<const HeldFolder> journal = preparedJournal();
    retireIndexFile();
    const std::optional<Stamp> previousStamp = stampOf(journalFolder());

    // Where each record and each removal goes: the group files they are in, a new group, or files of their own.
    struct GroupChange {
        Uuid group;
        std::vector<const SafeCopyRecord*> storing;
        std::vector<Uuid> dropping;
        bool fresh = false;
    };
    std::vector<GroupChange> groups;
    std::vector<const SafeCopyRecord*> ownFiles;
    std::vector<const SafeCopyRecord*> joining;
    std::vector<Uuid> ownRemovals;
    {
        std::lock_guard guard(cacheLock_);
        const auto changeOf = [&](const Uuid& group) -> GroupChange& {
            for (GroupChange& change : groups)
                if (change.group == group) return change;
            return groups.emplace_back(GroupChange{group, {}, {}, false});
        };
        for (const SafeCopyRecord* record : records) {
            if (const auto known = groupOf_.find(record->id); known != groupOf_.end())
                changeOf(known->second).storing.push_back(record);
            else
                (newGroup ? joining : ownFiles).push_back(record);
        }
        for (const Uuid& id : removing) {
            if (const auto known = groupOf_.find(id); known != groupOf_.end())
                changeOf(known->second).dropping.push_back(id);
            else
                ownRemovals.push_back(id);
        }
    }
    if (!joining.empty()) groups.push_back(GroupChange{Uuid::random(), joining, {}, true});

    std::vector<JournalChange> changes;
    std::vector<GroupContents> written;
    // Another process that took the lock since may have written any group file: taken before the
    // files are read, so that one written meanwhile is never trusted.
    const std::uint64_t foreignHolds = ProtectedOperationLock::foreignHolds();
    for (GroupChange& change : groups) {
        GroupContents contents = change.fresh ? GroupContents{} : groupContents(*journal, change.group);
        // Each record found by its id at once: a group of many files changes in one pass.
        std::unordered_map<Uuid, std::size_t> at;
        at.reserve(contents.ids.size());
        for (std::size_t i = 0; i < contents.ids.size(); ++i) at.emplace(contents.ids[i], i);
        for (const SafeCopyRecord* record : change.storing) {
            const auto known = at.find(record->id);
            if (known == at.end()) {
                // Not in its file any more (removed meanwhile): back in it, never lost.
                at.emplace(record->id, contents.ids.size());
                contents.ids.push_back(record->id);
                contents.texts.push_back(record->encoded());
            } else {
                contents.texts[known->second] = record->encoded();
            }
        }
        if (!change.dropping.empty()) {
            std::vector<bool> dropped(contents.ids.size(), false);
            for (const Uuid& id : change.dropping)
                if (const auto known = at.find(id); known != at.end()) dropped[known->second] = true;
            std::size_t kept = 0;
            for (std::size_t i = 0; i < contents.ids.size(); ++i) {
                if (dropped[i]) continue;
                if (kept != i) {
                    contents.ids[kept] = contents.ids[i];
                    contents.texts[kept] = std::move(contents.texts[i]);
                }
                ++kept;
            }
            contents.ids.resize(kept);
            contents.texts.resize(kept);
        }
        const std::string name = change.group.uuidString() + ".group";
        // Kept while the group may be written again by this job: a group whose states just stored
        // are all finished is read from disk should it ever change again.
        if (contents.ids.empty())
            changes.push_back({name, std::nullopt});
        else
            changes.push_back({name, encodedGroup(change.group, contents.texts), anyUnfinished(change.storing)});
        written.push_back(std::move(contents));
    }
    for (const SafeCopyRecord* record : ownFiles) changes.push_back({record->idText() + ".json", record->encoded()});
    for (const Uuid& id : ownRemovals) changes.push_back({id.uuidString() + ".json", std::nullopt});

    replaceJournalFiles(*journal, changes, jobWrite ? &records : nullptr, alsoFlushing, jobWrite);

    {
        std::lock_guard guard(cacheLock_);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const GroupChange& change = groups[i];
            for (const SafeCopyRecord* record : change.storing) groupOf_[record->id] = change.group;
            for (const Uuid& id : change.dropping) groupOf_.erase(id);
            if (changes[i].written)
                groups_[change.group] = CachedGroup{*changes[i].written, foreignHolds, std::move(written[i])};
            else
                groups_.erase(change.group);
        }
        for (const SafeCopyRecord* record : ownFiles) groupOf_.erase(record->id);
    }
    if (!records.empty() || !removing.empty()) updatePendingIndex(records, removing, previousStamp);
    for (const SafeCopyRecord* record : records) runAfterWriteHook(*record);
}

OpenDescriptor SafeCopyStore::openJournalTemporary(const HeldFolder& journal, std::size_t length, bool keepSpares,
                                                   std::string& name, bool& cutToLength, bool& setMode) {
    const int folder = journal.fd();
    // A spare (an older version a previous exchange left under a ".tmp" name) is rewritten
    // rather than a file made and another deleted: on a journal of many records that churn
    // of inodes costs more than the writes themselves.
    std::string spare;
    if (keepSpares) {
        std::lock_guard guard(cacheLock_);
        if (!spares_.empty()) {
            spare = std::move(spares_.back());
            spares_.pop_back();
        }
    }
    OpenDescriptor fd;
    if (!spare.empty()) {
        // Not truncated first: written over and then cut to length, it keeps its blocks.
        fd.reset(::openat(folder, spare.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (fd && (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1)) fd.reset();
        if (fd) {
            name = spare;
            cutToLength = status.st_size > static_cast<off_t>(length);
            setMode = (status.st_mode & 07777) != 0600;
        }
    }
    if (!fd) {
        const std::string fresh = Uuid::random().uuidString() + ".tmp";
        fd.reset(::openat(folder, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) throw posixError(journal.pathOf(fresh));
        name = fresh;
    }
    return fd;
}

void SafeCopyStore::replaceJournalFiles(const HeldFolder& journal, std::vector<JournalChange>& changes,
                                        const std::vector<const SafeCopyRecord*>* hookRecords,
                                        const std::vector<FlushTarget>& alsoFlushing, bool keepSpares) {
    const int folder = journal.fd();
    // Without other file systems to flush, each new file is flushed on its own: cheaper than a
    // flush of the whole file system when little else is written.
    const bool flushEach = alsoFlushing.empty();
    std::vector<std::string> temporaries(changes.size());
    std::vector<bool> exchanged(changes.size(), false);
    const auto removeTemporaries = [&](std::size_t from) {
        for (std::size_t i = 0; i < temporaries.size(); ++i)
            if (!temporaries[i].empty() && (i >= from || exchanged[i])) ::unlinkat(folder, temporaries[i].c_str(), 0);
    };
    try {
        std::vector<OpenDescriptor> unflushed;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (!changes[i].bytes) continue;
            const std::string& bytes = *changes[i].bytes;
            // What the written file still needs: a spare longer than this version is cut to length,
            // one with other permissions is given ours; a new file needs its mode set only.
            bool cutToLength = false;
            bool setMode = true;
            OpenDescriptor fd =
                openJournalTemporary(journal, bytes.size(), keepSpares, temporaries[i], cutToLength, setMode);
            const fs::path temporary = journal.pathOf(temporaries[i]);
            writeAll(fd.get(), bytes, temporary);
            if (cutToLength && ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0)
                throw posixError(temporary);
            if (setMode && ::fchmod(fd.get(), 0600) != 0) throw posixError(temporary);
            if (changes[i].stamp) {
                // The file as written: renaming it onto its name changes neither node, size nor time.
                struct stat status {};
                if (::fstat(fd.get(), &status) != 0) throw posixError(temporary);
                changes[i].written = fileStampOf(status);
            }
            if (flushEach) {
                unflushed.push_back(std::move(fd));
            } else if (::close(fd.release()) != 0) {
                throw posixError(temporary);
            }
        }
        // Every new version on disk before any name points at it, and with them whatever the caller
        // wrote that must be durable no later than these states.
        if (hookRecords) {
            const std::function<void(const std::vector<const SafeCopyRecord*>&)> hook = currentBeforeFlushHook();
            if (hook) hook(*hookRecords);
        }
        if (flushEach) {
            std::size_t next = 0;
            for (std::size_t i = 0; i < changes.size(); ++i) {
                if (!changes[i].bytes) continue;
                OpenDescriptor& fd = unflushed[next++];
                if (::fsync(fd.get()) != 0) throw posixError(journal.pathOf(temporaries[i]));
                if (::close(fd.release()) != 0) throw posixError(journal.pathOf(temporaries[i]));
            }
        } else {
            std::vector<FlushTarget> descriptors{journal.flushTarget()};
            descriptors.insert(descriptors.end(), alsoFlushing.begin(), alsoFlushing.end());
            flushFileSystemsOf(descriptors);
        }
    } catch (...) {
        removeTemporaries(0);
        throw;
    }
    std::size_t renamed = 0;
    try {
        for (; renamed < changes.size(); ++renamed) {
            const std::string& target = changes[renamed].name;
            if (!changes[renamed].bytes) {
                if (::unlinkat(folder, target.c_str(), 0) != 0 && errno != ENOENT)
                    throw posixError(journal.pathOf(target));
                continue;
            }
            const std::string& temporary = temporaries[renamed];
            // Exchanged with the older version, which stays behind as the next write's spare; a
            // file written for the first time has none and is renamed.
            if (keepSpares && ::renameat2(folder, temporary.c_str(), folder, target.c_str(), RENAME_EXCHANGE) == 0) {
                exchanged[renamed] = true;
                continue;
            }
            if (keepSpares && errno != ENOENT && errno != EINVAL && errno != ENOSYS)
                throw posixError(journal.pathOf(target));
            // A plain rename replaces the older version of the same file atomically.
            if (::renameat(folder, temporary.c_str(), folder, target.c_str()) != 0)
                throw posixError(journal.pathOf(target));
        }
        if (!changes.empty()) journal.flush();
    } catch (...) {
        removeTemporaries(renamed);
        std::lock_guard guard(cacheLock_);
        pendingIndex_.reset();
        indexStamp_.reset();
        throw;
    }
    // Only now, with the exchanges durable, may the older versions be overwritten.
    std::lock_guard guard(cacheLock_);
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (exchanged[i]) spares_.push_back(std::move(temporaries[i]));
}

// ---- Reading ----

std::optional<std::vector<SafeCopyRecord>> SafeCopyStore::readGroupFile(const HeldFolder& journal,
                                                                        const std::string& name) const {
    std::string bytes;
    try {
        bytes = readOwnFileAt(journal.fd(), name, journal.pathOf(name), largestGroupFile);
    } catch (const std::system_error& error) {
        // Removed since the folder was listed: a group discarded meanwhile.
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw;
    }
    const std::string stem = fs::path(name).stem().string();
    const std::optional<Uuid> group = Uuid::fromString(stem);
    if (!group || group->uuidString() != stem) throw invalidRecord();
    return decodedGroup(bytes, stem);
}

std::vector<SafeCopyStore::LocatedRecord> SafeCopyStore::loadLocated(std::vector<DamagedRecordFile>* damaged) {
    const std::shared_ptr<const HeldFolder> journal = preparedJournal();
    std::vector<std::string> names = journal->names();
    std::sort(names.begin(), names.end());
    std::vector<LocatedRecord> found;
    std::unordered_map<Uuid, std::size_t> at;
    const auto add = [&](SafeCopyRecord record, const std::optional<Uuid>& group) {
        const auto [known, added] = at.try_emplace(record.id, found.size());
        if (added) {
            found.push_back({std::move(record), group});
            return;
        }
        // In two files (a write a crash or another process left half made): the later version.
        LocatedRecord& kept = found[known->second];
        if (record.updated > kept.record.updated || (record.updated == kept.record.updated && !group))
            kept = {std::move(record), group};
    };
    for (const std::string& name : names) {
        const fs::path file = journal->pathOf(name);
        const fs::path extension = file.extension();
        if (extension != ".json" && extension != ".group") continue;
        try {
            if (extension == ".json") {
                if (std::optional<SafeCopyRecord> record = readRecordFile(*journal, name))
                    add(std::move(*record), std::nullopt);
            } else if (std::optional<std::vector<SafeCopyRecord>> records = readGroupFile(*journal, name)) {
                const Uuid group = *Uuid::fromString(file.stem().string());
                for (SafeCopyRecord& record : *records) add(std::move(record), group);
            }
        } catch (const std::exception& error) {
            if (!damaged) throw;
            damaged->push_back({file, errorDescription(error)});
        }
    }
    std::lock_guard guard(cacheLock_);
    for (const LocatedRecord& located : found) {
        if (located.group)
            groupOf_[located.record.id] = *located.group;
        else
            groupOf_.erase(located.record.id);
    }
    return found;
}

namespace {

void sortNewestFirst(std::vector<SafeCopyRecord>& records) {
    std::sort(records.begin(), records.end(), [](const SafeCopyRecord& a, const SafeCopyRecord& b) {
        if (a.updated != b.updated) return a.updated > b.updated;
        return a.id < b.id;
    });
}

}  // namespace

std::vector<SafeCopyRecord> SafeCopyStore::loadRecords() {
    std::vector<SafeCopyRecord> records;
    for (LocatedRecord& located : loadLocated(nullptr)) records.push_back(std::move(located.record));
    sortNewestFirst(records);
    return records;
}

SafeCopyStore::Journal SafeCopyStore::loadJournal() {
    Journal contents;
    for (LocatedRecord& located : loadLocated(&contents.damaged)) contents.records.push_back(std::move(located.record));
    sortNewestFirst(contents.records);
    return contents;
}

}  // namespace skerro
