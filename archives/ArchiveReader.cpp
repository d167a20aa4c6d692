// The one reader over libarchive: names, limits, the safe path check, and writing selected entries
// below a staging folder through held descriptors.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>

#include "archives/ArchiveService.h"
#include "archives/ArchiveSupport.h"
#include "core/Checksum.h"
#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/FileSystemSupport.h"
#include "engine/OpenDescriptor.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace fs = std::filesystem;

namespace skerro {

namespace ArchiveService {

namespace {

constexpr std::size_t blockSize = 65536;

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The reader's failure keeps libarchive's error number (our own read's errno, or its format code) when
// it has one.
DuvaneError readFailure(archive* a = nullptr) {
    DuvaneError error = DuvaneError::processFailed("libarchive", localized("Archive could not be read safely."));
    if (a != nullptr && archive_errno(a) > 0)
        return error.withCode(std::error_code(archive_errno(a), std::generic_category()));
    return error;
}

// Entry names come out as UTF-8 whatever the process's locale: libarchive converts names to the
// character set of the thread's locale, which would drop every non-ASCII name under "C".
class Utf8NamesScope {
public:
    Utf8NamesScope() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8 != static_cast<locale_t>(nullptr)) previous_ = uselocale(utf8);
    }
    ~Utf8NamesScope() {
        if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
    }
    Utf8NamesScope(const Utf8NamesScope&) = delete;
    Utf8NamesScope& operator=(const Utf8NamesScope&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

struct ArchiveHandle {
    archive* handle = archive_read_new();
    ~ArchiveHandle() {
        if (handle != nullptr) archive_read_free(handle);
    }
};

// The SHA-256 of what was written, and of the same bytes read back from the file.
class Digest {
public:
    Digest() : context_(EVP_MD_CTX_new()) {
        if (context_ == nullptr || EVP_DigestInit_ex(context_, Checksum::sha256Method(), nullptr) != 1)
            throw readFailure();
    }
    ~Digest() { EVP_MD_CTX_free(context_); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    void add(const void* data, std::size_t size) { EVP_DigestUpdate(context_, data, size); }
    std::array<unsigned char, 32> finish() {
        std::array<unsigned char, 32> result{};
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_, result.data(), &length);
        return result;
    }

private:
    EVP_MD_CTX* context_;
};

void writeAll(int fd, const char* data, std::size_t size, const fs::path& target) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw DuvaneError::fromErrno(target);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// What was written to one file, to be compared with what reads back from it: the bytes themselves
// while there are few of them, their SHA-256 once there are more. Most entries are small, and two
// digests of their bytes cost more than keeping them.
class WrittenData {
public:
    static constexpr std::size_t keptLimit = std::size_t{1} << 20;

    // Starts a new file; the kept bytes' buffer is reused.
    void reset() {
        kept_.clear();
        digest_.reset();
        size_ = 0;
    }

    void add(const char* data, std::size_t size) {
        size_ += static_cast<std::int64_t>(size);
        if (!digest_ && kept_.size() + size <= keptLimit) {
            kept_.insert(kept_.end(), data, data + size);
            return;
        }
        if (!digest_) {
            digest_.emplace();
            digest_->add(kept_.data(), kept_.size());
            kept_.clear();
        }
        digest_->add(data, size);
    }

    // Reads the file back from its start through the descriptor it was written with and compares it
    // with what was written.
    void verify(int fd, std::vector<char>& buffer, const fs::path& target) {
        std::optional<Digest> readBack;
        if (digest_) readBack.emplace();
        std::int64_t offset = 0;
        for (;;) {
            const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), offset);
            if (count < 0) {
                if (errno == EINTR) continue;
                throw DuvaneError::fromErrno(target);
            }
            if (count == 0) break;
            if (offset + count > size_) throw DuvaneError::sourceChanged(target.string());
            if (readBack)
                readBack->add(buffer.data(), static_cast<std::size_t>(count));
            else if (std::memcmp(buffer.data(), kept_.data() + offset, static_cast<std::size_t>(count)) != 0)
                throw DuvaneError::sourceChanged(target.string());
            offset += count;
        }
        if (offset != size_ || (readBack && readBack->finish() != digest_->finish()))
            throw DuvaneError::sourceChanged(target.string());
    }

private:
    std::vector<char> kept_;
    std::optional<Digest> digest_;
    std::int64_t size_ = 0;
};

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// The mode bits an extracted file keeps: the owner may read and write, nobody else may write
// unless the group had it and the umask allows it; set-ID and sticky bits never survive.
mode_t extractedMode(mode_t archived) { return (archived | 0600) & 0775 & ~detail::currentUmask(); }
// The same rule for a folder, which its owner must also be able to enter.
mode_t extractedFolderMode(mode_t archived) { return (archived | 0700) & 0775 & ~detail::currentUmask(); }
// A folder the archive has no entry of its own for gets what mkdir would have given it, capped as
// the rule caps the others.
mode_t impliedFolderMode() { return 0775 & ~detail::currentUmask(); }

std::string joined(const std::vector<std::string>& components, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + components[i];
    return path;
}

// The folders of a staging tree, walked and made relative to held descriptors: openat with
// O_NOFOLLOW at every step, mkdirat 0700 for what is missing. The last folder used stays open, since
// archives usually keep a folder's entries together. The folders it made stay private while entries
// are written into them; finish() then gives each its archived mode and date.
class FolderWalker {
public:
    FolderWalker(int rootFd, fs::path rootPath) : rootFd_(rootFd), rootPath_(std::move(rootPath)) {}

