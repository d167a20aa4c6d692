#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "engine/Job.h"
#include "engine/SafeCopyPolicy.h"

namespace skerro {

class FileProvider;

// Copies of a server's or an archive's items into a local folder as a queued job: the provider stages
// them, then a protected local move puts the staged copies in place (asking about conflicts and
// failing items as a local move does) and the staging goes once every copy arrived.
//
// The provider fetches the whole selection in one call, batched as the server likes. When that call
// fails, the items are fetched again one by one, each a step of its own: a failing item asks
// Retry / Skip / Skip All / Cancel through the context and the others still arrive. A failure is
// reported under the item's path as the provider shows it. The whole call's own error is kept: it
// leads the failures (under the selection's folder) when none of the items' failures has its kind
// and code, it is what the job fails with when the item-by-item pass cannot run, and it is only
// logged when every item then arrived. When the local move throws, the staged copies go with it.
class RemoteDownloadJob : public Job {
public:
    struct Request {
        std::string title;
        std::shared_ptr<FileProvider> source;
        std::vector<FileItem> items;
        std::filesystem::path destination;
        std::optional<std::string> renameSingleTo;
    };

    explicit RemoteDownloadJob(Request request) : request_(std::move(request)) {}
    TransferResult run(JobContext& context) override;

private:
    Request request_;
};

// Copies into a server folder as a queued job: items of a source that is not local are staged first
// (as a download stages them), then sent: the whole selection in one call and, when that call fails,
// each item again as a step of its own, so a failing item asks Retry / Skip / Skip All / Cancel
// through the context; the whole call's error is kept as a download keeps it (under the destination
// folder). A server with a protected upload (SFTP) publishes with the protection the policy asks for (at
// confirmation or switched on since); an existing file it keeps is counted as skipped and reported,
// never one the job itself published before the failure.
class RemoteUploadJob : public Job {
public:
    struct Request {
        std::string title;
        std::shared_ptr<FileProvider> source;
        std::filesystem::path destination;
        std::shared_ptr<FileProvider> target;
        std::vector<FileItem> items;
        SafeCopyPolicy policy;
        bool allowUnprotectedOverwrite = false;
    };

    explicit RemoteUploadJob(Request request) : request_(std::move(request)) {}
    TransferResult run(JobContext& context) override;

private:
    Request request_;
};

// The protected upload of a server that publishes exclusively with a verified backup (SFTP), or null;
// the upload's confirmation and its job ask the same question.
class ProtectedUpload;
ProtectedUpload* protectingSFTP(FileProvider* provider);

}  // namespace skerro
