// Files dragged out of a panel and dropped onto one: what a drag carries, how the keys held narrow
// its operations, which row shows the drop, and the action dialog that hands a real verified copy
// or move to the window.
#include <algorithm>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include "core/OperationControl.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/SafeCopyStore.h"
#include "panels/DropNavigationPolicy.h"
#include "panels/PanelTestSupport.h"
#include "panels/ui/FileTableView.h"
#include "panels/ui/NavigationDrop.h"
#include "panels/ui/PanelAlertPresenter.h"
#include "panels/ui/PanelView.h"
#include "settings/AppSettings.h"
#include "support/DragEvents.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

namespace {

// The window's part of a drop: the transfer runs as a protected job, as the file commands run it.
class TransferringHost : public FakeHost {
public:
    // The host keeps the store as a member because each job gets only a pointer to it.
    explicit TransferringHost(const fs::path& store) : store_(store) {}

    void transferDroppedItems(const std::vector<fs::path>& files, PanelController& panel, const fs::path& destination,
                              DropTransferKind kind) override {
        // The base class records the request first, so `transfers` and `results` each gain an
        // entry per drop and the same index in both means the same drop.
        FakeHost::transferDroppedItems(files, panel, destination, kind);
        FileTransferJob::Options options;
        options.policy = SafeCopyPolicy{true, true, true, SafeCopyPolicy::gibibyte};
        options.store = &store_;
        // Every kind other than move runs as a copy, so a source is removed only on an explicit
        // move.
        const auto jobKind = kind == DropTransferKind::move ? FileTransferJob::Kind::move : FileTransferJob::Kind::copy;
        FileTransferJob job(jobKind, files, destination, std::make_shared<OperationControl>(), options);
        JobContext jobContext(job.control());
        // The job runs on a thread of its own, but get() blocks until it has finished. That keeps
        // the captured references to the local job and context valid, and it means the files are
        // in place when this call returns.
        results.push_back(std::async(std::launch::async, [&job, &jobContext] { return job.run(jobContext); }).get());
    }

    std::vector<TransferResult> results;

private:
    SafeCopyStore store_;
};

// Asks for a visible box, since a closed one can stay among the top-level widgets until it is
// deleted.
QMessageBox* dragOpenAlert() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

// Keeps the box's own order, so comparing the whole list checks which buttons are offered and also
// how they are arranged.
std::vector<std::string> buttonTitles(const QMessageBox& box) {
    std::vector<std::string> titles;
    for (QAbstractButton* button : box.buttons()) titles.push_back(button->text().toStdString());
    return titles;
}

// The title must match exactly. Null means that no button has it, so callers check before
// clicking.
QPushButton* buttonTitled(const QMessageBox& box, const std::string& title) {
    for (QAbstractButton* button : box.buttons())
        if (button->text().toStdString() == title) return qobject_cast<QPushButton*>(button);
    return nullptr;
}

std::vector<fs::path> pathsIn(const QMimeData& data) {
    std::vector<fs::path> paths;
    // An entry without a file path becomes a marker instead of being skipped, so it shows up as a
    // difference when the lists are compared.
    for (const auto& url : NavigationDrop::draggedURLs(&data)) paths.push_back(url.value_or("<not a file URL>"));
    return paths;
}

class PanelViewDragTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUi();
        AppSettings::shared().setShowHidden(false);
        AppSettings::shared().setShowParentEntry(true);
        AppSettings::shared().setActionSounds(false);
        // Has to be in place before a drop asks its question; TearDown clears the current
        // presenter again.
        PanelAlertPresenter::install();
        tree.build({{"left/", ""},
                    {"left/a.txt", "alpha"},
                    {"left/b.txt", "bravo"},
                    {"left/c.txt", "charlie"},
                    {"left/Docs/", ""},
                    {"right/", ""},
                    {"right/Sub/", ""},
                    {"right/z.txt", "zulu"},
                    {"store/", ""}});
        // A name that is not UTF-8: the drag must carry its bytes as they are.
        latin1Name = std::string("caf\xE9.txt");
        // In UTF-8 the byte 0xE9 opens a three-byte sequence, which the "." after it cannot
        // continue, so a round trip through decoded text would not give this name back.
        writeFile(tree.path("left") / latin1Name, "latin");
        // Comes after the tree is built, because the store works in a folder of that tree, and
        // before the panels, which are given the host below.
        host = std::make_unique<TransferringHost>(tree.path("store"));