    // The folder of the given components (all of them), created where missing.
    int folder(const std::vector<std::string>& components) {
        if (components.empty()) return rootFd_;
        if (cached_ && cachedComponents_ == components) return cached_.get();
        OpenDescriptor current;
        int parent = rootFd_;
        fs::path path = rootPath_;
        for (std::size_t i = 0; i < components.size(); ++i) {
            const std::string& name = components[i];
            path /= name;
            if (::mkdirat(parent, name.c_str(), 0700) == 0)
                made_.emplace(joined(components, i + 1), MadeFolder{i + 1});
            else if (errno != EEXIST)
                throw DuvaneError::fromErrno(path);
            const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) throw DuvaneError::fromErrno(path);
            current.reset(fd);
            parent = fd;
        }
        cached_ = std::move(current);
        cachedComponents_ = components;
        return cached_.get();
    }

    // The archive's own entry for the folder at `path`: its mode, and its date when it has one. Only
    // a folder this walk made takes them.
    void describe(const std::string& path, mode_t archivedMode, std::optional<time_t> modified) {
        const auto found = made_.find(path);
        if (found == made_.end()) return;
        found->second.archivedMode = archivedMode;
        found->second.modified = modified;
    }

    // Every folder made gets its mode and date, deepest first, so that nothing written below a folder
    // afterwards moves its date again; each is opened anew from the root, never through a link.
    void finish() {
        cached_.reset();
        cachedComponents_.clear();
        std::vector<std::pair<std::string, MadeFolder>> folders(made_.begin(), made_.end());
        std::stable_sort(folders.begin(), folders.end(),
                         [](const auto& a, const auto& b) { return a.second.depth > b.second.depth; });
        for (const auto& [relative, facts] : folders) {
            const fs::path path = rootPath_ / relative;
            OpenDescriptor current;
            int parent = rootFd_;
            for (const std::string& name : splitPath(relative)) {
                const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0) throw DuvaneError::fromErrno(path);
                current.reset(fd);
                parent = fd;
            }
            const mode_t mode = facts.archivedMode ? extractedFolderMode(*facts.archivedMode) : impliedFolderMode();
            if (::fchmod(current.get(), mode) != 0) throw DuvaneError::fromErrno(path);
            if (facts.modified) {
                struct timespec times[2];
                times[0].tv_sec = 0;
                times[0].tv_nsec = UTIME_OMIT;
                times[1].tv_sec = *facts.modified;
                times[1].tv_nsec = 0;
                if (::futimens(current.get(), times) != 0) throw DuvaneError::fromErrno(path);
            }
        }
    }

private:
    struct MadeFolder {
        std::size_t depth = 0;
        std::optional<mode_t> archivedMode;
        std::optional<time_t> modified;
    };

