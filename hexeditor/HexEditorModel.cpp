/*
 * Opens a file for the hex view and serves its bytes from one of three places: memory, a load
 * still running, or the disk. open() chooses by the stamped size, and readBytes() hides the choice
 * from the paging code. holdAllBytes() turns a running load into the in-memory buffer, or into a
 * paged file when the load fails. select() and movePage() end in refreshPage(), which reads the
 * visible page again and reports through the callbacks. The stamp taken at opening is what later
 * disk reads are checked against.
 */
#include "hexeditor/HexEditorModel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/BackgroundJob.h"
#include "engine/FileSystemSupport.h"
#include "engine/OpenDescriptor.h"
#include "hexeditor/HexFileAccess.h"
#include "hexeditor/HexFileLoad.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// The hook is a function-local static, built on first use, and the reference lets the setter and
// open() share it.
std::function<void(const fs::path&)>& openingReadHook() {
    static std::function<void(const fs::path&)> hook;
    return hook;
}

std::function<void(const fs::path&)>& loadingHook() {
    static std::function<void(const fs::path&)> hook;
    return hook;
}

// Integer division drops the remainder: offset 1000 gives 1 * 512 = 512. The callers clamp to zero
// first, since a negative offset would round towards zero instead of down.
std::int64_t pageFloor(std::int64_t offset) { return offset / HexEditorModel::pageSize * HexEditorModel::pageSize; }

}  // namespace

HexEditorModel::HexEditorModel(fs::path url, HexEditorServices services)
    : url_(std::move(url)), services_(std::move(services)) {
    // save() calls the coordinator without testing it, so one must exist from here on. The
    // clipboard and save dialog may stay null and are tested where they are used.
    if (!services_.coordinator) services_.coordinator = std::make_shared<DirectFileCoordinator>();
}

HexEditorModel::~HexEditorModel() {
    // holdAllBytes() empties load_ when it takes the bytes, so only a load nobody has taken is
    // abandoned.
    if (load_) load_->abandon();
}

void HexEditorModel::setOpeningReadHookForTesting(std::function<void(const fs::path&)> hook) {
    openingReadHook() = std::move(hook);
}

void HexEditorModel::setLoadingHookForTesting(std::function<void(const fs::path&)> hook) {
    loadingHook() = std::move(hook);
}

std::shared_ptr<HexEditorModel> HexEditorModel::open(const fs::path& url, HexEditorServices services) {
    // The constructor is private, which rules out make_shared. A shared_ptr must own the model
    // before weak_from_this() below can give a usable pointer.
    std::shared_ptr<HexEditorModel> model(new HexEditorModel(url, std::move(services)));
    model->stamp_ = HexFileStamp::capture(url);
    // A larger file skips this block, leaving buffer_ and load_ both empty, which is how isPaged()
    // recognises it.
    if (model->stamp_.size <= HexBuffer::sizeLimit) {
        if (openingReadHook()) openingReadHook()(url);
        OpenDescriptor fd = openForReading(url);
        // One byte more than the stamp's size tells a file that grew since; the read never asks for
        // more than the in-memory limit plus one.
        const std::int64_t whole = model->stamp_.size + 1;
        // A 100-byte file asks for 101 bytes and must get 100. A 200000-byte file asks for 65536
        // and must get them all. The largest file read whole here has 65535 bytes; one of 65536
        // already needs the job.
        const std::int64_t first = std::min(whole, firstReadSize);
        HexBytes head = readUpTo(fd.get(), 0, first, url);
        const std::int64_t expected = first == whole ? model->stamp_.size : first;
        if (static_cast<std::int64_t>(head.size()) != expected) throw changedExternally();
        // The length check cannot notice a rewrite of the same length, so the stamp is compared
        // again after the read.
        if (HexFileStamp::capture(url) != model->stamp_) throw changedExternally();
        if (first == whole) {
            model->buffer_.emplace(std::move(head));
        } else {
            // The first page shows now; the rest is read through the same descriptor by a job.
            model->load_ =
                std::make_shared<HexFileLoad>(std::move(fd), url, model->stamp_, std::move(head), loadingHook());
            model->loadedBytes_ = first;
            // The job's callbacks hold the model weakly, so a running load does not keep a closed
            // model alive.
            const std::weak_ptr<HexEditorModel> weak = model->weak_from_this();
            BackgroundJob::run(
                model->load_->makeJob(), model->load_->control(), QualityOfService::userInitiated,
                [weak](const TransferProgress& progress) {
                    Dispatch::main().async([weak, done = progress.doneBytes] {
                        if (std::shared_ptr<HexEditorModel> opened = weak.lock()) opened->loadProgressed(done);
                    });
                },
                [weak](const TransferResult&) {
                    if (std::shared_ptr<HexEditorModel> opened = weak.lock()) opened->finishLoading();
                });
        }
    }
    model->selection_ = model->byteCount() > 0 ? HexRange{0, 1} : HexRange{0, 0};
    model->refreshPage();
    return model;
}

