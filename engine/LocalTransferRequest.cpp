/*
 * Turns a queued request into a FileTransferJob and runs it on the calling thread, returning the
 * job's result unchanged. The job shares the caller's control, so pausing or cancelling there
 * reaches the transfer.
 */
#include "engine/LocalTransferRequest.h"

#include "engine/SafeCopyPolicy.h"
#include "engine/SafeCopyStore.h"

namespace skerro {

TransferResult runLocalTransfer(const LocalTransferRequest& request, JobContext& context,
                                const std::optional<Uuid>& queueJobID) {
    FileTransferJob::Options options;
    // One name cannot serve several sources: with two, renameSingleTo is ignored and only
    // renameOverrides is passed on.
    if (request.sources.size() == 1) options.renameSingleTo = request.renameSingleTo;
    options.renameOverrides = request.renameOverrides;
    options.refuseExistingDestinations = request.refuseExistingDestinations;
    if (request.refuseExistingDestinations) options.presetConflictResolution = ConflictResolution::skip;
    options.queueJobID = queueJobID;
    // Read when the transfer runs, so settings changed while the job was queued apply.
    options.policy = SafeCopyPolicy::current();
    options.store = &SafeCopyStore::shared();
    FileTransferJob transfer(request.kind, request.sources, request.destinationDirectory, context.sharedControl(),
                             std::move(options));
    // The progress window of a duplicate says "Duplicate", not "Copy".
    JobContext transferring = context.child([title = request.title](const TransferProgress& progress) {
        // The incoming progress is const, so a copy takes the title; its other fields pass through
        // as they are.
        TransferProgress renamed = progress;
        renamed.title = title;
        return renamed;
    });
    return transfer.run(transferring);
}

TransferResult LocalTransferJob::run(JobContext& context) {
    return runLocalTransfer(request_, context, context.queueJobID);
}

}  // namespace skerro