    int rootFd_;
    fs::path rootPath_;
    OpenDescriptor cached_;
    std::vector<std::string> cachedComponents_;
    std::map<std::string, MadeFolder> made_;  // by path below the root
};

// The entry's path as the archive holds it: its own bytes where they are valid UTF-8 (a header
// whose name the locale cannot convert still carries them), else libarchive's UTF-8 form.
std::optional<std::string> entryPath(archive_entry* entry) {
    if (entry == nullptr) return std::nullopt;
    if (const char* raw = archive_entry_pathname(entry); raw != nullptr && isValidUTF8(raw)) return std::string(raw);
    if (const char* utf8 = archive_entry_pathname_utf8(entry); utf8 != nullptr && isValidUTF8(utf8))
        return std::string(utf8);
    return std::nullopt;
}

}  // namespace

std::string_view formatName(Format format) {
    switch (format) {
        case Format::zip: return "zip";
        case Format::tar: return "tar";
        case Format::tarGz: return "tarGz";
        case Format::tarBz2: return "tarBz2";
        case Format::tarXz: return "tarXz";
        case Format::gzip: return "gzip";
        case Format::sevenZip: return "sevenZip";
        case Format::rar: return "rar";
        case Format::other: return "other";
    }
    return "other";
}

std::optional<Format> archiveKind(const fs::path& url) {
    const std::string name = lowercasedKeepingInvalidBytes(url.filename().string());
    static const std::vector<std::pair<std::vector<std::string_view>, Format>> table = {
        {{".zip", ".jar", ".ipa"}, Format::zip},
        {{".tar.gz", ".tgz"}, Format::tarGz},
        {{".tar.bz2", ".tbz2", ".tbz"}, Format::tarBz2},
        {{".tar.xz", ".txz"}, Format::tarXz},
        {{".tar"}, Format::tar},
        {{".gz"}, Format::gzip},
        {{".7z"}, Format::sevenZip},
        {{".rar"}, Format::rar},
        {{".cpio", ".xar", ".iso"}, Format::other},
    };
    for (const auto& [suffixes, format] : table)
        for (std::string_view suffix : suffixes)
            if (endsWith(name, suffix)) return format;
    return std::nullopt;
}

std::string normalizeArchivePath(std::string_view path, std::int64_t componentLimit) {
    const auto refuse = [&] { return DuvaneError::unsafeArchiveEntry(std::string(path)); };
    std::string_view text = path;
    while (text.substr(0, 2) == "./") text.remove_prefix(2);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (text.empty() || text.front() == '/' || text.front() == '~' || text.find('\\') != std::string_view::npos ||
        text.size() > maximumPathBytes || containsControlCharacters(text))
        throw refuse();
    const std::vector<std::string> components = splitPath(std::string(text));
    if (static_cast<std::int64_t>(components.size()) > componentLimit) throw refuse();
    for (const std::string& component : components)
        if (component.empty() || component == "." || component == ".." || component.size() > maximumComponentBytes)
            throw refuse();
    if (components.front().find(':') != std::string::npos) throw refuse();
    return std::string(text);
}

namespace detail {

namespace {

// One pass over an opened archive: its running totals and the checks every block passes, so that a
// bomb, a cancel or a damaged stream stops the pass wherever it is.
class ArchiveStream {
public:
    ArchiveStream(archive* a, const ReadOptions& options) : a_(a), options_(options), buffer_(blockSize, 0) {}

    void checkpoint() const {
        if (options_.control) options_.control->checkpoint();
    }

    // A stream that grows past what any honest archive does is a bomb, whatever it declares.
    void checkStream() const {
        const std::int64_t decompressed = std::max<std::int64_t>(archive_filter_bytes(a_, 0), total_);
        const std::int64_t compressed = archive_filter_bytes(a_, -1);
        if (decompressed > expansionCheckStart &&
            decompressed / maximumExpansion > std::max<std::int64_t>(compressed, 1))
            throw limitError(localized("The data expands more than 1000 times."));
    }

