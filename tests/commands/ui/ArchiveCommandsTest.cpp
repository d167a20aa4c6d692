// Pack…, Unpack… and Test Archive of the main window: the pack dialog, and a command's report or
// failure when its queue job ends.
#include "commands/ui/ArchiveCommands.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "commands/FileCommandHost.h"
#include "commands/ui/PackDialogTestAccess.h"
#include "core/DuvaneError.h"
#include "engine/QueueJob.h"
#include "settings/ui/ToolWindowController.h"
#include "support/UiTesting.h"
#include "viewers/ui/TextReportWindow.h"
#include "viewers/ui/TextReportWindowTestAccess.h"

namespace fs = std::filesystem;

namespace skerro {
namespace {

// Index 0 is zip and index 1 is tar.gz. A change of format replaces a known suffix whatever its
// case, so "~/Notes.TAR" turns into "~/Notes.zip". The field keeps the tilde as typed; only
// target() expands it.
TEST(PackDialogTest, TheFormatRewritesTheSuffix) {
    PackDialog dialog("Pack “Photos”", "/x/Photos.zip");
    PackDialogTestAccess::formats(dialog)->setCurrentIndex(1);
    EXPECT_EQ(PackDialogTestAccess::field(dialog)->text(), "/x/Photos.tar.gz");
    EXPECT_EQ(dialog.format(), ArchiveService::Format::tarGz);
    PackDialogTestAccess::field(dialog)->setText("~/Notes.TAR");
    PackDialogTestAccess::formats(dialog)->setCurrentIndex(0);
    EXPECT_EQ(PackDialogTestAccess::field(dialog)->text(), "~/Notes.zip");
    // With start position 0, rfind can match only at the very beginning, so this asks whether the
    // path starts with a tilde.
    EXPECT_EQ(dialog.target().string().rfind('~', 0), std::string::npos) << "the tilde is expanded";
}

// A lone E9 byte is not valid UTF-8 and would be replaced on its way through a QString. The target
// must therefore not be rebuilt from the decoded text alone, neither when nothing was edited nor
// when the format changes the suffix.
TEST(PackDialogTest, AFolderWhoseNameIsNotUTF8KeepsItsBytes) {
    PackDialog dialog("Pack “Photos”", "/x/caf\xE9/Photos.zip");
    EXPECT_EQ(dialog.target(), std::filesystem::path("/x/caf\xE9/Photos.zip")) << "unchanged";
    PackDialogTestAccess::formats(dialog)->setCurrentIndex(1);
    EXPECT_EQ(dialog.target(), std::filesystem::path("/x/caf\xE9/Photos.tar.gz")) << "only the suffix changed";
}

// The least a host can be for job tests: there are no panels, and settings() throws so that an
// unexpected use shows up as an error.
class NoPanels : public FileCommandHost {
public:
    PanelController* panel(int) override { return nullptr; }
    int activeIndex() const override { return 0; }
    AppSettings& settings() override { throw std::logic_error("unused"); }
    void openInConfiguredEditor(const fs::path&) override {}
};

// A command that reports or fails as told.
class ToldCommand : public CommandJob {
public:
    ToldCommand(std::string title, std::function<std::optional<CommandReport>()> body)
        : CommandJob(std::move(title)), body_(std::move(body)) {}

protected:
    // An exception from the body passes straight through, which is how a test makes the job fail.
    std::optional<CommandReport> work(JobContext&, std::vector<TransferFailure>&) override { return body_(); }

private:
    std::function<std::optional<CommandReport>()> body_;
};

TEST(CommandJobTest, ShowsTheReportOrTheFailureWhenTheJobEnds) {
    NoPanels host;
    auto commands = ArchiveCommands::make(host);
    std::shared_ptr<QueueJob> job = commands->enqueueCommandJob(std::make_unique<ToldCommand>("Test Archive", [] {
        return std::optional<CommandReport>(CommandReport{"“a.zip” is OK.", "No errors found."});
    }));
    ASSERT_TRUE(test::pumpUntil([&] { return !job->isActive(); }));
    // The end of the job and the opening of its window are separate steps, so pending events are
    // handled before the window list is read.
    test::pumpEvents();
    auto& windows = ToolWindowController::openWindows();
    ASSERT_FALSE(windows.empty());
    auto* report = dynamic_cast<TextReportWindow*>(windows.back().get());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(TextReportWindowTestAccess::headingLabel(*report)->text(), QString::fromUtf8("“a.zip” is OK."));
    test::resetUi();

    std::string alert;
    QTimer timer;
    // The failure box is modal, so it is answered from a timer that fires inside the event loop.
    // Its texts are copied before accept() closes it, and a non-empty alert then ends the wait
    // below.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            alert = (box->text() + "|" + box->informativeText()).toStdString();
            box->accept();
        }
    });
    timer.start(20);
    job = commands->enqueueCommandJob(std::make_unique<ToldCommand>("Pack", []() -> std::optional<CommandReport> {
        throw DuvaneError::unsupported("Archive sources must be in the same directory.");
    }));
    ASSERT_TRUE(test::pumpUntil([&] { return !alert.empty(); }));
    // The heading is the job's title followed by "failed"; the detail is the error's description,
    // including its "Not supported: " prefix.
    EXPECT_EQ(alert, "Pack failed|Not supported: Archive sources must be in the same directory.");
    EXPECT_EQ(job->state(), QueueJob::State::failed);
}

}  // namespace
}  // namespace skerro
