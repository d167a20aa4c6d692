/*
 * Pins the exact text a package digest is computed from, by rebuilding it by hand and hashing it
 * with a separate SHA-256 helper. Each file, folder or link becomes a run of length-prefixed
 * fields, and a child's hex digest is a field in its parent's text, so expectations are built from
 * the leaves up. The remaining tests cover what the walk refuses: wrong kinds of item, too many
 * levels, and a tree that changes underneath it, which is provoked through a replacement cloud
 * backend.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "engine/PackageDigest.h"
#include "support/FailureFacts.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::FailureFacts;
using skerro::test::TempTree;
using skerro::test::thrownFacts;

namespace {

// Gives lower-case hex, two characters a byte, hence 64 characters and the "64:" in front of every
// nested digest in the expectations.
std::string sha256(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

// Stands in for the cloud drive, which asks about every item the walk reads: lets a test change
// the tree at an exact moment of the walk.
class InterleavingBackend : public CloudFileBackend {
public:
    // Runs before the state is returned, so a change made here is on disk before the walk goes on
    // with that item. Left empty, it does nothing.
    std::function<void(const std::filesystem::path&)> onItem;
    bool hasDatalessFlag(const std::filesystem::path&) override { return false; }
    CloudItemState itemState(const std::filesystem::path& path) override {
        if (onItem) onItem(path);
        return CloudItemState{false, true, std::nullopt};
    }
    void startDownloading(const std::filesystem::path&) override {}
    CloudDownloadState downloadState(const std::filesystem::path&) override { return {}; }
};

// The current backend is shared by the whole process, so the destructor clears it even when a test
// leaves early; otherwise later tests would still call into this one's hook.
struct BackendScope {
    explicit BackendScope(std::shared_ptr<CloudFileBackend> backend) {
        CloudFileBackend::setCurrent(std::move(backend));
    }
    ~BackendScope() { CloudFileBackend::setCurrent(nullptr); }
};

}  // namespace

TEST(PackageDigestTest, SerialisesKindModeNamesAndChildDigestsWithLengthPrefixes) {
    TempTree tree{{"pkg/", ""}, {"pkg/a.txt", "hello"}};
    ::chmod(tree.path("pkg").c_str(), 0755);
    ::chmod(tree.path("pkg/a.txt").c_str(), 0644);
    // Reads as 4:file, 3:420, 64:<digest of the contents>. The mode is written in decimal, 0644
    // being 420, and is set with chmod above so that the umask cannot alter the result.
    const std::string file = sha256("4:file3:42064:" + sha256("hello"));
    // The folder's own kind and mode (0755 is 493) come first, then a name and digest for each
    // child.
    const std::string folder = sha256("9:directory3:4935:a.txt64:" + file);
    PackageDigest result = packageDigest(tree.path("pkg"));
    EXPECT_EQ(result.digest, "package-v1:" + folder);
    EXPECT_EQ(result.bytes, 5);
    // For a single item the result is the bare digest; the "package-v1:" prefix belongs to
    // packageDigest.
    EXPECT_EQ(packageTreeDigest(tree.path("pkg/a.txt"), 1).digest, file);
}

TEST(PackageDigestTest, EmptyFoldersLinksAndSpecialModeBits) {
    TempTree tree{{"empty/", ""}, {"pkg/", ""}, {"pkg/run", "x"}, {"pkg/l -> ../nowhere", ""}};
    ::chmod(tree.path("empty").c_str(), 0700);
    // With no children the text stops after the mode, 0700 being 448.
    EXPECT_EQ(packageDigest(tree.path("empty")).digest, "package-v1:" + sha256("9:directory3:448"));

    ::chmod(tree.path("pkg").c_str(), 01777);
    ::chmod(tree.path("pkg/run").c_str(), 04755);
    // A link contributes its kind and its target text, 10 bytes here, but no mode; the target does
    // not have to exist.
    const std::string link = sha256("4:link10:../nowhere");
    // The set-user-ID bit counts too: 04755 is 2048 + 493 = 2541. In the same way the folder's
    // sticky 01777 gives 1023 below.
    const std::string run = sha256("4:file4:254164:" + sha256("x"));
    EXPECT_EQ(packageTreeDigest(tree.path("pkg/l"), 1).digest, link);
    EXPECT_EQ(packageTreeDigest(tree.path("pkg/run"), 1).digest, run);
    EXPECT_EQ(packageDigest(tree.path("pkg")).digest,
              "package-v1:" + sha256("9:directory4:10231:l64:" + link + "3:run64:" + run));
}

TEST(PackageDigestTest, NamesAreComposedWhenUtf8AndBytesOtherwise) {
    TempTree composed{{"pkg/", ""}, {"pkg/\xc3\xa9", "e"}};
    TempTree decomposed{{"pkg/", ""}, {"pkg/e\xcc\x81", "e"}};
    for (const TempTree* tree : {&composed, &decomposed}) ::chmod(tree->path("pkg").c_str(), 0755);
    ::chmod(composed.path("pkg/\xc3\xa9").c_str(), 0644);
    ::chmod(decomposed.path("pkg/e\xcc\x81").c_str(), 0644);
    const std::string file = sha256("4:file3:42064:" + sha256("e"));
    // The literal is split after the name because a hex escape takes in every hex digit that
    // follows: "\xa964" would be read as one escape. The prefix is 2, the byte length of the
    // composed form, although the decomposed name on disk has three bytes.
    const std::string expected = "package-v1:" + sha256(
                                                     "9:directory3:4932:\xc3\xa9"
                                                     "64:" +
                                                     file);
    EXPECT_EQ(packageDigest(composed.path("pkg")).digest, expected) << "é is 2:é in its composed form";
    EXPECT_EQ(packageDigest(decomposed.path("pkg")).digest, expected) << "a decomposed name digests as composed";

    TempTree latin{{"pkg/", ""}, {"pkg/\xe9", "e"}, {"pkg/z", ""}};
    ::chmod(latin.path("pkg").c_str(), 0755);
    ::chmod(latin.path("pkg/\xe9").c_str(), 0644);
    ::chmod(latin.path("pkg/z").c_str(), 0644);
    const std::string z = sha256("4:file3:42064:" + sha256(""));
    // The lone byte 0xE9 is not valid UTF-8, so it goes in as it is with length 1. It sorts after
    // "z" (0x7A) only when bytes compare as unsigned; as signed chars it would come first.
    EXPECT_EQ(packageDigest(latin.path("pkg")).digest, "package-v1:" + sha256("9:directory3:4931:z64:" + z +
                                                                              "1:\xe9"
                                                                              "64:" +
                                                                              file))
        << "a name that is not UTF-8 is its bytes, and sorts by them";
}

TEST(PackageDigestTest, RefusesWhatIsNotAFolderOrHoldsSpecialFiles) {
    TempTree tree{{"file", "x"}, {"link -> pkg", ""}, {"pkg/", ""}};
    ASSERT_EQ(::mkfifo(tree.path("pkg/pipe").c_str(), 0600), 0);
    // The link points at a folder and is refused all the same, so the root is not followed. "pkg"
    // is a real folder and fails only for the pipe inside it, which a plain blocking open for
    // reading would wait on for want of a writer.
    for (const char* item : {"file", "link", "missing", "pkg"})
        EXPECT_EQ(thrownFacts([&] { packageDigest(tree.path(item)); }),
                  (FailureFacts{"", DuvaneError::Kind::unsupportedType}))
            << item;
}

TEST(PackageDigestTest, WalksAt511LevelsAndRefusesOneMore) {
    TempTree tree;
    std::filesystem::create_directory(tree.path("top"));
    const std::filesystem::path innermost = test::makeFolderChain(tree.path("top"), 511);
    // Folders add nothing to the byte count, so a tree made only of them gives 0.
    EXPECT_EQ(packageDigest(tree.path("top")).bytes, 0);
    // One more folder at the bottom crosses the limit, and the refusal has the same kind as a tree
    // that changed.
    test::makeFolderChain(innermost, 1);
    EXPECT_EQ(thrownFacts([&] { packageDigest(tree.path("top")); }),
              (FailureFacts{"", DuvaneError::Kind::sourceChanged}));
}

TEST(PackageDigestTest, ATreeChangingDuringTheWalkFailsInsteadOfGivingADigest) {
    struct Case {
        const char* what;
        std::function<void(const TempTree&)> change;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"file added", [](const TempTree& t) { test::writeFile(t.path("pkg/new"), "n"); }},
             {"file removed", [](const TempTree& t) { std::filesystem::remove(t.path("pkg/a")); }},
             {"file replaced",
              [](const TempTree& t) {
                  // Renaming over "b" leaves the same set of names in the folder, so comparing
                  // names alone would miss this case.
                  test::writeFile(t.path("pkg/tmp"), "other");
                  std::filesystem::rename(t.path("pkg/tmp"), t.path("pkg/b"));
              }},
         }) {
        TempTree tree{{"pkg/", ""}, {"pkg/a", "a"}, {"pkg/b", "b"}, {"pkg/c", "c"}};
        auto backend = std::make_shared<InterleavingBackend>();
        bool changed = false;
        backend->onItem = [&](const std::filesystem::path& path) {
            // While the walk is at "c": "a" and "b" are done, the folder's listing was taken.
            if (!changed && path.filename() == "c") {
                // Set before the change is made, so it happens once however often the walk asks
                // about "c".
                changed = true;
                c.change(tree);
            }
        };
        // Declared after the hook's captured variables, so it is destroyed first and the backend
        // is withdrawn while they still exist.
        BackendScope scope(backend);
        EXPECT_EQ(thrownFacts([&] { packageDigest(tree.path("pkg")); }),
                  (FailureFacts{"", DuvaneError::Kind::sourceChanged}))
            << c.what;
        // Without this, an error of the same kind from some other cause would pass even though the
        // hook never fired.
        EXPECT_TRUE(changed) << c.what;
    }
}
