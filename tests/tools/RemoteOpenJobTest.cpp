// Opening a server's file through a local copy, as a job against the real sshd of the connection
// tests: the copy that arrives, the kinds refused, the failure with its kind and code, and a cancel.
#include "tools/RemoteOpenJob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "connections/ConnectionTestServers.h"
#include "connections/SFTPFileProvider.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;

TEST(RemoteOpenJobTest, AServerFileArrivesAsAPrivateCopyOrFailsWithItsKindAndCode) {
    std::string whyNot;
    const std::unique_ptr<test::SFTPTestLogin> login = test::SFTPTestLogin::open(&whyNot);
    // A null login is dealt with here, before home and provider are read through it; open has been
    // given whyNot to hold the reason.
    if (!login) SKERRO_SKIP_WITHOUT_FIXTURE("sshd", whyNot);
    const fs::path& home = login->home;
    const std::shared_ptr<SFTPFileProvider>& sftp = login->provider;

    enum class Outcome { copy, refused, failed, cancelled };
    // The outcome names which one of four signs must show: a copy, a refusal, a failure entry or
    // the cancelled flag. The other three must be absent in the same case.
    struct Case {
        const char* name;
        const char* file;
        const char* contents;
        mode_t mode;           // on the server
        bool cancelledBefore;  // the control cancelled before the job runs
        Outcome outcome;
    };
    const Case cases[] = {
        {"a document", "notes.txt", "notes", 0755, false, Outcome::copy},
        {"a desktop entry", "launch.desktop", "[Desktop Entry]\nExec=tool\n", 0644, false, Outcome::refused},
        {"a file the server may not read", "secret.txt", "secret", 0, false, Outcome::failed},
        {"a cancel before the fetch", "later.txt", "later", 0644, true, Outcome::cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(home / c.file, c.contents, 0644);
        // Ownership goes to keyUser before the final mode is set. With mode 0 even an ordinary
        // owner may not read, so secret.txt can still be listed through its folder but not
        // fetched.
        test::SSHServer::chownToUser(home / c.file, test::SSHServer::keyUser);
        ::chmod((home / c.file).c_str(), c.mode);
        const std::vector<FileItem> listed = sftp->listItems(home, true, nullptr);
        // Files of earlier cases share this home, so the item is found by name. It is an iterator
        // into listed, which must outlive its uses below.
        const auto item =
            std::find_if(listed.begin(), listed.end(), [&](const FileItem& i) { return i.name == c.file; });
        ASSERT_NE(item, listed.end());

        auto control = std::make_shared<OperationControl>();
        // Cancelling before run keeps this case free of timing: the job starts with a control that
        // is already cancelled.
        if (c.cancelledBefore) control->cancel();
        JobContext context(control);
        RemoteOpenJob job(sftp, *item);
        const TransferResult result = job.run(context);

        EXPECT_EQ(result.cancelled, c.outcome == Outcome::cancelled);
        EXPECT_EQ(job.copy().has_value(), c.outcome == Outcome::copy);
        EXPECT_EQ(job.refusal().has_value(), c.outcome == Outcome::refused);
        if (c.outcome == Outcome::failed) {
            ASSERT_EQ(result.failures.size(), 1u);
            EXPECT_EQ(result.failures[0].path, sftp->displayPath(item->url));
            EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::permissionDenied);
            // Two error codes are equal only when their categories match too, so the same number
            // in another category would fail here.
            EXPECT_EQ(result.failures[0].code, std::make_error_code(std::errc::permission_denied));
        } else {
            EXPECT_TRUE(result.failures.empty());
        }
        if (job.copy()) {
            EXPECT_EQ(job.copy()->filename(), c.file);
            EXPECT_EQ(test::readFile(*job.copy()), c.contents);
            struct stat status {};
            ASSERT_EQ(::lstat(job.copy()->c_str(), &status), 0);
            // The mask also covers the set-id and sticky bits. For notes.txt, 0755 on the server
            // must end as 0600 here, so the mode is not carried over.
            EXPECT_EQ(status.st_mode & 07777, 0600u) << "the copy can never be executed";
        }
    }
}

}  // namespace
}  // namespace skerro
