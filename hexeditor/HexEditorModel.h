#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hexeditor/HexBuffer.h"
#include "hexeditor/HexEditorServices.h"
#include "hexeditor/HexFileStamp.h"
#include "platform/BackgroundCall.h"

namespace skerro {

class HexFileLoad;
class OperationControl;

enum class HexEditOperation { overwrite, insert, deleteBytes };

// The model behind one hex editor window: the open file and the stamp it was read under, its bytes in
// memory with their history (files up to 64 MiB; beyond the first read, a job reads the rest while
// the first page shows) or paged from disk read-only (larger files), the
// visible 512-byte page, the selection, the read-only lock, the inputs of the view, searching,
// copying and both saves. The view shows what it holds and calls its operations; onChange tells it
// to show it again. Main thread only; a search's body runs on a background queue on copies.
class HexEditorModel : public std::enable_shared_from_this<HexEditorModel> {
public:
    static constexpr std::int64_t pageSize = 512;
    static constexpr std::int64_t copyLimit = 0x100000;
    static constexpr std::int64_t patternLimit = 0x100000;
    // The opening's own read: the whole of a smaller file, else the first pages.
    static constexpr std::int64_t firstReadSize = 0x10000;

    // Opens the file: in memory up to HexBuffer::sizeLimit bytes, else paged. Throws the stamp's
    // refusal, the system's error or "The file changed externally. Reopen it before editing." when
    // the file changed while its first bytes were read. A file larger than the first read is read on
    // by a job; when that read fails (the file changed meanwhile) the message says why and the file
    // stays read-only as a paged one.
    static std::shared_ptr<HexEditorModel> open(const std::filesystem::path& url, HexEditorServices services = {});
    // Test seams: the first runs between the first stamp and the opening read, the second on the
    // loading job before it reads the rest of the file.
    static void setOpeningReadHookForTesting(std::function<void(const std::filesystem::path&)> hook);
    static void setLoadingHookForTesting(std::function<void(const std::filesystem::path&)> hook);

    HexEditorModel(const HexEditorModel&) = delete;
    HexEditorModel& operator=(const HexEditorModel&) = delete;
    ~HexEditorModel();

    // ---- What the view shows ----
    const std::filesystem::path& url() const { return url_; }
    const HexFileStamp& stamp() const { return stamp_; }
    // The bytes in memory; waits for the rest of the file while it is still read.
    const std::optional<HexBuffer>& buffer();
    // The rest of the file is still read: the pages shown come from the file meanwhile.
    bool loading() const { return load_ != nullptr; }
    // How much of the file the load has read, in whole percent; nothing once it is not loading.
    std::optional<int> loadingPercent() const;
    // Read-only pages from disk: a file beyond the editable limit, or one whose load failed.
    bool isPaged() const { return !buffer_ && !load_; }
    bool canUndo() const { return buffer_ && !buffer_->past.empty(); }
    bool canRedo() const { return buffer_ && !buffer_->future.empty(); }
    const HexBytes& page() const { return page_; }
    std::int64_t pageStart() const { return pageStart_; }
    HexRange selection() const { return selection_; }
    // The byte the keyboard stands on: the end of the selection away from where it was started.
    std::int64_t caret() const {
        return selection_.lower < anchor_ ? selection_.lower : std::max(selection_.upper - 1, anchor_);
    }
    bool locked() const { return locked_; }
    const std::string& message() const { return message_; }
    bool searching() const { return searching_; }
    bool gridHex() const { return gridHex_; }
    const std::string& pendingNibble() const { return pendingNibble_; }
    std::optional<HexRange> lastHit() const { return lastHit_; }

    std::int64_t byteCount() const;
    // An edit of a file still read waits for the rest first.
    bool isEditable() const { return !isPaged() && !locked_ && !searching_; }
    bool isDirty() const { return buffer_ && buffer_->isDirty(); }
    bool canSaveInPlace() const;
    // Four lines, UInt8 to UInt64, of the bytes of the page at the selection.
    std::string inspectorText() const;
    std::string inspectorValue(int width, std::string_view bytes) const;