        window = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window.get());
        for (const char* folder : {"left", "right"}) {
            // Taken before the panel is added: 0 for the left one, then 1 for the right one.
            const int side = static_cast<int>(panels.size());
            std::vector<std::shared_ptr<PanelTab>> tabs{
                std::make_shared<PanelTab>(LocalFileProvider::shared(), tree.path(folder))};
            panels.push_back(std::make_unique<PanelController>(side, std::move(tabs)));
            panels.back()->setHost(host.get());
            // The view works on the controller by reference and belongs to the window as its
            // child; `views` only points to it.
            views.push_back(new PanelView(*panels.back(), window.get()));
            row->addWidget(views.back());
        }
        window->resize(1200, 600);
        window->show();
        // Each listing is waited for here, so a test can look up rows by name from its first line.
        for (auto& panel : panels) {
            panel->reloadListing();
            ASSERT_TRUE(waitForListing(*panel));
        }
        pumpEvents();
    }
    void TearDown() override {
        // A test that stopped early may leave its dialog open, and the next test's lookup would
        // then find that one.
        if (QMessageBox* box = dragOpenAlert()) box->close();
        // Deleting the window deletes the views, which still refer to the controllers, so it has
        // to go before `panels` is cleared.
        window.reset();
        panels.clear();
        PanelPresenter::setCurrent(nullptr);
        resetUi();
    }

    PanelController& left() { return *panels[0]; }
    PanelController& right() { return *panels[1]; }
    QWidget* rightList() { return views[1]->table().viewport(); }
    // Gives -1 for a name that is not listed. Rows can shift when the folder's content changes, so
    // look a row up again after a transfer.
    int rowNamed(PanelController& panel, const std::string& name) const {
        const std::optional<std::size_t> row = panel.listing().rowNamed(name);
        return row ? static_cast<int>(*row) : -1;
    }
    // In the viewport's coordinates, as the drag events need them: a row starting at 40 with a
    // height of 20 gives y = 50.
    QPoint centreOf(PanelView& view, int row) const {
        FileTableView& table = view.table();
        return QPoint(60, table.rowViewportPosition(row) + table.rowHeight(row) / 2);
    }
    // Below the last row: the list itself.
    QPoint belowTheRows() { return QPoint(60, rightList()->height() - 10); }
    // Waits for the dialog that a drop schedules once the drag has ended.
    QMessageBox* awaitAlert() {
        QMessageBox* box = nullptr;
        // A dialog that never opens leaves `box` null, which the test then reports.
        (void)QTest::qWaitFor([&] { return (box = dragOpenAlert()) != nullptr; }, 5000);
        return box;
    }

    // Declared first and so destroyed last: the folders outlive the host and its store.
    TempTree tree;
    std::string latin1Name;
    std::unique_ptr<TransferringHost> host;
    std::vector<std::unique_ptr<PanelController>> panels;
    std::unique_ptr<QWidget> window;
    std::vector<PanelView*> views;
};

}  // namespace

TEST_F(PanelViewDragTest, ADragCarriesTheMarkedFilesOrTheRowsFileAsFileURLsWithTheirBytes) {
    FileTableView& table = views[0]->table();
    const int a = rowNamed(left(), "a.txt");
    const int latin = rowNamed(left(), latin1Name);
    const int b = rowNamed(left(), "b.txt");
    ASSERT_GE(a, 0);
    ASSERT_GE(latin, 0);

    left().toggleMark(a);
    left().toggleMark(latin);
    // The caller owns the data it gets. The drag starts on one of the two marked rows, which is
    // what makes it carry both.
    std::unique_ptr<QMimeData> marked(table.dragData(latin));
    ASSERT_NE(marked, nullptr);
    std::vector<fs::path> expected{tree.path("left/a.txt"), tree.path("left") / latin1Name};
    // Both lists are sorted, so the check is about which files are carried and not about their
    // order.
    std::sort(expected.begin(), expected.end());
    std::vector<fs::path> carried = pathsIn(*marked);
    std::sort(carried.begin(), carried.end());
    EXPECT_EQ(carried, expected);
    // Other programs read them as local files.
    ASSERT_EQ(marked->urls().size(), 2);
    EXPECT_TRUE(marked->urls()[0].isLocalFile());

    // An unmarked row gives its own file only; the parent entry gives nothing.
    std::unique_ptr<QMimeData> single(table.dragData(b));
    ASSERT_NE(single, nullptr);
    // a.txt and the Latin-1 file are still marked here, so this also shows that marks elsewhere do
    // not join a drag begun on an unmarked row.
    EXPECT_EQ(pathsIn(*single), (std::vector<fs::path>{tree.path("left/b.txt")}));
    ASSERT_TRUE(left().listing().item(0).isParentLink);
    EXPECT_EQ(table.dragData(0), nullptr);
}

