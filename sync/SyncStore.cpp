/*
 * Keeps the history of runs and the baselines as small JSON files below the recovery store's root,
 * and reads them back with strict checks. Saving builds the folders first, turns the record into
 * JSON and hands it to a durable write. Reading goes the other way: the file's kind is checked,
 * its bytes are read, and the `from_json` functions reject a missing key or a wrong type. The
 * history can be loaded whole or not at all, or with unreadable files set apart. A baseline is
 * given back only while it still describes the same two folders.
 */
#include "sync/SyncStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/DuvaneError.h"
#include "engine/SafeCopyRecord.h"
#include "engine/SafeCopyStore.h"
#include "platform/BoundedRead.h"
#include "platform/DurableWrite.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "sync/SyncRefusal.h"

namespace skerro {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

DuvaneError invalidRecord() { return DuvaneError::general(localized("Invalid recovery record.")); }
DuvaneError unsafeStorage() { return DuvaneError::general(localized("Unsafe recovery storage path.")); }

// Fetches a required key and checks its JSON type before converting, because `get<T>()` alone
// would turn 2.7 into the int 2, or `true` into 1, without complaint. A missing key already throws
// in `at()`.
template <typename T>
T field(const json& in, const char* key) {
    const json& value = in.at(key);
    bool fits = false;
    if constexpr (std::is_same_v<T, int>) {
        // True for signed and unsigned whole numbers: 3 passes, while 3.0 is parsed as a
        // floating-point value and is refused.
        fits = value.is_number_integer();
    } else if constexpr (std::is_same_v<T, double>) {
        fits = value.is_number();
    } else if constexpr (std::is_same_v<T, std::string>) {
        fits = value.is_string();
    } else {
        fits = true;  // containers and records check their own elements
    }
    // This is a `json::exception`, like the one `at()` throws for a missing key, so one handler in
    // `readRunRecord` covers both cases.
    if (!fits) throw json::type_error::create(302, std::string("wrong type for key '") + key + "'", &value);
    return value.get<T>();
}

// Our own small files, read without following a link or blocking on a pipe; anything that is not a
// regular file of at most 1 MiB is not one of our records.
std::string readRecordFile(const fs::path& file) {
    try {
        return readOwnFile(file);
    } catch (const std::system_error& error) {
        const int number = error.code().value();
        // Only these codes mean that the file itself is wrong. Other failures, such as a denied
        // permission, keep their own system error and its text.
        if (number == ELOOP || number == EINVAL || number == EFBIG) throw invalidRecord();
        throw;
    }
}

// `EEXIST` is accepted because another process may create the folder between the capture and
// `mkdir`. Whatever stands there afterwards is judged by the check below, not by how it came
// about.
void ensureFolder(const fs::path& folder) {
    // Made owner-only from the start: the parent, the store's root, exists after prepare().
    if (!SafeFileIdentity::capture(folder) && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw DuvaneError::fromErrno(folder);
    }
    // `lstat` does not follow links, so a symbolic link to a folder fails `S_ISDIR` and no record
    // is written through it.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) throw unsafeStorage();
}

// One file per profile, so saving a new baseline replaces the previous one.
fs::path baselineFile(const Uuid& profileID) {
    return SyncEngine::baselinesFolder() / (profileID.uuidString() + ".json");
}

}  // namespace

// Run texts are history, never acted on: bytes that are not UTF-8 are written as replacement characters.
void to_json(json& out, const SyncRunRecord& record) {
    out = json::object();
    out["schema"] = record.schema;
    out["id"] = record.id.uuidString();
    // `dump()` throws on bytes that are not UTF-8, so without this step one oddly named folder
    // would keep the whole record from being saved.
    out["profile"] = sanitizedUTF8(record.profile);
    out["left"] = sanitizedUTF8(record.left);
    out["right"] = sanitizedUTF8(record.right);
    out["mode"] = sanitizedUTF8(record.mode);
    out["started"] = secondsSinceReferenceDate(record.started);
    if (record.finished) out["finished"] = secondsSinceReferenceDate(*record.finished);
    out["state"] = record.state;
    out["plannedCopies"] = record.plannedCopies;
    out["plannedDeletions"] = record.plannedDeletions;
    out["conflicts"] = record.conflicts;
    out["processed"] = record.processed;
    out["skipped"] = record.skipped;
    out["failureCount"] = record.failureCount;
    // Started as an array so that a run without failures is written as `[]`. A default `json` is
    // null, which `from_json` would refuse as a list.
    json failures = json::array();
    for (const std::string& failure : record.failures) failures.push_back(sanitizedUTF8(failure));
    out["failures"] = std::move(failures);
}