    // ---- Inputs the view binds and writes directly ----
    std::string searchText;
    bool searchHex = true;
    std::string editText;
    bool editHex = true;
    std::string offsetText;
    bool offsetHex = true;
    bool littleEndian = true;
    // A half-typed byte is dropped when the lock or the grid input changes.
    void setLocked(bool locked);
    void setGridHex(bool gridHex);

    // ---- Callbacks ----
    std::function<void()> onSave;       // after every successful in-place save
    std::function<void(bool)> onDirty;  // after every page refresh and save
    std::function<void()> onChange;     // whenever something the view shows may have changed

    // ---- Opening, paging and selection ----
    void refreshPage();
    // Bytes within the byte count: from memory, or read from the file after a stamp check.
    HexBytes readBytes(HexRange range) const;
    void select(HexRange range);
    void selectByte(std::int64_t offset, bool extend);
    void movePage(std::int64_t delta);

    // ---- Editing ----
    void editBytes(HexEditOperation operation);
    void undoOrRedo(bool redo);
    bool typeInGrid(const std::string& character);
    void moveCursor(std::int64_t delta, bool extend);
    void goToOffset();
    void copySelection(bool hex);
    // The clipboard's text into the edit input; nothing changes when it holds none.
    void pasteIntoEditText();

    // ---- Search ----
    void startSearch(bool backward);
    void cancelSearch();

    // ---- Saving ----
    bool save();
    void saveACopy();

    // The proposed name of a copy: "data.bin" gives "data-copy.bin".
    static std::string proposedCopyName(const std::filesystem::path& file);

private:
    HexEditorModel(std::filesystem::path url, HexEditorServices services);

    // Takes the bytes of a load still running, waiting for them; false when the file is paged or its
    // load failed (the message then says why, and the page is read again from the file).
    bool holdAllBytes();
    void finishLoading();
    void loadProgressed(std::int64_t doneBytes);
    void changed();
    std::optional<HexBytes> inputBytes(const std::string& text, bool hex) const;
    // A search's outcome: a match, no match, or a failure.
    void finishSearch(CallResult<std::optional<HexRange>>& outcome, const HexBytes& pattern);
    void writeCoordinated(const std::filesystem::path& file, const HexBuffer& buffer);

    std::filesystem::path url_;
    HexFileStamp stamp_;
    std::optional<HexBuffer> buffer_;
    std::shared_ptr<HexFileLoad> load_;
    std::int64_t loadedBytes_ = 0;
    HexBytes page_;
    std::int64_t pageStart_ = 0;
    HexRange selection_;
    bool locked_ = true;
    std::string message_;
    bool searching_ = false;
    bool gridHex_ = true;
    std::string pendingNibble_;
    std::shared_ptr<OperationControl> searchToken_;
    std::int64_t anchor_ = 0;
    std::optional<HexBytes> lastSearch_;
    std::optional<HexRange> lastHit_;
    HexEditorServices services_;
};

// The body of a search, on a background thread: each range in order, the first match ends it. With
// `data` the bytes are searched in memory; without, the file is read from disk and its stamp must
// equal `stamp` before and after, else it fails with "The file changed externally. Reopen it before
// editing." even when a match was found.
std::optional<HexRange> searchRanges(const std::vector<HexRange>& ranges, const HexBytes& pattern, bool backward,
                                     const std::shared_ptr<const HexBytes>& data, const std::filesystem::path& url,
                                     const HexFileStamp& stamp, OperationControl& control);

// Writes a new file at `destination` that replaces nothing: a temporary beside it is written and
// flushed, then renamed to the name only when nothing is there, and the folder flushed. The file gets
// the mode a new file gets. A failure (an existing file, no room, no permission) throws the system's
// error and leaves nothing under the name.
void writeNewFile(const std::filesystem::path& destination, std::string_view bytes);

}  // namespace skerro
