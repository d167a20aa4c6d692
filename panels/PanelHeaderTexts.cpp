/*
 * Builds the header, drive button and free space texts from plain values, keeping no state. Byte
 * counts are raised to at least 0 before formatting, and the sentences around them come from the
 * localizer.
 */
#include "panels/PanelHeaderTexts.h"

#include <algorithm>

#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "settings/Formatters.h"

namespace skerro::PanelHeaderTexts {

namespace {

std::string kibibytes(std::int64_t bytes) {
    bytes = std::max<std::int64_t>(bytes, 0);
    // Rounds up by remainder, since adding 1023 first could overflow near the largest value: 1024
    // gives 1, 1025 gives 2 and 0 stays 0.
    const std::int64_t rounded = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    // Falls back to ungrouped digits when the formatter returns nothing.
    return decimalFormatter().string(rounded).value_or(std::to_string(rounded)) + " k";
}

}  // namespace

std::string shortVolumeLabel(std::string_view name) {
    std::string_view first = name;
    const std::size_t start = name.find_first_not_of(' ');
    // Leading blanks are skipped, so " Data Disk" gives "Data"; a name that is empty or all blanks
    // stays whole.
    if (start != std::string_view::npos) {
        const std::size_t end = name.find(' ', start);
        first = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    }
    // Characters as the reader counts them, so a cut never splits one.
    const std::vector<std::string> characters = graphemeClusters(first);
    // Ten characters pass unchanged; eleven become nine plus the ellipsis, so the label never
    // exceeds ten.
    if (characters.size() <= 10) return std::string(first);
    std::string cut;
    for (std::size_t i = 0; i < 9; ++i) cut += characters[i];
    return cut + "\u2026";
}

std::string pathLine(std::string_view folderPath, std::string_view filter) {
    std::string line(folderPath);
    if (line.empty() || line.back() != '/') line += '/';
    line += filter.empty() ? std::string_view("*.*") : filter;
    return line;
}

std::string driveButtonTitle(std::string_view volumeName) { return "[-" + shortVolumeLabel(volumeName) + "-]"; }

std::string providerButtonTitle(std::string_view providerTitle) { return "[" + std::string(providerTitle) + "]"; }

std::string freeSpaceText(std::string_view volumeName, std::int64_t available, std::int64_t total) {
    return formatString(localized("[%@] %@ of %@ free"),
                        {std::string(volumeName), kibibytes(available), kibibytes(total)});
}

std::string freeOfTotalText(std::int64_t available, std::int64_t total) {
    return formatString(localized("%@ free of %@"), {byteCountFormatter().string(std::max<std::int64_t>(available, 0)),
                                                     byteCountFormatter().string(std::max<std::int64_t>(total, 0))});
}

}  // namespace skerro::PanelHeaderTexts