// Fills a local record and moves it out at the end, so an exception halfway leaves the caller's
// record as it was.
void from_json(const json& in, SyncRunRecord& record) {
    if (!in.is_object()) throw json::type_error::create(302, "a run record must be an object", &in);
    SyncRunRecord read;
    read.schema = field<int>(in, "schema");
    const auto id = Uuid::fromString(field<std::string>(in, "id"));
    if (!id) throw json::other_error::create(501, "the run record's id is not a UUID", &in);
    read.id = *id;
    read.profile = field<std::string>(in, "profile");
    read.left = field<std::string>(in, "left");
    read.right = field<std::string>(in, "right");
    read.mode = field<std::string>(in, "mode");
    read.started = dateFromSecondsSinceReferenceDate(field<double>(in, "started"));
    // A missing key and a null both mean that the run has no finish time; a value of another type
    // still throws.
    if (const auto finished = in.find("finished"); finished != in.end() && !finished->is_null()) {
        read.finished = dateFromSecondsSinceReferenceDate(field<double>(in, "finished"));
    }
    read.state = field<std::string>(in, "state");
    read.plannedCopies = field<int>(in, "plannedCopies");
    read.plannedDeletions = field<int>(in, "plannedDeletions");
    read.conflicts = field<int>(in, "conflicts");
    read.processed = field<int>(in, "processed");
    read.skipped = field<int>(in, "skipped");
    read.failureCount = field<int>(in, "failureCount");
    read.failures = field<std::vector<std::string>>(in, "failures");
    record = std::move(read);
}

void to_json(json& out, const SyncBaseline& baseline) {
    // The paths in `digests` are not sanitized here: `saveBaseline` has already left out those
    // that are not UTF-8, and altering a key would make it name another file.
    out = json{{"left", sanitizedUTF8(baseline.left)},
               {"right", sanitizedUTF8(baseline.right)},
               {"leftIdentity", baseline.leftIdentity},
               {"rightIdentity", baseline.rightIdentity},
               {"digests", baseline.digests}};
}

void from_json(const json& in, SyncBaseline& baseline) {
    if (!in.is_object()) throw json::type_error::create(302, "a baseline must be an object", &in);
    SyncBaseline read;
    read.left = field<std::string>(in, "left");
    read.right = field<std::string>(in, "right");
    // The identities are read by their own `from_json`; `at()` still makes both keys required.
    read.leftIdentity = in.at("leftIdentity").get<SafeFileIdentity>();
    read.rightIdentity = in.at("rightIdentity").get<SafeFileIdentity>();
    read.digests = field<std::map<std::string, std::string>>(in, "digests");
    baseline = std::move(read);
}

namespace SyncEngine {

fs::path syncFolder() { return SafeCopyStore::shared().root() / "DevuZazazi"; }
fs::path runsFolder() { return syncFolder() / "Runs"; }
fs::path baselinesFolder() { return syncFolder() / "Baselines"; }

// The order matters: `mkdir` makes one level at a time, so the store's root must exist before the
// sync folder, and that before the two inside it.
void prepareStorage() {
    SafeCopyStore::shared().prepare();
    for (const fs::path& folder : {syncFolder(), runsFolder(), baselinesFolder()}) ensureFolder(folder);
}

void writeRunRecordFile(const SyncRunRecord& record, const fs::path& file) {
    prepareStorage();
    // The JSON is complete before the write begins, so a record that cannot be serialized leaves
    // an existing file untouched.
    writeFileDurably(file, json(record).dump(), 0600);
}

void writeBaselineFile(const SyncBaseline& baseline, const fs::path& file) {
    prepareStorage();
    writeFileDurably(file, json(baseline).dump(), 0600);
}

SyncRunRecord readRunRecord(const fs::path& file) {
    const auto identity = SafeFileIdentity::capture(file);
    if (!identity || !identity->isRegularFile()) throw invalidRecord();
    SyncRunRecord record;
    try {
        record = json::parse(readRecordFile(file)).get<SyncRunRecord>();
    } catch (const json::exception&) {
        // The parser's own words mean nothing to the user; the record is simply not readable.
        throw invalidRecord();
    }
    // The name must match the id inside. A copy of a run saved as "<id>-copy.json" is refused, so
    // the same run cannot be listed twice.
    if (record.schema != 1 || file.stem().string() != record.id.uuidString()) throw invalidRecord();
    return record;
}

// The id decides the file name, so saving the same run again replaces its earlier state instead of
// adding a second entry.
void saveRunRecord(const SyncRunRecord& record) {
    writeRunRecordFile(record, runsFolder() / (record.id.uuidString() + ".json"));
}

namespace {

// The run files of the history, or none when there is no history yet; nothing is created.
std::optional<std::vector<fs::path>> runFiles() {
    const fs::path folder = runsFolder();
    if (!SafeFileIdentity::capture(folder)) return std::nullopt;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) throw unsafeStorage();
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // Only the extension is tested here; a folder or link named "x.json" is passed on and
        // refused by `readRunRecord`.
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    // Directory order is unspecified. Sorting by path fixes which damaged file is met first and
    // how runs with equal start times are ordered.
    std::sort(files.begin(), files.end());
    return files;
}

void sortLatestFirst(std::vector<SyncRunRecord>& records) {
    // Stable, so ties keep their path order: starts of 10, 30 and 30 become 30, 30, 10, with the
    // two 30s in the order they were read.
    std::stable_sort(records.begin(), records.end(),
                     [](const SyncRunRecord& a, const SyncRunRecord& b) { return a.started > b.started; });
}

}  // namespace

