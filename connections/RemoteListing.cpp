/*
 * Turns the text that sftp and FTP servers print for a folder into file items, and throws for the
 * whole answer rather than pass over an entry it can't read. The sftp and LIST readers try each
 * line as "ls -l" and then as DOS; the MLSD reader takes its facts apart itself. The names they
 * keep go through one check that also refuses repeats. An NLST answer, read apart, can then
 * confirm an FTP listing name by name. Between calls only compiled expressions and a per-thread
 * date cache are kept.
 */
#include "connections/RemoteListing.h"

#include <ctime>
#include <map>
#include <set>

#include "core/DuvaneError.h"
#include "core/PathRoutines.h"
#include "platform/Calendar.h"
#include "platform/Localizer.h"
#include "platform/Regex.h"
#include "settings/Formatters.h"

namespace skerro {

namespace {

// Groups: 1 type letter, 2 nine permission letters, 3 owner, 4 group, 5 size or a device's "major,
// minor", 6 date, 7 name. The "\S*" passes over a mark such as "+" behind the letters. Exactly one
// blank is taken after the date, so a name's own leading blanks stay in group 7. parseLsLongLine
// picks groups by number.
const Regex& lsLongLineExpression() {
    static const Regex expression(
        R"(^([\-dlcbps])([rwxsStT\-]{9})\S*\s+(?:\d+|\?)\s+(\S+)\s+(\S+)\s+(\d+|\d+,\s*\d+)\s+([A-Za-z]{3}\s+\d{1,2}\s+(?:\d{1,2}:\d{2}|\d{4}))\s(.+)$)");
    return expression;
}

const Regex& dosLineExpression() {
    static const Regex expression(R"(^(\d{2}-\d{2}-\d{2,4})\s+(\d{1,2}:\d{2}(?:AM|PM)?)\s+(<DIR>|\d+)\s+(.+)$)",
                                  Regex::Options{.caseInsensitive = true});
    return expression;
}

std::string incompleteListingMessage() {
    return localized(
        "The SFTP directory listing could not be read completely. No incomplete file list will be displayed.");
}

}  // namespace

std::string incompleteFTPListingMessage() {
    return localized(
        "The FTP directory listing could not be read completely. No incomplete file list will be displayed.");
}

namespace {

// Gives 0 for what is not one whole number: "8, 1" stops std::stoll after one of its four
// characters, and a number past the 64-bit range makes it throw.
std::int64_t sizeValue(const std::string& digits) {
    try {
        std::size_t used = 0;
        const long long value = std::stoll(digits, &used);
        return used == digits.size() ? value : 0;
    } catch (...) {
        return 0;
    }
}

std::optional<int> monthNumber(std::string_view name) {
    static constexpr const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                             "jul", "aug", "sep", "oct", "nov", "dec"};
    if (name.size() != 3) return std::nullopt;
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < 12; ++i)
        if (lower == months[i]) return i;
    return std::nullopt;
}

// A local calendar time, or none when a field is out of range (no rolling over into the next month).
std::optional<Date> localDate(int year, int month, int day, int hour, int minute) {
    if (day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&fields);
    // A day up to 31 can still be too many for its month: April 31 comes back from mktime as May
    // 1, and the changed day or month gives it away.
    if (seconds == static_cast<std::time_t>(-1) || fields.tm_mday != day || fields.tm_mon != month) return std::nullopt;
    return dateFromTimeT(seconds);
}

int localYear(Date date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm fields{};
    localtime_r(&seconds, &fields);
    return fields.tm_year + 1900;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string trimmedBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Checks a parsed name against what a safe listing may hold; false fails the whole listing.
bool acceptName(const std::string& name, std::set<std::string>& seen) {
    // A "/" could lead out of the folder: joining a folder with the absolute name "/etc" yields
    // "/etc". The line readers build the url before this check, but the callers' throw drops that
    // item.
    if (name.empty() || name.find('/') != std::string::npos || containsControlCharacters(name)) return false;
    // insert reports false when the listing already held this name. "." and ".." are counted too,
    // as callers drop them only afterwards.
    return seen.insert(name).second;
}

}  // namespace