    void count(std::int64_t bytes) {
        if (options_.byteLimit - total_ < bytes) throw limitError(byteLimitText(options_.byteLimit));
        total_ += bytes;
    }

    // Whether `size` more bytes of entry data fit the byte limit.
    bool fits(std::int64_t size) const { return options_.byteLimit - total_ >= size; }

    // Passes over the current entry's data. Passing over data of a compressed stream decompresses it,
    // so it is done block by block and counted; data of an uncompressed tar or of a ZIP is passed over
    // by seeking.
    void skip() {
        const int base = archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK;
        if (archive_filter_count(a_) <= 1 && (base == ARCHIVE_FORMAT_TAR || base == ARCHIVE_FORMAT_ZIP)) {
            if (archive_read_data_skip(a_) != ARCHIVE_OK) throw readFailure(a_);
            return;
        }
        for (;;) {
            checkpoint();
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int result = archive_read_data_block(a_, &block, &size, &offset);
            if (result == ARCHIVE_EOF) return;
            if (result < ARCHIVE_WARN) throw readFailure(a_);
            count(static_cast<std::int64_t>(size));
            checkStream();
        }
    }

    // Reads the current entry's data, counted and checked, into `output` when it is open (noting
    // what was written in `written`), and gives the number of bytes read.
    std::int64_t readData(int output, WrittenData* written, const fs::path& targetPath) {
        std::int64_t read = 0;
        for (;;) {
            checkpoint();
            const la_ssize_t got = archive_read_data(a_, buffer_.data(), buffer_.size());
            if (got < 0) throw readFailure(a_);
            if (got == 0) return read;
            count(got);
            checkStream();
            read += got;
            if (output >= 0) {
                writeAll(output, buffer_.data(), static_cast<std::size_t>(got), targetPath);
                written->add(buffer_.data(), static_cast<std::size_t>(got));
            }
        }
    }

    std::vector<char>& buffer() { return buffer_; }
    // What the entry being extracted wrote, kept across entries for its buffer.
    WrittenData& written() { return written_; }

private:
    archive* a_;
    const ReadOptions& options_;
    std::vector<char> buffer_;
    WrittenData written_;
    std::int64_t total_ = 0;  // entry data read or passed over
};

// Where libarchive reads a held file from: its own offset over the descriptor, read with pread, so
// each pass starts at the beginning and the descriptor's offset is never moved.
struct HeldSource {
    int fd;
    std::int64_t size;
    std::int64_t position = 0;
    std::vector<char> block = std::vector<char>(blockSize);