std::int64_t HexEditorModel::byteCount() const {
    // While a load runs the stamp's size stands in, so paging and selection already cover the
    // whole file.
    return buffer_ ? static_cast<std::int64_t>(buffer_->data.size()) : stamp_.size;
}

const std::optional<HexBuffer>& HexEditorModel::buffer() {
    holdAllBytes();
    return buffer_;
}

bool HexEditorModel::holdAllBytes() {
    if (load_) {
        // load_ is emptied before take() can throw. In the handler the model therefore already
        // counts as paged, and refreshPage() reads from the disk instead of from the failed load.
        const std::shared_ptr<HexFileLoad> load = std::move(load_);
        try {
            buffer_.emplace(load->take());
        } catch (const std::exception& error) {
            message_ = errorDescription(error);
            // The page on screen was read before the file changed; read it again, as a paged one.
            refreshPage();
        }
    }
    return buffer_.has_value();
}

std::optional<int> HexEditorModel::loadingPercent() const {
    if (!load_) return std::nullopt;
    // The smaller value caps the result at 100. With 65536 of 200000 bytes read it is 32, the
    // fraction being dropped.
    return stamp_.size > 0 ? static_cast<int>(std::min(loadedBytes_, stamp_.size) * 100 / stamp_.size) : 0;
}

void HexEditorModel::loadProgressed(std::int64_t doneBytes) {
    // Progress is queued to the main thread, so it can arrive after the load was taken or report
    // less than the opening read already covered. Both are ignored.
    if (!load_ || doneBytes <= loadedBytes_) return;
    const std::optional<int> before = loadingPercent();
    loadedBytes_ = doneBytes;
    if (loadingPercent() != before) changed();
}

void HexEditorModel::finishLoading() {
    // An edit or a copy may have taken the bytes first, and then nothing is left to do.
    if (!load_) return;
    // On failure holdAllBytes() has already refreshed the page, so only success does it here.
    if (holdAllBytes()) refreshPage();
}

void HexEditorModel::changed() {
    if (onChange) onChange();
}

void HexEditorModel::setLocked(bool locked) {
    if (locked_ == locked) return;
    locked_ = locked;
    pendingNibble_.clear();
    changed();
}

void HexEditorModel::setGridHex(bool gridHex) {
    if (gridHex_ == gridHex) return;
    gridHex_ = gridHex;
    pendingNibble_.clear();
    changed();
}

void HexEditorModel::refreshPage() {
    const std::int64_t count = byteCount();
    const std::int64_t lastPageStart = pageFloor(std::max<std::int64_t>(count - 1, 0));
    // A delete can leave the page start beyond the end, so it is pulled back. With 1000 bytes the
    // last page starts at 512 and ends at 1000.
    pageStart_ = std::min(pageStart_, lastPageStart);
    const std::int64_t end = pageStart_ + std::min(count - pageStart_, pageSize);
    try {
        page_ = readBytes({pageStart_, end});
    } catch (const std::exception& error) {
        page_.clear();
        message_ = errorDescription(error);
    }
    if (onDirty) onDirty(isDirty());
    changed();
}