// The keys held narrow what the drag's source allows, as file managers on Linux read them.
TEST_F(PanelViewDragTest, KeysNarrowTheOperationsAndOnlyAFileTableCountsAsAPanelSource) {
    using Ops = PanelDropRules::Operations;
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    struct Case {
        const char* name;
        Qt::DropActions possible;
        Qt::KeyboardModifiers keys;
        // In the order copy, move, link; the fourth flag stays false in every case below.
        Ops expected;
        // Follows the keys alone: Ctrl sets it even where the source allows no copy, and
        // Ctrl+Shift, which asks for a link, does not.
        bool copyModifier;
    };
    // The result is what the keys ask for, cut down to what the source allows. Shift asks for a
    // move, so a source that allows only copying leaves nothing, and the drag does not fall back
    // to a copy.
    const Case cases[] = {
        {"no keys", all, Qt::NoModifier, {true, true, true, false}, false},
        {"Ctrl copies", all, Qt::ControlModifier, {true, false, false, false}, true},
        {"Shift moves", all, Qt::ShiftModifier, {false, true, false, false}, false},
        {"Ctrl+Shift links", all, Qt::ControlModifier | Qt::ShiftModifier, {false, false, true, false}, false},
        {"Alt links", all, Qt::AltModifier, {false, false, true, false}, false},
        {"Shift on a copy-only source", Qt::CopyAction, Qt::ShiftModifier, {false, false, false, false}, false},
        {"Ctrl on a move-only source", Qt::MoveAction, Qt::ControlModifier, {false, false, false, false}, true},
    };
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), "file:///tmp/one\r\nhttps://example.com/x\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDropEvent event(QPointF(5, 5), c.possible, &data, Qt::LeftButton, c.keys);
        // The source widget is passed on its own, because an event built by hand has no running
        // drag behind it that could name one.
        const PanelDropRules::Drag drag = PanelView::fileDrag(event, &views[0]->table());
        EXPECT_EQ(drag.sourceOperations, c.expected);
        EXPECT_EQ(drag.copyModifierHeld, c.copyModifier);
        EXPECT_EQ(drag.urls, (std::vector<fs::path>{"/tmp/one"})) << "file URLs only";
        EXPECT_TRUE(drag.hasSource);
        EXPECT_TRUE(drag.fromTableView);
    }
    QDropEvent event(QPointF(5, 5), all, &data, Qt::LeftButton, Qt::NoModifier);
    // Having a source and coming from a file table are separate facts: null gives no source, while
    // the panel's view, which is not the table itself, gives a source only.
    EXPECT_FALSE(PanelView::fileDrag(event, nullptr).hasSource);
    EXPECT_FALSE(PanelView::fileDrag(event, views[0]).fromTableView) << "another widget of the program";
    EXPECT_TRUE(PanelView::fileDrag(event, views[0]).hasSource);
}

TEST_F(PanelViewDragTest, AHoveringDragShowsTheFolderRowOrTheWholeListAndIsRefusedWhereItChangesNothing) {
    FileTableView& table = views[1]->table();
    const Drag drag = Drag::ofFiles({tree.path("left/a.txt")});
    const int sub = rowNamed(right(), "Sub");
    const int file = rowNamed(right(), "z.txt");

    EXPECT_EQ(drag.enter(rightList(), centreOf(*views[1], sub)), Qt::CopyAction);
    EXPECT_EQ(table.dropTargetRow(), sub);
    EXPECT_EQ(drag.move(rightList(), centreOf(*views[1], file)), Qt::CopyAction);
    // -1 stands for the list as a whole, while `noDropTarget` means that nothing is outlined.
    EXPECT_EQ(table.dropTargetRow(), -1) << "a file row gives the whole list";
    drag.leave(rightList());
    EXPECT_EQ(table.dropTargetRow(), FileTableView::noDropTarget);

    // Back into its own folder: nothing to offer, nothing outlined.
    const Drag home = Drag::ofFiles({tree.path("right/z.txt")});
    // z.txt already lies in the folder this list shows, so the drop would change nothing.
    EXPECT_EQ(home.enter(rightList(), belowTheRows()), Qt::IgnoreAction);
    EXPECT_EQ(table.dropTargetRow(), FileTableView::noDropTarget);
    home.leave(rightList());

    // Shift narrows another program's drag to a move, which only a panel's own drag may offer.
    Drag shifted = Drag::ofFiles({tree.path("left/a.txt")});
    shifted.keys = Qt::ShiftModifier;
    EXPECT_EQ(shifted.enter(rightList(), belowTheRows()), Qt::IgnoreAction);
    EXPECT_FALSE(shifted.drop(rightList(), belowTheRows()));
    // An accepted drop opens its dialog later, from the event loop. Without this the next check
    // would pass even if a dialog were on its way.
    pumpEvents();
    EXPECT_EQ(dragOpenAlert(), nullptr);
    EXPECT_TRUE(host->transfers.empty());
}

