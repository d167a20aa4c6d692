#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "sync/SyncStore.h"

namespace skerro {

// The sync history's texts and its two export forms.
namespace SyncHistoryExport {

// The word the history shows for a stored state ("Interrupted or running" for anything unknown).
std::string statusWord(const std::string& state);

// Compact JSON array of the records; dates in seconds since 2001, "finished" only when present.
std::string json(const std::vector<SyncRunRecord>& records);

// One CSV field: an apostrophe before a leading "=", "+", "-", "@", tab, CR or LF, quotes doubled,
// the whole enclosed in quotes.
std::string csvField(const std::string& text);
// "2026-03-05T14:07:09Z".
std::string iso8601(Date date);
std::string csvRow(const SyncRunRecord& record);
// The header and one line per record, joined by LF, none after the last.
std::string csv(const std::vector<SyncRunRecord>& records);

// Writes an export durably; throws the write's error.
void write(const std::string& text, const std::filesystem::path& file);

// The alert text naming every run file that could not be read, one line each: "“name” could not be
// read and is shown as damaged."
std::string damagedRunsText(const std::vector<std::pair<std::filesystem::path, std::string>>& damaged);

}  // namespace SyncHistoryExport

}  // namespace skerro
