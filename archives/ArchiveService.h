#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HeldFolder.h"
#include "engine/SafeCopyRecord.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

namespace skerro {

class OperationControl;
class SafeCopyStore;

// All archive work of the program: recognising archives by name, the one bounded reader over
// libarchive that lists, tests and extracts, extraction through a private staging folder, and packing
// with the system's zip and tar. Nothing else calls libarchive. Every operation is synchronous, runs
// on the caller's (background) thread and keeps no state between calls. An operation opens the
// archive file once and reads every check and pass from that descriptor, never the name again.
namespace ArchiveService {

enum class Format { zip, tar, tarGz, tarBz2, tarXz, gzip, sevenZip, rar, other };

// The case name ("zip", "tarGz", "sevenZip", ...).
std::string_view formatName(Format format);

struct Entry {
    std::string path;              // normalized inner path: "/"-joined, no leading "/" or "./", no trailing "/"
    std::int64_t size;             // as recorded; -1 when the archive records none
    std::optional<Date> modified;  // whole seconds, as recorded
    bool isDirectory;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// The limits used throughout the program.
inline constexpr std::int64_t standardByteLimit = std::int64_t{1} << 35;  // 32 GiB
inline constexpr std::int64_t standardEntryLimit = 100000;
inline constexpr std::int64_t standardComponentLimit = 64;
inline constexpr std::int64_t quickLookByteLimit = std::int64_t{1} << 30;  // 1 GiB
inline constexpr std::size_t maximumPathBytes = 4096;
inline constexpr std::size_t maximumComponentBytes = 255;
// Past this many decompressed bytes, a stream that grew more than `maximumExpansion` times its
// compressed size is refused as a bomb.
inline constexpr std::int64_t expansionCheckStart = std::int64_t{64} << 20;
inline constexpr std::int64_t maximumExpansion = 1000;
// All entry paths of one archive together.
inline constexpr std::int64_t maximumPathText = std::int64_t{64} << 20;
// Always left free on the volume an extraction writes to.
inline constexpr std::int64_t freeSpaceMargin = std::int64_t{16} << 20;

// The single test of whether a file is an archive, by its last path component alone.
std::optional<Format> archiveKind(const std::filesystem::path& url);

// The safe relative form of an entry path, or DuvaneError::unsafeArchiveEntry with the path as given.
std::string normalizeArchivePath(std::string_view path, std::int64_t componentLimit);

// Reads the archive in one streaming pass: every header, and the data of selected plain files when
// `destination` is given (written below it) or of every plain file when `verifyData` is set. The
// filter selects entries whose path or an ancestor's path is a member; none selects all. Returns
// every entry except "." in archive order. Refuses unsafe paths, case- or normalization-duplicates,
// and more than the limits allow; a destination never receives links or special files.
std::vector<Entry> readArchive(const std::filesystem::path& url, const std::optional<std::set<std::string>>& filter,
                               const std::optional<std::filesystem::path>& destination, bool verifyData,
                               OperationControl* control, std::int64_t byteLimit, std::int64_t entryLimit,
                               std::int64_t componentLimit);

// The archive's entries with the standard limits, macOS resource-fork folders ("__MACOSX") left out.
std::vector<Entry> listEntries(const std::filesystem::path& url, OperationControl* control);

// The direct children of a folder ("" for the root), folders only implied by deeper paths made up,
// sorted by path in the Finder's order.
std::vector<Entry> childEntries(const std::string& folder, const std::vector<Entry>& entries);

// Before data is read: a header pass summing the declared sizes of plain files. Throws the limit
// error when the sum passes `byteLimit` or `maximumExpansion` times the archive's size.
void checkDeclaredSizes(const std::filesystem::path& url, OperationControl* control, std::int64_t byteLimit,
                        std::int64_t entryLimit, std::int64_t componentLimit);

// The archive test: the header pass, then every plain file read through; links and special files
// are refused as an extraction would refuse them.
void testArchive(const std::filesystem::path& url, OperationControl* control);

// What the extraction needs besides the reader's arguments.
struct ExtractionJournal {
    // When set, the unpack holds the protected-operation lock throughout and is journalled there: its
    // staging folder from before it is made, and each published top-level item as a native move. The
    // recovery check then finishes an interrupted publication, or removes an interrupted extraction
    // with the destination folder while nothing else is in it (the destination is a folder made for
    // the unpack).
    SafeCopyStore* store = nullptr;
    std::optional<Uuid> queueJobID;
    // An unpack straight into a folder: the folder unpackArchiveIntoNewFolder makes is its hidden
    // working folder (owner-only), and once everything is extracted into it the record stays open
    // ("destinationCommitted") for the caller, who moves the items out and then closes it.
    bool movingOut = false;
};

// Extracts the archive (or the filter's entries) into the existing empty folder `destination`
// through a ".skerro-extract-<UUID>" staging folder inside it; only a complete read publishes the
// top-level results, each by an exclusive rename. The destination is held first (the folder itself,
// never a link to one; anything else is refused as destinationExists) and every check and act inside
// it goes through its descriptor.
void extractArchive(const std::optional<std::set<std::string>>& filter, const std::filesystem::path& url,
                    const std::filesystem::path& destination, OperationControl* control, std::int64_t byteLimit,
                    std::int64_t entryLimit, std::int64_t componentLimit, const ExtractionJournal& journal = {});

// One archive unpacked into the existing empty folder in one pass with the standard limits: each
// header is checked against them and the folder's free space (the declared sizes too) before its
// data is read. The folder is held as extractArchive holds it, or given held.
void unpackArchive(const std::filesystem::path& url, const std::filesystem::path& destination,
                   OperationControl* control, const ExtractionJournal& journal = {});
void unpackArchive(const std::filesystem::path& url, const HeldFolder& destination, OperationControl* control,
                   const ExtractionJournal& journal = {});

// What an unpack that moves out hands its caller: its record, left open, and its hidden folder,
// held since it was made (entered from the parent, so that inPlace asks the parent's entry).
struct HiddenUnpack {
    SafeCopyRecord record;
    HeldFolder folder;
};

// The same into a new folder `name` made inside the held `parent`. Journalled, the record is stored
// before the folder is made, so the recovery check of a crash at any point finds the folder named by
// it; a failure removes the folder while it is still empty.
// Returns the open record and the held folder for a journal that is `movingOut`.
std::optional<HiddenUnpack> unpackArchiveIntoNewFolder(const std::filesystem::path& url, const HeldFolder& parent,
                                                       const std::string& name, OperationControl* control,
                                                       const ExtractionJournal& journal = {});

// The same for an archive file and an empty folder the caller holds open: both are used through
// these descriptors alone, never looked up by a name, and the archive is read from its start with
// its descriptor's offset left as it was. Nothing tells the format but the content: any archive but
// a lone gzip stream. Messages name the folder's entries by their names alone.
void unpackHeldArchive(int archive, int destination, OperationControl* control);

struct QuickLookExtraction {
    std::filesystem::path file;
    std::filesystem::path temporaryDirectory;  // holds the file alone; the receiver deletes it
};

// One file of a ZIP, alone in a fresh private "SkerroDuvane-QuickLook-<UUID>" folder.
QuickLookExtraction extractForQuickLook(const std::string& entryPath, const std::filesystem::path& url,
                                        std::int64_t size, std::int64_t byteLimit);

// The pack and basket check of one source: files, folders (recursively, at most 64 levels) and
// symbolic links pass; anything else is refused.
void checkSourceItem(const std::filesystem::path& item, OperationControl* control, int depth);

// Packs items of one folder with /usr/bin/zip or /usr/bin/tar into a staging folder beside the
// target, reads the result through and publishes it by an exclusive rename.
void packArchive(const std::filesystem::path& target, const std::vector<std::filesystem::path>& sources, Format format,
                 OperationControl* control, bool keepDSStore);

using BasketProgress = std::function<void(std::int64_t step, const std::string& name)>;

// The basket's ZIP: the items copied under unique names into a staging folder, packed, tested and
// published without replacing anything.
void zipBasket(const std::filesystem::path& target, const std::vector<std::filesystem::path>& items,
               OperationControl* control, const BasketProgress& progress);

// The copy names of the basket's items, in item order: names that fold alike (letter case, accents)
// get " (2)", " (3)", ... before their extension.
std::vector<std::string> basketCopyNames(const std::vector<std::filesystem::path>& items);

}  // namespace ArchiveService

}  // namespace skerro