// Works on bytes and knows the UTF-8 forms of NEL (C2 85), LS (E2 80 A8) and PS (E2 80 A9). An
// empty text gives one empty line, and "a\r\nb" gives "a", "" and "b", so callers have to pass
// over blank lines.
std::vector<std::string> splitAtNewlines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t width = 0;
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r')
            width = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            width = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            width = 3;
        if (width == 0) {
            current += text[i];
            continue;
        }
        lines.push_back(std::move(current));
        current.clear();
        i += width - 1;
    }
    lines.push_back(std::move(current));
    return lines;
}

namespace {

// Takes a month, a day and either a time or a year. The digit and length checks come before each
// std::stoi, which therefore gets one to four digits and can't throw.
std::optional<Date> parsedListingDate(const std::string& text, Date now) {
    const std::vector<std::string> parts = words(text);
    if (parts.size() != 3 || !allDigits(parts[1]) || parts[1].size() > 2) return std::nullopt;
    const std::optional<int> month = monthNumber(parts[0]);
    if (!month) return std::nullopt;
    const int day = std::stoi(parts[1]);
    const std::string& last = parts[2];
    const std::size_t colon = last.find(':');
    if (colon != std::string::npos) {
        const std::string hours = last.substr(0, colon);
        const std::string minutes = last.substr(colon + 1);
        if (!allDigits(hours) || !allDigits(minutes) || hours.size() > 2 || minutes.size() != 2) return std::nullopt;
        const int year = localYear(now);
        std::optional<Date> date = localDate(year, *month, day, std::stoi(hours), std::stoi(minutes));
        if (!date) return std::nullopt;
        // With `now` at January 2, 2025, "Dec 30 10:00" first reads as December 2025, far ahead,
        // and becomes December 30, 2024. A time up to 86400 seconds ahead stays in this year, as
        // does one whose day the year before doesn't have.
        if (*date - now > std::chrono::seconds(86400)) {
            if (std::optional<Date> earlier = localDate(year - 1, *month, day, std::stoi(hours), std::stoi(minutes)))
                return earlier;
        }
        return date;
    }
    if (!allDigits(last) || last.size() != 4) return std::nullopt;
    return localDate(std::stoi(last), *month, day, 0, 0);
}

}  // namespace

// The lines of one listing (one `now`) share few dates, and every mktime looks at the time zone file
// again: answers are kept per thread for the same `now`, a bounded few.
std::optional<Date> parseListingDate(const std::string& text, Date now) {
    thread_local std::optional<Date> cachedNow;
    thread_local std::map<std::string, std::optional<Date>, std::less<>> cache;
    // An empty cachedNow differs from any `now`, so the first call comes through here too. `now`
    // matters because it picks the year of a date without one. At 512 entries the whole map is
    // emptied.
    if (cachedNow != now || cache.size() >= 512) {
        cache.clear();
        cachedNow = now;
    }
    if (auto found = cache.find(text); found != cache.end()) return found->second;
    const std::optional<Date> date = parsedListingDate(text, now);
    cache.emplace(text, date);
    return date;
}

// A line that doesn't match gives no item, and the listing readers then try the DOS form. An
// unreadable date or mode only leaves its field unset.
std::optional<FileItem> parseLsLongLine(const std::string& line, const std::filesystem::path& folder, Date now) {
    const std::optional<std::vector<std::string>> groups = lsLongLineExpression().firstMatchGroups(line);
    if (!groups) return std::nullopt;
    const std::string& type = (*groups)[1];
    std::string letters = (*groups)[2];
    // parsePermissions gets only r, w, x and "-". Small s and t include the execute right and
    // capitals lack it, so "rwsr-xr-T" becomes "rwxr-xr--"; the special bits themselves are
    // dropped.
    for (char& c : letters) {
        if (c == 's' || c == 't')
            c = 'x';
        else if (c == 'S' || c == 'T')
            c = '-';
    }
    FileItem item;
    std::string name = (*groups)[7];
    if (type == "l") {
        // Split at the first arrow: "a -> b" gives the name "a" and the target "b", 4 being the
        // arrow's length with its blanks. A line without an arrow stays a link with no target.
        const std::size_t arrow = name.find(" -> ");
        if (arrow != std::string::npos) {
            item.linkTarget = name.substr(arrow + 4);
            name = name.substr(0, arrow);
        }
        item.isSymlink = true;
    }
    item.name = name;
    item.url = folder / name;
    // The line doesn't tell what a link points to, so a link counts as a directory only when its
    // target is written with a final "/", as in "lib -> usr/lib/". It then gets the size -1 as
    // well.
    item.isDirectory =
        type == "d" || (type == "l" && item.linkTarget && !item.linkTarget->empty() && item.linkTarget->back() == '/');
    item.isHidden = !name.empty() && name.front() == '.';
    item.isSpecialFile = type == "p" || type == "s" || type == "c" || type == "b";
    // A device's size field holds "major, minor"; its size counts as 0.
    item.size = item.isDirectory ? -1 : sizeValue((*groups)[5]);
    item.modified = parseListingDate((*groups)[6], now);
    if (std::optional<mode_t> mode = parsePermissions(letters)) item.posixPermissions = static_cast<int>(*mode);
    item.owner = (*groups)[3];
    return item;
}

