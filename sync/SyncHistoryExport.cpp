/*
 * Turns run records into the texts the history shows and exports. The CSV path goes from csv
 * through csvRow to csvField, so every value is quoted by the same rule, while the JSON path
 * relies on the record type's own conversion. Both build the complete text in memory, and write
 * then puts it on disk. The functions keep no state of their own and need no fixed order of calls.
 */
#include "sync/SyncHistoryExport.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "platform/DurableWrite.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro::SyncHistoryExport {

// SyncJob saves "running" at the start of a run, so a record whose outcome was never saved ends up
// in the fallback.
std::string statusWord(const std::string& state) {
    if (state == "completed") return localized("Completed");
    if (state == "failed") return localized("Failed");
    if (state == "cancelled") return localized("Cancelled");
    if (state == "partial") return localized("Partial");
    return localized("Interrupted or running");
}

std::string json(const std::vector<SyncRunRecord>& records) {
    nlohmann::json array = nlohmann::json::array();
    for (const SyncRunRecord& record : records) array.push_back(record);
    // With its default settings dump() throws on a string that is not valid UTF-8, so the record
    // conversion has to deliver valid text.
    return array.dump();
}

std::string csvField(const std::string& text) {
    std::string field;
    field.reserve(text.size() + 3);
    field += '"';
    // Spreadsheets can take a cell that starts with one of these as a formula; the apostrophe
    // makes it text. Only the first character matters: =A"1 becomes "'=A""1".
    if (!text.empty() && std::string_view("=+-@\t\r\n").find(text.front()) != std::string_view::npos) field += '\'';
    for (const char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    field += '"';
    return field;
}

std::string iso8601(Date date) {
    // Flooring first fixes the direction of rounding: half a second before 1970 becomes -1, not 0.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    std::tm parts{};
    // UTC parts are needed because the format ends in a literal Z.
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string csvRow(const SyncRunRecord& record) {
    // The order must match the header line in csv, column by column.
    const std::vector<std::string> fields{record.id.uuidString(),
                                          iso8601(record.started),
                                          record.profile,
                                          record.left,
                                          record.right,
                                          record.mode,
                                          record.state,
                                          std::to_string(record.plannedCopies),
                                          std::to_string(record.plannedDeletions),
                                          std::to_string(record.processed),
                                          std::to_string(record.skipped),
                                          std::to_string(record.failureCount)};
    std::string row;
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (index > 0) row += ',';
        row += csvField(fields[index]);
    }
    return row;
}

std::string csv(const std::vector<SyncRunRecord>& records) {
    std::string text = "id,date,profile,left,right,mode,state,plannedCopies,plannedDeletions,processed,skipped,errors";
    // The line break goes before each row, so no records leave just the header.
    for (const SyncRunRecord& record : records) text += "\n" + csvRow(record);
    return text;
}

void write(const std::string& text, const std::filesystem::path& file) { writeFileDurably(file, text); }

std::string damagedRunsText(const std::vector<std::pair<std::filesystem::path, std::string>>& damaged) {
    std::string text;
    for (const auto& entry : damaged) {
        if (!text.empty()) text += '\n';
        text += localizedFormat("“%@” could not be read and is shown as damaged.",
                                {sanitizedUTF8(entry.first.filename().string())});
    }
    return text;
}

}  // namespace skerro::SyncHistoryExport
