#pragma once

// What the Recovery Center's tests share: a tree with a store of its own, the model over that store,
// records written the way the engine writes them, real protected copies, and a pump for the main
// queue that the model's background work reports to.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/RecoveryCenterModel.h"
#include "core/FileOperationActivity.h"
#include "core/OperationControl.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"
#include "platform/Dispatch.h"
#include "support/TempTree.h"

namespace skerro::test {

// The conflict answer of these tests: replace what is there (its old version goes into the vault).
inline ConflictAnswer overwriteEach(const ConflictRequest&) { return {ConflictResolution::overwrite, false}; }

class RecoveryCenterTest : public ::testing::Test {
protected:
    TempTree tree;
    SafeCopyStore store{tree.path("SafeCopy")};
    std::shared_ptr<FileOperationActivity> activity = FileOperationActivity::make();
    std::shared_ptr<RecoveryCenterModel> model = RecoveryCenterModel::make(store, activity);
    int changes = 0;

    void SetUp() override {
        store.prepare();
        model->onChange = [this] { ++changes; };
    }

    static bool pumpUntil(const std::function<bool()>& done, double seconds = 20) {
        return Dispatch::main().runUntil(done, seconds);
    }

    // Reloads and waits for the journal to arrive.
    void reload() {
        model->reload();
        ASSERT_TRUE(pumpUntil([&] { return !model->busy(); })) << "the journal did not load";
    }
    // Waits until the model's background work (and the reload it may start) is over.
    void settle() {
        ASSERT_TRUE(pumpUntil([&] { return !model->busy() && Dispatch::main().pendingCount() == 0; }))
            << "the action did not end";
    }

    // A record in a state, stored as the engine stores it.
    SafeCopyRecord write(const std::string& state, const std::filesystem::path& source,
                         const std::filesystem::path& destination, double updated,
                         SafeCopyRecord::Kind kind = SafeCopyRecord::Kind::copy) {
        SafeCopyRecord record = SafeCopyRecord::make(kind, Uuid::random(), source, destination);
        record.state = state;
        record.updated = dateFromSecondsSinceReferenceDate(updated);
        store.write(record);
        return record;
    }

    SafeCopyRecord stored(const Uuid& id) {
        for (const SafeCopyRecord& record : store.loadRecords())
            if (record.id == id) return record;
        ADD_FAILURE() << "record " << id.uuidString() << " is not in the journal";
        return {};
    }

    // A real protected copy of `source` into `folder`, replacing what is there (its old version goes
    // into the vault). Returns the journal record of the copied file.
    SafeCopyRecord protectedCopy(const std::filesystem::path& source, const std::filesystem::path& folder) {
        FileTransferJob::Options options;
        options.policy = SafeCopyPolicy{true, true, true, SafeCopyPolicy::gibibyte};
        options.store = &store;
        FileTransferJob job(FileTransferJob::Kind::copy, {source}, folder, std::make_shared<OperationControl>(),
                            options);
        JobContext jobContext(job.control());
        jobContext.conflictHandler = overwriteEach;
        TransferResult result = job.run(jobContext);
        EXPECT_TRUE(result.failures.empty()) << (result.failures.empty() ? "" : result.failures[0].message);
        for (const SafeCopyRecord& record : store.loadRecords())
            if (record.source == source && record.hasKind(SafeCopyRecord::Kind::copy)) return record;
        ADD_FAILURE() << "no record of the copy";
        return {};
    }

    // The listed rows' titles: damaged files first, then records, as the window lists them.
    std::vector<std::string> listedTitles() const {
        std::vector<std::string> titles;
        for (const auto& damaged : model->filteredDamaged()) titles.push_back(RecoveryCenterModel::rowTitle(damaged));
        for (const auto& record : model->filteredRecords()) titles.push_back(RecoveryCenterModel::rowTitle(record));
        return titles;
    }
};

}  // namespace skerro::test
