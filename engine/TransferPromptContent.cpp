/*
 * Builds the texts and button rules of the conflict and error prompts as plain values, and turns a
 * pressed button back into an answer. The make functions read a request or an exception and fill
 * in what is displayed. The answer functions are static and work from the tag or index alone, so
 * button numbering is what ties the two halves together.
 */
#include "engine/TransferPromptContent.h"

#include <algorithm>

#include "core/DuvaneError.h"
#include "core/PathRoutines.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "settings/Formatters.h"

namespace skerro {

namespace {

ConflictPromptContent::Item itemOf(const std::filesystem::path& path, bool isDirectory, std::int64_t size,
                                   const std::optional<Date>& date) {
    ConflictPromptContent::Item item;
    item.path = sanitizedUTF8(path.native());
    item.isDirectory = isDirectory;
    // A folder's size and date are ignored, even if the request carries them.
    item.detail = isDirectory ? localized("Folder")
                              : formatSize(size) + " · " + (date ? listDateFormatter().string(*date) : std::string());
    return item;
}

}  // namespace

std::string conflictDateSentence(const std::optional<Date>& sourceDate, const std::optional<Date>& destinationDate) {
    // Without both dates neither side can be called newer, so nothing is claimed.
    if (!sourceDate || !destinationDate) return {};
    if (*sourceDate > *destinationDate) return localized("The source is newer.");
    if (*sourceDate < *destinationDate) return localized("The existing item is newer.");
    return localized("Both have the same date.");
}

ConflictPromptContent ConflictPromptContent::make(const ConflictRequest& request) {
    ConflictPromptContent content;
    content.title = localized("File already exists");
    content.heading = localized("The destination already contains an item with this name.");
    content.source = itemOf(request.source, request.sourceIsDirectory, request.sourceSize, request.sourceDate);
    content.destination =
        itemOf(request.destination, request.destinationIsDirectory, request.destinationSize, request.destinationDate);
    content.statusLine = conflictDateSentence(request.sourceDate, request.destinationDate) + "  " +
                         (request.vavoZorevEnabled ? localized("VavoZorev: an overwrite requires a verified backup.")
                                                   : localized("VavoZorev: overwrite protection is disabled."));
    // One folder is enough: a file meeting a folder of the same name is blocked too.
    const bool folderInvolved = request.sourceIsDirectory || request.destinationIsDirectory;
    content.overwriteEnabled = !folderInvolved;
    // This must agree with overwriteEnabled, or Return would give an answer whose button is
    // disabled.
    content.returnAnswer = folderInvolved ? ConflictResolution::skip : ConflictResolution::overwrite;
    return content;
}

ConflictAnswer ConflictPromptContent::answer(int tag, bool applyToAllChecked) {
    // Clamping keeps the cast within tags 0 to 4: 7 becomes 4 and -1 becomes 0.
    const auto resolution = static_cast<ConflictResolution>(std::clamp(tag, 0, 4));
    return {resolution, applyToAllChecked || resolution == ConflictResolution::overwriteOlder};
}

std::array<std::string, 4> ErrorPromptContent::buttonTitles() {
    return {localized("Skip"), localized("Skip All"), localized("Retry"), localized("Cancel")};
}

// The indexes follow buttonTitles, so reordering the titles means reordering these cases.
ErrorAnswer ErrorPromptContent::answer(int index) {
    switch (index) {
        case 0: return ErrorAnswer::skip;
        case 1: return ErrorAnswer::skipAll;
        case 2: return ErrorAnswer::retry;
        // Covers index 3, the Cancel button, as well as values outside the row such as -1.
        default: return ErrorAnswer::cancel;
    }
}

ErrorPromptContent ErrorPromptContent::make(const std::exception_ptr& error, const std::filesystem::path& item) {
    ErrorPromptContent content;
    content.message = localizedFormat("Problem with “%@”", {sanitizedUTF8(displayedLastPathComponent(item))});
    content.informativeText = error ? errorDescription(error) : std::string();
    const DuvaneError::Kind kind = errorFacts(error).kind;
    content.offersRetry = kind != DuvaneError::Kind::unsupported && kind != DuvaneError::Kind::unsupportedType;
    return content;
}

}  // namespace skerro