    static la_ssize_t read(archive* a, void* data, const void** buffer) {
        auto* source = static_cast<HeldSource*>(data);
        for (;;) {
            const ssize_t got = ::pread(source->fd, source->block.data(), source->block.size(), source->position);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                archive_set_error(a, errno, "read");
                return ARCHIVE_FATAL;
            }
            source->position += got;
            *buffer = source->block.data();
            return got;
        }
    }
    static la_int64_t skip(archive*, void* data, la_int64_t request) {
        auto* source = static_cast<HeldSource*>(data);
        if (request < 0) return 0;
        source->position += request;
        return request;
    }
    static la_int64_t seek(archive* a, void* data, la_int64_t offset, int whence) {
        auto* source = static_cast<HeldSource*>(data);
        const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->position : source->size;
        if (offset < -base) {
            archive_set_error(a, EINVAL, "seek");
            return ARCHIVE_FATAL;
        }
        source->position = base + offset;
        return source->position;
    }
};

// Opens the archive `file` for one pass over `source` in its format; gzip alone is read as its one
// raw stream. `source` must outlive the archive.
void openArchive(archive* a, const ArchiveFile& file, HeldSource& source) {
    if (a == nullptr) throw DuvaneError::unsupported(file.url.filename().string());
    if (archive_read_support_filter_none(a) != ARCHIVE_OK || archive_read_support_filter_gzip(a) != ARCHIVE_OK ||
        archive_read_support_filter_bzip2(a) != ARCHIVE_OK || archive_read_support_filter_xz(a) != ARCHIVE_OK)
        throw readFailure(a);
    const int formats =
        file.format == Format::gzip ? archive_read_support_format_raw(a) : archive_read_support_format_all(a);
    if (formats != ARCHIVE_OK) throw readFailure(a);
    if (archive_read_set_callback_data(a, &source) != ARCHIVE_OK ||
        archive_read_set_read_callback(a, &HeldSource::read) != ARCHIVE_OK ||
        archive_read_set_skip_callback(a, &HeldSource::skip) != ARCHIVE_OK ||
        archive_read_set_seek_callback(a, &HeldSource::seek) != ARCHIVE_OK || archive_read_open1(a) != ARCHIVE_OK)
        throw readFailure(a);
}

// Whether the filter selects `path`: it or a folder above it is named; each name found is noted.
bool selects(const std::set<std::string>& filter, const std::string& path, std::set<std::string>& matched) {
    bool selected = false;
    std::string candidate = path;
    for (;;) {
        if (filter.count(candidate) != 0) {
            matched.insert(candidate);
            selected = true;
        }
        const std::size_t slash = candidate.rfind('/');
        if (slash == std::string::npos) return selected;
        candidate.resize(slash);
    }
}

// Writes the current plain file entry at `path` beneath the target, created new and never through a
// link, then checks what landed on disk against what was read and gives it the entry's mode and date.
void extractFile(ArchiveStream& stream, archive_entry* header, const std::string& path, std::int64_t size, bool dated,
                 FolderWalker& walker, const WriteTarget& target) {
    std::vector<std::string> parts = splitPath(path);
    const std::string name = parts.back();
    parts.pop_back();
    const int folderFd = walker.folder(parts);
    const fs::path targetPath = target.folderPath / path;
    const int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name that is taken is "exists"; a refused or full folder keeps its own reason.
    if (fd < 0) throw DuvaneError::fromErrno(targetPath, errno);
    OpenDescriptor output(fd);
    WrittenData& written = stream.written();
    written.reset();
    const std::int64_t count = stream.readData(output.get(), &written, targetPath);
    if (size >= 0 && count != size) throw DuvaneError::sourceChanged(targetPath.string());
    written.verify(output.get(), stream.buffer(), targetPath);
    if (::fchmod(output.get(), extractedMode(archive_entry_perm(header))) != 0)
        throw DuvaneError::fromErrno(targetPath);
    if (dated) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(archive_entry_mtime(header));
        times[1].tv_nsec = 0;
        if (::futimens(output.get(), times) != 0) throw DuvaneError::fromErrno(targetPath);
    }
    if (::close(output.release()) != 0) throw DuvaneError::fromErrno(targetPath);
}

}  // namespace

ArchiveFile ArchiveFile::open(const fs::path& url, std::optional<Format> format) {
    requireDownloadedCloudFile(url);
    if (!format) format = archiveKind(url);
    if (!format) throw DuvaneError::unsupported(url.filename().string());
    // Without waiting: a FIFO (or any other file that is not a regular one) is refused, where a plain
    // open would block the reader until some writer came along.
    const int raw = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (raw < 0) throw DuvaneError::fromErrno(url);
    ArchiveFile file;
    file.owned.reset(raw);
    file.fd = raw;
    file.url = url;
    file.format = *format;
    struct stat status {};
    if (::fstat(raw, &status) != 0) throw DuvaneError::fromErrno(url);
    if (!S_ISREG(status.st_mode)) throw DuvaneError::unsupported(url.filename().string());
    file.size = status.st_size;
    return file;
}

ArchiveFile ArchiveFile::held(int fd) {
    ArchiveFile file;
    file.fd = fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw DuvaneError::fromErrno(fs::path(), errno);
    if (!S_ISREG(status.st_mode)) throw DuvaneError::unsupported({});
    file.size = status.st_size;
    return file;
}

