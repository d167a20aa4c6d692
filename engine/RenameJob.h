#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "engine/Job.h"
#include "engine/RenameEngine.h"
#include "platform/Uuid.h"

namespace skerro {

class FileProvider;
class SafeCopyStore;

// Renames items as a queued job, in one of two forms.
//
// Items through their provider, one or many: each item as a step of its own, a failing item asking
// Retry / Skip / Skip All / Cancel through the context.
//
// Or local previews as one protected transaction (performRename, under the protected-operation lock
// taken with one try), or the undo of such a transaction (undoRename): all items move or none, so the
// transaction is the job's one step. When it fails the context asks once; Retry runs it again from the
// start under a new operation id (the failed attempt's records keep theirs). What was renamed, and
// under which operation id, is left in the outcome for the caller to undo.
class RenameJob : public Job {
public:
    struct Item {
        FileItem item;
        std::string newName;
    };
    // Written by the job on its thread; read once the job has ended.
    struct Outcome {
        std::vector<RenamePair> pairs;
        Uuid operationID;
    };
    struct Transaction {
        std::vector<RenamePreview> previews;
        std::shared_ptr<Outcome> outcome;
    };
    struct Undo {
        std::vector<RenamePair> pairs;  // as the transaction's outcome gave them
        Uuid operationID;
    };

    RenameJob(std::string title, std::shared_ptr<FileProvider> provider, std::vector<Item> items);
    RenameJob(std::string title, Transaction transaction, SafeCopyStore& store);
    RenameJob(std::string title, Undo undo, SafeCopyStore& store);
    TransferResult run(JobContext& context) override;

private:
    TransferResult runItems(JobContext& context);
    // Runs `step` as the job's one step over `items` items in `folder`.
    TransferResult runTransaction(JobContext& context, const std::filesystem::path& folder, std::size_t items,
                                  const std::function<void()>& step);

    std::string title_;
    std::shared_ptr<FileProvider> provider_;
    std::vector<Item> items_;
    std::optional<Transaction> transaction_;
    std::optional<Undo> undo_;
    SafeCopyStore* store_ = nullptr;
};

}  // namespace skerro