HexBytes HexEditorModel::readBytes(HexRange range) const {
    if (buffer_)
        return buffer_->data.substr(static_cast<std::size_t>(range.lower), static_cast<std::size_t>(range.length()));
    if (load_) return load_->read(range);
    // The stamp is compared even for an empty range, so a changed file is reported although
    // nothing would be read.
    if (HexFileStamp::capture(url_) != stamp_) throw changedExternally();
    if (range.empty()) return {};
    return readExactly(openForReading(url_).get(), range, url_);
}

void HexEditorModel::select(HexRange range) {
    const std::int64_t count = byteCount();
    pendingNibble_.clear();
    const std::int64_t lower = std::clamp<std::int64_t>(range.lower, 0, count);
    // Clamping the upper end to the lower one turns a reversed range into an empty one: {900, 100}
    // in 1000 bytes becomes {900, 900}.
    const std::int64_t upper = std::clamp<std::int64_t>(range.upper, lower, count);
    selection_ = {lower, upper};
    anchor_ = lower;
    // A selection at the very end still shows the last page: with 1024 bytes, offset 1024 counts
    // as 1023 and gives page start 512.
    pageStart_ = pageFloor(std::min(std::max<std::int64_t>(count - 1, 0), lower));
    refreshPage();
}

void HexEditorModel::selectByte(std::int64_t offset, bool extend) {
    const std::int64_t count = byteCount();
    if (offset < 0 || offset > count) return;
    pendingNibble_.clear();
    if (!extend) anchor_ = offset;
    // The byte under the anchor stays selected in both directions: anchor 10 and offset 5 give {5,
    // 11}. An offset equal to the count adds no byte. The page is not moved here; moveCursor()
    // does that afterwards.
    selection_ = {std::min(offset, anchor_), std::min(std::max(offset, anchor_) + (offset < count ? 1 : 0), count)};
    lastHit_.reset();
    changed();
}

void HexEditorModel::movePage(std::int64_t delta) {
    const std::int64_t count = byteCount();
    const std::int64_t lastIndex = std::max<std::int64_t>(count - 1, 0) / pageSize;
    const std::int64_t index = std::clamp<std::int64_t>(pageStart_ / pageSize + delta, 0, lastIndex);
    select({index * pageSize, std::min(index * pageSize + 1, count)});
}

std::string HexEditorModel::inspectorValue(int width, std::string_view bytes) const {
    if (static_cast<int>(bytes.size()) < width) return "\u2014";
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        // The most significant byte goes in first. Bytes 34 12 give 0x1234 = 4660 in little endian
        // and 0x3412 = 13330 in big endian.
        const int index = littleEndian ? width - 1 - i : i;
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(index)]);
    }
    return std::to_string(value);
}

std::string HexEditorModel::inspectorText() const {
    const std::int64_t index = selection_.lower - pageStart_;
    if (index < 0 || index >= static_cast<std::int64_t>(page_.size())) return "\u2014";
    // Only bytes of the visible page are used. At index 509 of a full page three remain, so UInt8
    // and UInt16 show values and the wider rows a dash.
    const std::string_view bytes = std::string_view(page_).substr(static_cast<std::size_t>(index), 8);
    static constexpr std::pair<const char*, int> rows[] = {
        {"UInt8  ", 1}, {"UInt16 ", 2}, {"UInt32 ", 4}, {"UInt64 ", 8}};
    std::string text;
    for (const auto& [label, width] : rows) {
        if (!text.empty()) text += '\n';
        text += label + inspectorValue(width, bytes);
    }
    return text;
}

}  // namespace skerro