std::vector<Entry> read(const ArchiveFile& file, const std::optional<std::set<std::string>>& filter,
                        const WriteTarget* target, const ReadOptions& options) {
    const fs::path& url = file.url;
    if (options.byteLimit <= 0 || options.entryLimit <= 0 || options.componentLimit <= 0)
        throw DuvaneError::unsupported(url.filename().string());
    checkZipDirectory(file, options.entryLimit);

    const Utf8NamesScope names;
    HeldSource source{file.fd, file.size};
    ArchiveHandle reader;
    archive* a = reader.handle;
    openArchive(a, file, source);

    ArchiveStream stream(a, options);
    std::vector<Entry> entries;
    std::unordered_set<std::string> seenKeys;
    std::set<std::string> matched;
    std::int64_t headers = 0;
    std::int64_t pathText = 0;
    std::int64_t declared = 0;
    std::optional<FolderWalker> walker;
    if (target) walker.emplace(target->folderFd, target->folderPath);

    for (;;) {
        stream.checkpoint();
        archive_entry* header = nullptr;
        const int next = archive_read_next_header(a, &header);
        if (next == ARCHIVE_EOF) break;
        // A warning (a name the locale cannot show) is no failure: names are checked below.
        if (next != ARCHIVE_OK && next != ARCHIVE_WARN) throw readFailure(a);
        stream.checkStream();
        std::optional<std::string> rawPath = entryPath(header);
        if (!rawPath) throw DuvaneError::unsafeArchiveEntry("invalid UTF-8");
        if (++headers > options.entryLimit) throw limitError(entryLimitText(options.entryLimit));
        pathText += static_cast<std::int64_t>(rawPath->size());
        if (pathText > maximumPathText) throw limitError(localized("The entry names are too long in total."));

        const mode_t type = archive_entry_filetype(header);
        const bool hasHardlink = archive_entry_hardlink(header) != nullptr;
        const bool hasSymlink = archive_entry_symlink(header) != nullptr;
        if (*rawPath == "." || *rawPath == "./") {
            if (type == AE_IFDIR && !hasHardlink) {
                stream.skip();
                continue;
            }
            throw DuvaneError::unsafeArchiveEntry(*rawPath);
        }
        if (file.format == Format::gzip) rawPath = url.stem().string();
        const std::string path = normalizeArchivePath(*rawPath, options.componentLimit);
        if (!seenKeys.insert(lowercased(nfcNormalized(path))).second) throw DuvaneError::unsafeArchiveEntry(path);

        const std::int64_t size = archive_entry_size_is_set(header) ? archive_entry_size(header) : -1;
        const bool plainFile = type == AE_IFREG && !hasHardlink && !hasSymlink;
        const bool plainFolder = type == AE_IFDIR && !hasHardlink && !hasSymlink;
        // Extraction and testing refuse what only a listing may show.
        if ((target || options.refuseSpecialEntries) && !plainFile && !plainFolder)
            throw DuvaneError::unsafeArchiveEntry(path);
        std::optional<Date> modified;
        if (archive_entry_mtime_is_set(header))
            modified = dateFromSecondsSince1970(double(archive_entry_mtime(header)));
        entries.push_back(Entry{path, size, modified, type == AE_IFDIR});
        if (plainFile && size > 0) {
            declared += size;
            if (options.declaredLimit && declared > *options.declaredLimit)
                throw limitError(byteLimitText(*options.declaredLimit));
            if (options.declaredRatioBase && declared > expansionCheckStart &&
                declared / maximumExpansion > *options.declaredRatioBase)
                throw limitError(localized("The entries declare more than 1000 times the archive's size."));
        }

        const bool selected = !filter || selects(*filter, path, matched);
        const bool writing = target && selected;
        if (plainFolder && writing) {
            walker->folder(splitPath(path));
            walker->describe(path, archive_entry_perm(header),
                             modified ? std::optional<time_t>(archive_entry_mtime(header)) : std::nullopt);
        }
        if (!plainFile || (!options.verifyData && !writing)) {
            stream.skip();
            continue;
        }
        if (size >= 0 && !stream.fits(size)) throw limitError(byteLimitText(options.byteLimit));
        if (writing) {
            extractFile(stream, header, path, size, modified.has_value(), *walker, *target);
        } else if (const std::int64_t read = stream.readData(-1, nullptr, {}); size >= 0 && read != size) {
            throw DuvaneError::sourceChanged(url.string());
        }
    }

    if (filter && matched.size() != filter->size()) throw DuvaneError::sourceChanged(url.string());
    if (archive_read_close(a) != ARCHIVE_OK) throw readFailure(a);
    if (walker) walker->finish();
    return entries;
}

}  // namespace detail

