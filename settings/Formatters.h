#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "settings/SizeDisplay.h"

namespace skerro {

// The texts in which every window shows sizes, dates, permissions and rates. The formatters are made on
// first use in the process's locale and time zone (the environment's) and live for the whole process.

// Byte counts in decimal units as files are counted (1 KB = 1000 bytes): "999 bytes", "1 byte", "1 KB",
// "1.2 MB", "1.23 GB"; no fraction for bytes and KB, at most one for MB and two from GB up. Zero is
// "0 bytes", never a word. Safe on any thread.
class ByteCountFormatter {
public:
    std::string string(std::int64_t bytes) const;
    // The size as a size field takes it: in the largest unit that writes it exactly with at most three
    // fraction digits, without grouping ("1,45 MB", "1.5 KB", "999 B"), so reading it back gives the
    // same bytes.
    std::string exactString(std::int64_t bytes) const;
};

// Whole numbers with the grouping separators of the locale ("1,234,567"). Safe on any thread.
class DecimalFormatter {
public:
    std::optional<std::string> string(std::int64_t number) const;
};

// The dates of file lists: a pattern of date-field letters ("dd.MM.yy HH:mm"), or the locale's short
// date and time styles. Guarded by its own lock.
class ListDateFormatter {
public:
    ListDateFormatter();
    ~ListDateFormatter();
    ListDateFormatter(const ListDateFormatter&) = delete;
    ListDateFormatter& operator=(const ListDateFormatter&) = delete;

    std::string string(Date date) const;
    // A pattern that cannot be read falls back to the short styles; the result says which happened.
    bool setPattern(const std::string& pattern);
    void setShortStyles();
    // The pattern in effect (for the short styles the locale's own).
    std::string pattern() const;

    // Rebuilds the formatter for another locale and time zone, keeping the pattern.
    void setLocale(const std::string& locale, const std::string& timeZone);

private:
    struct State;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

const ByteCountFormatter& byteCountFormatter();
const DecimalFormatter& decimalFormatter();
ListDateFormatter& listDateFormatter();

// The date-format setting in effect; "dd.MM.yy HH:mm" until the settings set it.
std::string listDateFormat();
void setListDateFormat(std::string format);
// Puts listDateFormat() into listDateFormatter(): a pattern, or the short styles when it is empty.
void applyDateFormatSetting();

// Makes every shared formatter use a locale ("de_DE") and a time zone ("Europe/Berlin"); empty texts
// mean the process's own. The UI calls it with the user's locale; tests with fixed ones.
void setFormattingLocale(const std::string& locale, const std::string& timeZone = {});

// A size in lists and details: "—" for a negative count (folders carry -1); human: the byte-count text;
// exact: the grouped number, a blank and the localized word "bytes". Without a display mode the
// sizeDisplay setting of AppSettings::shared() decides (main thread).
std::string formatSize(std::int64_t bytes, SizeDisplay display);
std::string formatSize(std::int64_t bytes);
// The same for narrow columns: the exact form is the grouped number alone.
std::string formatSizeCompact(std::int64_t bytes, SizeDisplay display);
std::string formatSizeCompact(std::int64_t bytes);

// The ten-character permission text: the type character ('d', 'l' or '-') and rwx or '-' for the nine
// bits from owner read to others execute; set-id and sticky bits are not shown. "" without a mode.
std::string permissionString(std::optional<mode_t> mode, char type);

// Typed permissions to bits, blanks and tabs around ignored: three or four octal digits ("755",
// "4755"), or nine characters "rwxr-xr-x" (each its own letter or '-'), optionally after a type
// character ("drwxr-xr-x"). Nothing for anything else.
std::optional<mode_t> parsePermissions(std::string_view text);

// A transfer rate: the byte-count text of the whole bytes per second followed by "/s"; "–" for zero,
// a negative value, infinity or not-a-number.
std::string formatTransferRate(double bytesPerSecond);

}  // namespace skerro