std::vector<SyncRunRecord> loadRunRecords() {
    std::vector<SyncRunRecord> records;
    const auto files = runFiles();
    if (!files) return records;
    for (const fs::path& file : *files) records.push_back(readRunRecord(file));
    sortLatestFirst(records);
    return records;
}

RunHistory loadRunHistory() {
    RunHistory history;
    // Outside the `try` on purpose: a history folder that is not a real folder fails the whole
    // load, as no single file is to blame.
    const auto files = runFiles();
    if (!files) return history;
    for (const fs::path& file : *files) {
        try {
            history.records.push_back(readRunRecord(file));
        } catch (const DuvaneError& error) {
            history.damaged.emplace_back(file, error.description());
        } catch (const std::exception& error) {
            history.damaged.emplace_back(file, error.what());
        }
    }
    sortLatestFirst(history.records);
    return history;
}

// Makes different spellings of a folder compare equal: without links, "/data/a/../b/" becomes
// "/data/b". `weakly_canonical` also copes with a path whose last parts do not exist; if it fails
// it returns an empty path and the lexical form is used. The size test keeps "/" itself from
// becoming empty.
std::string normalFormPath(const fs::path& folder) {
    std::error_code ignored;
    fs::path normal = fs::absolute(folder, ignored).lexically_normal();
    const fs::path resolved = fs::weakly_canonical(normal, ignored);
    std::string text = (resolved.empty() ? normal : resolved).string();
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// An empty result means that there is no baseline to use for this pair of folders; a file that is
// there but cannot be read as a baseline throws instead.
std::optional<std::map<std::string, std::string>> loadBaseline(const Uuid& profileID, const fs::path& left,
                                                               const fs::path& right) {
    const fs::path file = baselineFile(profileID);
    const auto identity = SafeFileIdentity::capture(file);
    if (!identity) return std::nullopt;
    if (!identity->isRegularFile()) throw invalidRecord();
    const SyncBaseline baseline = json::parse(readRecordFile(file)).get<SyncBaseline>();
    // The sides are compared in order, so swapping left and right makes the stored baseline
    // unusable.
    if (baseline.left != normalFormPath(left) || baseline.right != normalFormPath(right)) return std::nullopt;
    const auto leftNow = SafeFileIdentity::capture(left);
    const auto rightNow = SafeFileIdentity::capture(right);
    // A path can stay the same while another folder takes its place, so the identity must match as
    // well as the name.
    if (!leftNow || !leftNow->sameNode(baseline.leftIdentity)) return std::nullopt;
    if (!rightNow || !rightNow->sameNode(baseline.rightIdentity)) return std::nullopt;
    return baseline.digests;
}

void saveBaseline(const Uuid& profileID, const fs::path& left, const fs::path& right,
                  const std::vector<SyncEntry>& entries) {
    // Both folders are captured before anything is written, so a refusal leaves the previous
    // baseline file in place.
    const auto leftIdentity = SafeFileIdentity::capture(left);
    const auto rightIdentity = SafeFileIdentity::capture(right);
    if (!leftIdentity || !rightIdentity) throw syncRefusal(SyncRefusal::unsafePath);
    SyncBaseline baseline{normalFormPath(left), normalFormPath(right), *leftIdentity, *rightIdentity, {}};
    for (const SyncEntry& entry : entries) {
        // A path that is not UTF-8 cannot be stored exactly; left out, its entry stays a conflict rather than
        // borrowing another file's digest.
        if (!isValidUTF8(entry.relativePath)) continue;
        // Only content that is the same on both sides is recorded, so one digest serves for both.
        // Digests "ab" and "ab" are stored; "ab" and "cd", or a missing side, are not. The map
        // starts empty, so paths from an earlier baseline do not linger.
        if (!entry.blocked && entry.leftDigest && entry.rightDigest && *entry.leftDigest == *entry.rightDigest) {
            baseline.digests[entry.relativePath] = *entry.leftDigest;
        }
    }
    writeBaselineFile(baseline, baselineFile(profileID));
}

}  // namespace SyncEngine

}  // namespace skerro
