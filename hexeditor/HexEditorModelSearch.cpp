// The model's byte search: started and finished on the main thread, its body on a background queue.
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/BackgroundJob.h"
#include "engine/OpenDescriptor.h"
#include "hexeditor/HexEditorModel.h"
#include "hexeditor/HexFileAccess.h"
#include "platform/Localizer.h"

namespace skerro {

// Tries the ranges in the order given and returns the first match, so the caller's order decides
// which hit counts as the nearest. With `data` the bytes come from memory and neither `url` nor
// `stamp` is used; with null the file is read.
std::optional<HexRange> searchRanges(const std::vector<HexRange>& ranges, const HexBytes& pattern, bool backward,
                                     const std::shared_ptr<const HexBytes>& data, const std::filesystem::path& url,
                                     const HexFileStamp& stamp, OperationControl& control) {
    if (data) {
        const HexRangeReader fromMemory = [&](HexRange range) {
            return data->substr(static_cast<std::size_t>(range.lower), static_cast<std::size_t>(range.length()));
        };
        for (const HexRange& range : ranges)
            if (std::optional<HexRange> match = findPattern(pattern, range, backward, control, fromMemory))
                return match;
        return std::nullopt;
    }
    // The ranges were worked out from a byte count taken under this stamp, so a file that no
    // longer matches it must not be searched at those offsets.
    if (HexFileStamp::capture(url) != stamp) throw changedExternally();
    OpenDescriptor fd = openForReading(url);
    const HexRangeReader fromFile = [&](HexRange range) { return readExactly(fd.get(), range, url); };
    std::optional<HexRange> match;
    for (const HexRange& range : ranges)
        if ((match = findPattern(pattern, range, backward, control, fromFile))) break;
    // A file touched while it was searched may have moved the match, or hidden one.
    if (HexFileStamp::capture(url) != stamp) throw changedExternally();
    return match;
}

void HexEditorModel::startSearch(bool backward) {
    // One search at a time: `searching_` and `searchToken_` describe a single job, so a second
    // start is ignored until finishSearch() or cancelSearch() clears them.
    if (searching_) return;
    std::optional<HexBytes> pattern = inputBytes(searchText, searchHex);
    if (!pattern || static_cast<std::int64_t>(pattern->size()) > patternLimit) {
        message_ = localized("Enter a search pattern of up to 1 MiB.");
        return changed();
    }
    const auto n = static_cast<std::int64_t>(pattern->size());
    const std::int64_t count = byteCount();
    std::vector<HexRange> ranges;
    // The same pattern after a hit moves on from that hit; a new pattern, or one that was not
    // found, starts at the selection.
    const bool repeating = lastSearch_ == *pattern && lastHit_;
    if (!backward) {
        const std::int64_t start = repeating ? lastHit_->lower + 1 : selection_.lower;
        // The second range wraps round and runs n - 1 bytes past the start, so a match lying
        // across it is found. With count 100, n 4 and start 40 the ranges are 40 to 100 and 0 to
        // 43, and a match at 39 to 43 lies in the second. A repeated search steps one byte, not n,
        // so overlapping matches count.
        ranges = {{start, count}, {0, std::min(start + n - 1, count)}};
    } else {
        const std::int64_t end = repeating ? lastHit_->upper - 1 : std::min(selection_.upper, count);
        // The mirror of the forward case: with n 4 and end 40 the ranges are 0 to 40 and 37 to
        // 100. A match at 37 to 41 crosses the end and is found in the second.
        ranges = {{0, end}, {std::max<std::int64_t>(end - n + 1, 0), count}};
    }
    // While the rest of the file is still read nothing is edited yet: the search reads the file
    // under the stamp, as a paged one does.
    std::shared_ptr<const HexBytes> data;
    // The job gets its own copy, because edits on the main thread may change the buffer while it
    // runs.
    if (buffer_) data = std::make_shared<const HexBytes>(buffer_->data);
    auto token = std::make_shared<OperationControl>();
    searchToken_ = token;
    searching_ = true;
    message_ = localized("Searching\u2026");
    changed();

    // A cancelled search hands nothing back: the token is cancelled when the search is.
    BackgroundJob::call(
        [ranges, pattern = *pattern, backward, data, url = url_, stamp = stamp_](OperationControl& control) {
            return searchRanges(ranges, pattern, backward, data, url, stamp, control);
        },
        token, AfterCancel::drop,
        [weak = weak_from_this(), pattern = *pattern](CallResult<std::optional<HexRange>> outcome) {
            // The job holds the model only weakly: if the model is gone by now, the result is
            // discarded.
            if (std::shared_ptr<HexEditorModel> model = weak.lock()) model->finishSearch(outcome, pattern);
        });
}

void HexEditorModel::finishSearch(CallResult<std::optional<HexRange>>& outcome, const HexBytes& pattern) {
    searching_ = false;
    searchToken_.reset();
    if (!outcome.succeeded()) {
        message_ = errorDescription(outcome.error());
        return changed();
    }
    // Remembered even without a hit; an empty `lastHit_` then makes the next search start from the
    // selection again.
    lastSearch_ = pattern;
    lastHit_ = outcome.value();
    if (!lastHit_) {
        message_ = localized("Pattern not found.");
        return changed();
    }
    select(*lastHit_);
    message_ = localized("Match found.");
    changed();
}

void HexEditorModel::cancelSearch() {
    // The state is cleared at once without waiting for the job, so a new search may start straight
    // away.
    if (searchToken_) searchToken_->cancel();
    searchToken_.reset();
    searching_ = false;
    message_ = localized("Search cancelled.");
    changed();
}

}  // namespace skerro
