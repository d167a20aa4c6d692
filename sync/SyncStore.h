#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/SafeFileIdentity.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "sync/SyncModel.h"

namespace skerro {

// The record of one synchronisation run; its file is named by `id`, the queue job that ran it.
struct SyncRunRecord {
    int schema = 1;
    Uuid id;
    std::string profile;
    std::string left;
    std::string right;
    std::string mode;
    Date started;
    std::optional<Date> finished;
    std::string state;  // "running", then "completed", "partial", "failed" or "cancelled"
    int plannedCopies = 0;
    int plannedDeletions = 0;
    int conflicts = 0;
    int processed = 0;
    int skipped = 0;
    int failureCount = 0;
    std::vector<std::string> failures;  // "<path>: <message>"

    friend bool operator==(const SyncRunRecord&, const SyncRunRecord&) = default;
};

// What both folders held after a profile's last clean run.
struct SyncBaseline {
    std::string left;
    std::string right;
    SafeFileIdentity leftIdentity;
    SafeFileIdentity rightIdentity;
    std::map<std::string, std::string> digests;

    friend bool operator==(const SyncBaseline&, const SyncBaseline&) = default;
};

// Compact JSON; dates as seconds since 2001-01-01 UTC; `finished` left out while absent (never null);
// every other key required with its type.
void to_json(nlohmann::json& json, const SyncRunRecord& record);
void from_json(const nlohmann::json& json, SyncRunRecord& record);
void to_json(nlohmann::json& json, const SyncBaseline& baseline);
void from_json(const nlohmann::json& json, SyncBaseline& baseline);

namespace SyncEngine {

// "DevuZazazi" with "Runs" and "Baselines" inside the recovery store's folder, each 0700 and a real folder.
std::filesystem::path syncFolder();
std::filesystem::path runsFolder();
std::filesystem::path baselinesFolder();
void prepareStorage();

// Durable writes: a 0600 temporary beside the file, flushed, renamed over it, the folder flushed.
void writeRunRecordFile(const SyncRunRecord& record, const std::filesystem::path& file);
void writeBaselineFile(const SyncBaseline& baseline, const std::filesystem::path& file);
// A regular file of at most 1 MiB, schema 1, named by its id; else "Invalid recovery record." (also for
// text that is no record's JSON).
SyncRunRecord readRunRecord(const std::filesystem::path& file);

void saveRunRecord(const SyncRunRecord& record);
// Every run, latest start first; the first damaged file fails the whole load.
std::vector<SyncRunRecord> loadRunRecords();

// For the history window: the readable runs (latest first) and each damaged file with its error, so one
// bad file never hides the others. Reads only; nothing is deleted or rewritten.
struct RunHistory {
    std::vector<SyncRunRecord> records;
    std::vector<std::pair<std::filesystem::path, std::string>> damaged;
};
RunHistory loadRunHistory();

// The folder as baselines name it: lexically normal, links resolved, no trailing "/".
std::string normalFormPath(const std::filesystem::path& folder);

std::optional<std::map<std::string, std::string>> loadBaseline(const Uuid& profileID, const std::filesystem::path& left,
                                                               const std::filesystem::path& right);
void saveBaseline(const Uuid& profileID, const std::filesystem::path& left, const std::filesystem::path& right,
                  const std::vector<SyncEntry>& entries);

}  // namespace SyncEngine

}  // namespace skerro
