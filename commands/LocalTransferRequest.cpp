/*
 * Carries out a queued request by translating it into the options of a FileTransferJob, attaching
 * the prompts and the progress handler, and running it to its end within the call.
 */
#include "commands/LocalTransferRequest.h"

#include "engine/SafeCopyPolicy.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferPrompts.h"

namespace skerro {

TransferResult runLocalTransfer(const LocalTransferRequest& request, QueueJob& job,
                                const QueueJob::ProgressCallback& report) {
    FileTransferJob::Options options;
    if (request.sources.size() == 1) options.renameSingleTo = request.renameSingleTo;
    options.renameOverrides = request.renameOverrides;
    options.refuseExistingDestinations = request.refuseExistingDestinations;
    // The preset answer lets an existing destination be passed over without the conflict prompt.
    if (request.refuseExistingDestinations) options.presetConflictResolution = ConflictResolution::skip;
    options.queueJobID = job.id();
    options.policy = SafeCopyPolicy::current();
    options.store = &SafeCopyStore::shared();
    FileTransferJob transfer(request.kind, request.sources, request.destinationDirectory, job.control(),
                             std::move(options));
    transfer.conflictHandler = askConflictOnMain;
    transfer.errorHandler = askErrorOnMain;
    // The progress window of a duplicate says "Duplicate", not "Copy".
    const std::string title = request.title;
    // Holding the callback by reference works because the transfer is local and finishes before
    // this function returns. The progress arrives as const, so the title is changed on a copy.
    transfer.progressHandler = [&report, title](const TransferProgress& progress) {
        TransferProgress renamed = progress;
        renamed.title = title;
        report(renamed);
    };
    return transfer.run(true);
}

}  // namespace skerro