TEST_F(PanelViewDragTest, TwoFilesDroppedOnTheOtherPanelAreCopiedVerifiedAndWithShiftMoved) {
    // Dropped on the list: the dialog comes once the drop has returned, Copy first and on Return.
    const Drag copy = Drag::ofFiles({tree.path("left/a.txt"), tree.path("left/b.txt")});
    // True means that the drop was taken, not that anything was copied: the user has yet to
    // choose.
    EXPECT_TRUE(copy.drop(rightList(), belowTheRows()));
    EXPECT_EQ(dragOpenAlert(), nullptr) << "nothing modal while the drag is still on";
    QMessageBox* box = awaitAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "Choose drag and drop action");
    EXPECT_EQ(box->informativeText().toStdString(), "2 items to:\n" + tree.path("right").string());
    EXPECT_EQ(buttonTitles(*box), (std::vector<std::string>{"Copy", "Move", "Cancel"}));
    QTest::keyClick(box, Qt::Key_Return);
    // The host finishes the whole transfer within its call, so once the answer has been handled
    // both the record and the files can be checked.
    pumpEvents();
    // Stops the test here if nothing was recorded, since the next lines index into the list.
    ASSERT_EQ(host->transfers.size(), 1u);
    EXPECT_EQ(host->transfers[0].kind, DropTransferKind::copy);
    EXPECT_EQ(host->transfers[0].destination, tree.path("right"));
    ASSERT_EQ(host->results.size(), 1u);
    EXPECT_TRUE(host->results[0].failures.empty());
    EXPECT_EQ(host->results[0].processedFiles, 2);
    EXPECT_EQ(readFile(tree.path("right/a.txt")), "alpha");
    EXPECT_EQ(readFile(tree.path("right/b.txt")), "bravo");
    EXPECT_TRUE(fs::exists(tree.path("left/a.txt")));

    // The same files dragged from the left panel with Shift held: only Move is offered, Return
    // cancels, and the Move button moves them into the folder row they were dropped on.
    const int sub = rowNamed(right(), "Sub");
    // Looked up after the copy, which added two files to this folder and may have changed its
    // rows.
    ASSERT_GE(sub, 0);
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), QByteArray("file://") + tree.path("left/a.txt").c_str() +
                                                      "\r\nfile://" + tree.path("left/c.txt").c_str() + "\r\n");
    QDropEvent shifted(QPointF(centreOf(*views[1], sub)), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                       Qt::ShiftModifier);
    // Naming the left panel's table as the source makes this a panel's own drag, which a move by
    // Shift depends on. Copy and move are both allowed by the event, and Shift leaves only the
    // move.
    const PanelDropRules::Drag drag = PanelView::fileDrag(shifted, &views[0]->table());
    using Position = PanelDropRules::Position;
    // `validate` only answers what a drop here would do; `accept` below takes the same drag, row
    // and position and carries it out.
    EXPECT_EQ(right().dragAndDrop().validate(drag, sub, Position::onRow),
              (PanelDropRules::Proposal{PanelDropRules::Operation::move, sub, Position::onRow}));

    ASSERT_TRUE(right().dragAndDrop().accept(drag, sub, Position::onRow));
    box = awaitAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(buttonTitles(*box), (std::vector<std::string>{"Move", "Cancel"}));
    // With Copy gone Return belongs to Cancel, so the number of transfers has to stay at 1.
    QTest::keyClick(box, Qt::Key_Return);
    pumpEvents();
    EXPECT_EQ(host->transfers.size(), 1u) << "Return never moves";
    EXPECT_TRUE(fs::exists(tree.path("left/c.txt")));

    // The cancelled drop left both files where they were, so the same drag can be dropped again.
    ASSERT_TRUE(right().dragAndDrop().accept(drag, sub, Position::onRow));
    box = awaitAlert();
    ASSERT_NE(box, nullptr);
    // Found by its title and clicked, because Return would cancel.
    QPushButton* move = buttonTitled(*box, "Move");
    ASSERT_NE(move, nullptr);
    move->click();
    pumpEvents();
    ASSERT_EQ(host->transfers.size(), 2u);
    EXPECT_EQ(host->transfers[1].kind, DropTransferKind::move);
    // The folder of the row dropped on, not the folder the panel shows.
    EXPECT_EQ(host->transfers[1].destination, tree.path("right/Sub"));
    ASSERT_EQ(host->results.size(), 2u);
    EXPECT_TRUE(host->results[1].failures.empty());
    // The earlier copy of a.txt lies in "right" itself, so the move into "Sub" meets no file of
    // that name.
    EXPECT_EQ(readFile(tree.path("right/Sub/a.txt")), "alpha");
    EXPECT_EQ(readFile(tree.path("right/Sub/c.txt")), "charlie");
    // Arrived content and missing sources together tell a move from a second copy.
    EXPECT_FALSE(fs::exists(tree.path("left/a.txt")));
    EXPECT_FALSE(fs::exists(tree.path("left/c.txt")));
}