std::vector<Entry> readArchive(const fs::path& url, const std::optional<std::set<std::string>>& filter,
                               const std::optional<fs::path>& destination, bool verifyData, OperationControl* control,
                               std::int64_t byteLimit, std::int64_t entryLimit, std::int64_t componentLimit) {
    auto options = detail::ReadOptions::with(verifyData, control, byteLimit, entryLimit, componentLimit);
    if (!destination) return detail::read(detail::ArchiveFile::open(url), filter, nullptr, options);
    const int fd = ::open(destination->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw DuvaneError::fromErrno(*destination);
    OpenDescriptor folder(fd);
    const detail::WriteTarget target{folder.get(), *destination};
    return detail::read(detail::ArchiveFile::open(url), filter, &target, options);
}

std::vector<Entry> listEntries(const fs::path& url, OperationControl* control) {
    std::vector<Entry> entries = readArchive(url, std::nullopt, std::nullopt, false, control, standardByteLimit,
                                             standardEntryLimit, standardComponentLimit);
    std::erase_if(entries,
                  [](const Entry& entry) { return entry.path == "__MACOSX" || entry.path.rfind("__MACOSX/", 0) == 0; });
    return entries;
}

std::vector<Entry> childEntries(const std::string& folder, const std::vector<Entry>& entries) {
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    std::map<std::string, Entry> children;
    for (const Entry& entry : entries) {
        if (entry.path.size() <= prefix.size() || entry.path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = entry.path.substr(prefix.size());
        const std::size_t slash = rest.find('/');
        if (slash == std::string::npos) {
            auto found = children.find(rest);
            if (found != children.end() && found->second.isDirectory && found->second.modified && !entry.isDirectory)
                continue;
            children.insert_or_assign(rest, entry);
        } else {
            const std::string name = rest.substr(0, slash);
            if (children.count(name) == 0) children.emplace(name, Entry{prefix + name, -1, std::nullopt, true});
        }
    }
    std::vector<Entry> result;
    result.reserve(children.size());
    for (auto& [name, entry] : children) result.push_back(std::move(entry));
    std::stable_sort(result.begin(), result.end(),
                     [](const Entry& a, const Entry& b) { return localizedStandardCompare(a.path, b.path) < 0; });
    return result;
}

namespace detail {

void checkDeclaredSizes(const ArchiveFile& file, OperationControl* control, std::int64_t byteLimit,
                        std::int64_t entryLimit, std::int64_t componentLimit) {
    auto options = ReadOptions::with(false, control, standardByteLimit, entryLimit, componentLimit);
    options.declaredLimit = byteLimit;
    options.declaredRatioBase = std::max<std::int64_t>(file.size, 1);
    read(file, std::nullopt, nullptr, options);
}

void testArchive(const ArchiveFile& file, OperationControl* control) {
    checkDeclaredSizes(file, control, standardByteLimit, standardEntryLimit, standardComponentLimit);
    auto options = ReadOptions::with(true, control, standardByteLimit, standardEntryLimit, standardComponentLimit);
    options.refuseSpecialEntries = true;
    read(file, std::nullopt, nullptr, options);
}

}  // namespace detail

void checkDeclaredSizes(const fs::path& url, OperationControl* control, std::int64_t byteLimit, std::int64_t entryLimit,
                        std::int64_t componentLimit) {
    detail::checkDeclaredSizes(detail::ArchiveFile::open(url), control, byteLimit, entryLimit, componentLimit);
}

void testArchive(const fs::path& url, OperationControl* control) {
    detail::testArchive(detail::ArchiveFile::open(url), control);
}

}  // namespace ArchiveService

}  // namespace skerro
