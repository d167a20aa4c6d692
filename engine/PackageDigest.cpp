#include "engine/PackageDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Checksum.h"
#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileSystemSupport.h"
#include "engine/HeldFolder.h"
#include "engine/SafeFileIdentity.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

constexpr int maximumDigestDepth = 512;

DuvaneError changedDuringWalk() { return DuvaneError::sourceChanged(); }

// A name as the digest knows it: NFC when it is UTF-8, its bytes as they are otherwise.
struct Name {
    std::string raw;
    std::string key;
};

// Ascending by the composed form (Unicode scalar order is byte order in UTF-8); names that compose
// alike are kept apart by their bytes, so the order is total.
std::vector<Name> sortedDigestNames(const HeldFolder& folder) {
    std::vector<Name> names;
    for (std::string& raw : folder.names()) {
        std::string key = nfcNormalized(raw);
        names.push_back(Name{std::move(raw), std::move(key)});
    }
    std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.raw < b.raw;
    });
    return names;
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, Checksum::sha256Method(), nullptr) != 1 || length != 32)
        throw std::runtime_error("SHA-256 is not available");
    return Checksum::hexDigest(digest);
}

void appendPart(std::string& serialized, const std::string& part) {
    serialized += std::to_string(part.size());
    serialized += ':';
    serialized += part;
}

}  // namespace

PackageDigest packageTreeDigest(const FolderEntry& item, int depth, OperationControl* control) {
    if (control) control->checkpoint();
    if (depth >= maximumDigestDepth) throw changedDuringWalk();
    std::optional<SafeFileIdentity> first = item.identity();
    if (!first) throw changedDuringWalk();
    if (first->isRegularFile()) {
        // The cloud backend knows items by path only: one whose path no longer leads to it (a
        // folder above it was moved meanwhile) is not the walk's item any more.
        try {
            requireDownloadedCloudFile(item.path);
        } catch (const std::system_error&) {
            throw changedDuringWalk();
        }
    }

    std::string serialized;
    std::int64_t bytes = 0;
    const std::string permissions = std::to_string(first->mode & 07777);
    if (first->isSymbolicLink()) {
        appendPart(serialized, "link");
        appendPart(serialized, item.folder->linkTarget(item.name));
    } else if (first->isRegularFile()) {
        appendPart(serialized, "file");
        appendPart(serialized, permissions);
        // A named pipe swapped in does not hang the walk (the identity check refuses it), and the
        // file's access time stays as it was.
        OpenDescriptor file = item.folder->openToVerify(item.name);
        struct stat opened {};
        if (::fstat(file.get(), &opened) != 0 || !SafeFileIdentity::fromStatus(opened).sameNode(*first))
            throw changedDuringWalk();
        appendPart(serialized, Checksum::sha256OfOpenFile(file.get(), item.path, control));
        bytes = first->size;
    } else if (first->isDirectory()) {
        appendPart(serialized, "directory");
        appendPart(serialized, permissions);
        const std::optional<HeldFolder> folder = item.folder->enter(item.name, *first);
        if (!folder) throw changedDuringWalk();
        std::vector<Name> names = sortedDigestNames(*folder);
        for (const Name& name : names) {
            PackageDigest child = packageTreeDigest(FolderEntry(*folder, name.raw), depth + 1, control);
            appendPart(serialized, name.key);
            appendPart(serialized, child.digest);
            if (__builtin_add_overflow(bytes, child.bytes, &bytes))
                throw DuvaneError::general(localized("Unsupported file type."));
        }
        std::vector<Name> again = sortedDigestNames(*folder);
        if (!std::equal(names.begin(), names.end(), again.begin(), again.end(),
                        [](const Name& a, const Name& b) { return a.raw == b.raw; }))
            throw changedDuringWalk();
    } else {
        throw DuvaneError::unsupportedType();
    }

    std::optional<SafeFileIdentity> second = item.identity();
    if (!second || !(*second == *first)) throw changedDuringWalk();
    return PackageDigest{sha256Hex(serialized), bytes};
}

PackageDigest packageTreeDigest(const std::filesystem::path& item, int depth, OperationControl* control) {
    const HeldFolder folder = HeldFolder::openParentOf(item);
    return packageTreeDigest(FolderEntry(folder, HeldFolder::entryName(item), item), depth, control);
}

PackageDigest packageDigest(const FolderEntry& folder, OperationControl* control) {
    std::optional<SafeFileIdentity> top = folder.identity();
    if (!top || !top->isDirectory()) throw DuvaneError::unsupportedType();
    PackageDigest result = packageTreeDigest(folder, 0, control);
    result.digest = "package-v1:" + result.digest;
    return result;
}

PackageDigest packageDigest(const std::filesystem::path& folder, OperationControl* control) {
    std::optional<SafeFileIdentity> top = SafeFileIdentity::capture(folder);
    if (!top || !top->isDirectory()) throw DuvaneError::unsupportedType();
    const HeldFolder parent = HeldFolder::openParentOf(folder);
    return packageDigest(FolderEntry(parent, HeldFolder::entryName(folder), folder), control);
}

}  // namespace skerro