std::optional<FileItem> parseDOSLine(const std::string& line, const std::filesystem::path& folder) {
    const std::optional<std::vector<std::string>> groups = dosLineExpression().firstMatchGroups(line);
    if (!groups) return std::nullopt;
    FileItem item;
    item.name = (*groups)[4];
    item.url = folder / item.name;
    item.isHidden = !item.name.empty() && item.name.front() == '.';
    std::string sizeText = (*groups)[3];
    for (char& c : sizeText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    item.isDirectory = sizeText == "<DIR>";
    item.size = item.isDirectory ? -1 : sizeValue((*groups)[3]);
    // "MM-dd-yy" with a two-digit year, the time in 12 or 24 hours.
    const std::string& dateText = (*groups)[1];
    std::string timeText = (*groups)[2];
    for (char& c : timeText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The expression guarantees two digits each for month and day, so the fixed positions and
    // std::stoi hold. The month is made zero-based; "13" gives 12 and fails the range test below.
    const int month = std::stoi(dateText.substr(0, 2)) - 1;
    const int day = std::stoi(dateText.substr(3, 2));
    int year = std::stoi(dateText.substr(6));
    // Two digits are spread over 1969 to 2068: "24" becomes 2024, "68" becomes 2068 and "69"
    // becomes 1969.
    if (dateText.size() - 6 == 2) year += year < 69 ? 2000 : 1900;
    const std::size_t colon = timeText.find(':');
    int hour = std::stoi(timeText.substr(0, colon));
    const int minute = std::stoi(timeText.substr(colon + 1, 2));
    bool valid = month >= 0 && month < 12;
    // A closing M marks the 12-hour clock, where hours run from 1 to 12. The remainder turns 12
    // into 0 before PM adds 12: 12:30AM is 0:30, 12:30PM is 12:30 and 03:15PM is 15:15.
    if (timeText.back() == 'M') {
        valid = valid && hour >= 1 && hour <= 12;
        hour = hour % 12 + (timeText[timeText.size() - 2] == 'P' ? 12 : 0);
    }
    // A date out of range only leaves the time empty; the entry stays. Hours of the 24-hour clock
    // are checked in localDate.
    if (valid) item.modified = localDate(year, month, day, hour, minute);
    return item;
}

std::vector<FileItem> parseSFTPListing(const std::string& output, const std::filesystem::path& folder, Date now,
                                       bool acceptEmpty) {
    std::vector<FileItem> items;
    std::set<std::string> seen;
    bool readEntry = false;
    for (const std::string& line : splitAtNewlines(output)) {
        if (trimmedBlanks(line).empty()) continue;
        if (startsWith(line, "sftp> ") || line == "sftp>") continue;
        std::optional<FileItem> item = parseLsLongLine(line, folder, now);
        if (!item) item = parseDOSLine(line, folder);
        // A name with a newline character in it arrives here in pieces, and a piece that isn't a
        // full entry ends the whole call in this way.
        if (!item || !acceptName(item->name, seen)) throw DuvaneError::general(incompleteListingMessage());
        // Set before "." and ".." are dropped: a folder that lists only these two was really read
        // and gives an empty result, while an output without any entry throws unless `acceptEmpty`
        // is set.
        readEntry = true;
        if (item->name == "." || item->name == "..") continue;
        items.push_back(std::move(*item));
    }
    if (!readEntry && !acceptEmpty)
        throw DuvaneError::general(localized("The SFTP server returned no directory entries to verify."));
    return items;
}

namespace {

// The lines of an FTP answer, each without its "\n" or "\r\n". Only the text after the last line
// end may be empty: an empty line inside is a name's or a link target's own line feed.
std::vector<std::string> ftpAnswerLines(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The loop doesn't run again after a final line end, so "a\n" passes, while "a\n\nb" and a
        // lone "\n" throw.
        if (line.empty()) throw DuvaneError::general(incompleteFTPListingMessage());
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<std::int64_t> decimalValue(std::string_view digits) {
    // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the loop can't overflow;
    // longer numbers give none.
    if (!allDigits(digits) || digits.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// "YYYYMMDDHHMMSS" with optional fractions, in UTC.
std::optional<Date> machineListingDate(std::string_view text) {
    const std::string_view whole = text.substr(0, text.find('.'));
    // Fourteen digits make each fixed-position std::stoi below valid. "20240229153000.123" is read
    // as 15:30:00 on February 29, 2024, its fraction cut off.
    if (whole.size() != 14 || !allDigits(whole)) return std::nullopt;
    const auto field = [&](std::size_t at, std::size_t length) {
        return std::stoi(std::string(whole.substr(at, length)));
    };
    std::tm fields{};
    fields.tm_year = field(0, 4) - 1900;
    fields.tm_mon = field(4, 2) - 1;
    fields.tm_mday = field(6, 2);
    fields.tm_hour = field(8, 2);
    fields.tm_min = field(10, 2);
    fields.tm_sec = field(12, 2);
    if (fields.tm_mon < 0 || fields.tm_mon > 11 || fields.tm_mday < 1 || fields.tm_mday > 31 || fields.tm_hour > 23 ||
        fields.tm_min > 59 || fields.tm_sec > 60)
        return std::nullopt;
    const std::time_t seconds = ::timegm(&fields);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return dateFromTimeT(seconds);
}

std::string lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

std::vector<FileItem> parseFTPListing(const std::string& output, const std::filesystem::path& folder, Date now) {
    // Must match a whole line, and is asked for the first line alone. "total 12" further down goes
    // to the line readers, neither of which matches it, so the answer is refused.
    static const Regex totalLine("^total [0-9]+$");
    std::vector<FileItem> items;
    std::set<std::string> seen;
    const std::vector<std::string> lines = ftpAnswerLines(output);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // Servers put a "total" line first; anywhere else it is a name's second line.
        if (index == 0 && totalLine.matches(lines[index])) continue;
        std::optional<FileItem> item = parseLsLongLine(lines[index], folder, now);
        if (!item) item = parseDOSLine(lines[index], folder);
        if (!item || !acceptName(item->name, seen) ||
            (item->linkTarget && containsControlCharacters(*item->linkTarget)))
            throw DuvaneError::general(incompleteFTPListingMessage());
        if (item->name == "." || item->name == "..") continue;
        items.push_back(std::move(*item));
    }
    return items;
}

std::vector<FileItem> parseFTPMachineListing(const std::string& output, const std::filesystem::path& folder) {
    std::vector<FileItem> items;
    std::set<std::string> seen;
    for (const std::string& line : ftpAnswerLines(output)) {
        // "fact=value;fact=value; name": the facts end at the first blank, the name is the rest.
        const std::size_t blank = line.find(' ');
        // Facts close with ";" right before the blank. This also makes the search for ";" below
        // succeed for each fact, as one stands at blank - 1. In "type=file;size=5; a b" the blank
        // is at 17 and the name is "a b".
        if (blank == std::string::npos || (blank > 0 && line[blank - 1] != ';'))
            throw DuvaneError::general(incompleteFTPListingMessage());
        FileItem item;
        item.name = line.substr(blank + 1);
        std::string type;
        std::optional<std::int64_t> size;
        // unix.ownername wins in either order: it overwrites this, while unix.owner is taken only
        // as long as this is empty.
        std::string owner;
        std::size_t start = 0;
        while (start < blank) {
            const std::size_t end = line.find(';', start);
            const std::string fact = line.substr(start, end - start);
            start = end + 1;
            const std::size_t equals = fact.find('=');
            if (equals == std::string::npos || equals == 0) throw DuvaneError::general(incompleteFTPListingMessage());
            const std::string key = lowercase(std::string_view(fact).substr(0, equals));
            const std::string value = fact.substr(equals + 1);
            // Unknown facts are passed over. A size or date that can't be read just stays empty,
            // but a malformed unix.mode refuses the whole listing.
            if (key == "type")
                type = value;
            else if (key == "size" || key == "sizd")
                size = decimalValue(value);
            else if (key == "modify")
                item.modified = machineListingDate(value);
            else if (key == "unix.mode") {
                // At most five octal digits get through, so std::stoi can't overflow. The mask
                // below cuts off file type bits: 40755 becomes 0755.
                if (value.empty() || value.size() > 5 || value.find_first_not_of("01234567") != std::string::npos)
                    throw DuvaneError::general(incompleteFTPListingMessage());
                item.posixPermissions = std::stoi(value, nullptr, 8) & 07777;
            } else if (key == "unix.ownername" || (key == "unix.owner" && owner.empty()))
                owner = value;
        }
        const std::string kind = lowercase(type);
        // These lines leave before the name check because they may carry a path such as "/pub",
        // whose "/" would refuse the listing.
        if (kind == "cdir" || kind == "pdir") continue;
        if (!acceptName(item.name, seen)) throw DuvaneError::general(incompleteFTPListingMessage());
        if (item.name == "." || item.name == "..") continue;
        item.url = folder / item.name;
        item.isHidden = item.name.front() == '.';
        item.isDirectory = kind == "dir";
        if (kind == "os.unix=symlink" || kind.starts_with("os.unix=slink")) {
            item.isSymlink = true;
            // The target is cut from `type`, not from the lowercased `kind`, to keep its capitals:
            // "OS.unix=slink:/Data" gives "/Data".
            if (const std::size_t colon = type.find(':'); colon != std::string::npos) {
                item.linkTarget = type.substr(colon + 1);
                if (containsControlCharacters(*item.linkTarget))
                    throw DuvaneError::general(incompleteFTPListingMessage());
            }
        } else if (kind != "file" && kind != "dir") {
            item.isSpecialFile = true;
        }
        item.size = item.isDirectory ? -1 : size.value_or(0);
        if (!owner.empty()) item.owner = owner;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<FileItem> checkedFTPListing(std::vector<FileItem> items, const std::string& nameListing) {
    const std::vector<std::string> names = parseFTPNameListing(nameListing);
    // Comparing the counts first keeps the index within both lists. The readers of both sides drop
    // "." and "..", so neither shifts the pairs; the same names in another order are refused.
    bool agree = names.size() == items.size();
    for (std::size_t index = 0; agree && index < names.size(); ++index) agree = items[index].name == names[index];
    if (!agree) throw DuvaneError::general(incompleteFTPListingMessage());
    return items;
}

std::vector<std::string> parseFTPNameListing(const std::string& output) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line == "." || line == "..") continue;
        names.push_back(std::move(line));
    }
    return names;
}

bool isEchoOnlyOutput(const std::string& output, const std::string& first, const std::string& second) {
    std::vector<std::string> kept;
    for (const std::string& line : splitAtNewlines(output))
        if (!trimmedBlanks(line).empty()) kept.push_back(line);
    // Blank lines aside, these three must be all there is, in this order; one more line, such as
    // an entry or a message, gives false.
    return kept == std::vector<std::string>{"sftp> " + first, "sftp> " + second, "sftp> bye"};
}

std::vector<std::string> parseNameListing(const std::string& output) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        // Only "\n" ends a name here, so a "\r" or other newline character inside one is kept. "."
        // and ".." stay in the result too.
        if (line.empty() || startsWith(line, "sftp> ") || line == "sftp>") continue;
        names.push_back(std::move(line));
    }
    return names;
}

}  // namespace skerro
