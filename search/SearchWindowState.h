#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileItem.h"

namespace skerro {

class FileProvider;
class OperationControl;

// The find-files window's decisions that need no widget: how typed texts become search roots and
// keywords, and the status texts of a run.
struct SearchWindowState {
    // Splits at every character in `separators`, dropping empty pieces.
    static std::vector<std::string> splitTextList(std::string_view text, std::string_view separators);

    // The "Search in:" text as roots: split at ";", each piece trimmed of blanks and tabs, empty pieces
    // dropped, a leading "~" expanded to the home folder, and a relative piece taken inside
    // `openingFolder` (the folder the window opened with, not the program's working folder).
    static std::vector<std::filesystem::path> roots(std::string_view text, const std::filesystem::path& openingFolder);

    // The keyword text split at "," and ";", each piece trimmed of blanks and tabs, empty ones dropped.
    static std::vector<std::string> keywords(std::string_view text);

    // "2.4" for 2.44: one decimal, always with a period, whatever the locale.
    static std::string oneDecimal(double value);
    // "37 %" for 0.375: the fraction in whole percent, cut.
    static std::string percentText(double fraction);
    // "%ld found · %ld checked".
    static std::string countsText(long found, long checked);
    // "Finished – 12 found · 4031 checked · 2.4 s", or "Stopped – …"; an index run adds " · file index",
    // and a finished index run without hits gives the no-matches text instead. Folders the run could
    // not list add " · unreadable folders: 3"; an index that held more paths than were read (at most
    // `indexCutAt`) adds " · only the first 100000 index results"; a walk made because the index's
    // service was not running says so right after "Finished – ".
    static std::string finishText(bool finished, long found, long checked, double elapsedSeconds, bool indexRun,
                                  long unreadable = 0, std::optional<long> indexCutAt = std::nullopt,
                                  bool indexNotRunning = false);

    // The rows actions work on: the selected rows, else the clicked row, else row 0; rows past the
    // results left out; ascending.
    static std::vector<int> actionRows(const std::set<int>& selected, int clickedRow, int resultCount);
};

// Which of the selected hits a preview from a server copies, decided before anything is copied.
struct PreviewStagingPlan {
    static constexpr std::size_t fileLimit = 10;
    static constexpr std::int64_t byteLimit = 200'000'000;

    enum class Outcome { nothingToPreview, tooLarge, copy };
    Outcome outcome = Outcome::nothingToPreview;
    std::vector<FileItem> files;  // the files to copy, at most fileLimit, folders left out

    // Folders are left out, then the first ten files; their listed sizes (a size below 1 counting as
    // 0) may add up to byteLimit bytes at most.
    static PreviewStagingPlan plan(const std::vector<FileItem>& selected);

    // Copies the planned files through the provider (off the main thread). Empty when there is nothing
    // to copy or copying fails; the copies of the files that arrived when only some did; a run
    // cancelled by the time it ends deletes its copies and gives none.
    std::vector<std::filesystem::path> copy(FileProvider& provider, OperationControl& control) const;
};

}  // namespace skerro
