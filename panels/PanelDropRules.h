#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "panels/PanelAlert.h"
#include "panels/PanelHost.h"

namespace skerro {

// What files dragged over a file list mean for its panel: the file a row gives a drag, what a drop
// offers while it hovers, the folder a transfer goes into, which drops are refused, and the question
// asked once a transfer drop has ended. It decides from the drag and the little the panel says about
// itself and changes nothing; the panel then does what it says. A single folder dragged in from
// another application that opens instead is DropNavigationPolicy's rule, asked before these.
class PanelDropRules {
public:
    // The operations a drag source allows, after the keyboard narrowed them (Ctrl: copy, Shift: move,
    // Ctrl+Shift or Alt: link), or the one a drop target offers.
    struct Operations {
        bool copy = false;
        bool move = false;
        bool link = false;
        bool generic = false;
        friend bool operator==(const Operations&, const Operations&) = default;
    };
    enum class Operation { none, copy, move, link, generic };

    // A drag over the file list in neutral form.
    struct Drag {
        std::vector<std::filesystem::path> urls;  // the dragged file URLs only
        Operations sourceOperations;
        bool hasSource = false;         // it started in this program (none: another application)
        bool fromTableView = false;     // it started in a file table of this program
        bool copyModifierHeld = false;  // Ctrl: a folder from another application is transferred, not opened
    };

    enum class Position { onRow, aboveRow };
    // Where over the list the drag is: the row, on it or above it, and the row's item (none beyond
    // the rows).
    struct Spot {
        int row = -1;
        Position position = Position::onRow;
        const FileItem* item = nullptr;
    };

    // What a drop target offers: the operation, and the row that shows the drop (-1: the whole list).
    struct Proposal {
        Operation operation = Operation::none;
        int row = -1;
        Position position = Position::onRow;
        friend bool operator==(const Proposal&, const Proposal&) = default;
    };

    // What the panel shows when the drag arrives.
    struct PanelState {
        std::filesystem::path directory;  // the folder shown
        bool local = true;                // its files have local paths (not a server, not an archive)
        bool writable = true;
        bool resultList = false;  // a list of search results, which takes no files
    };

    // A transfer drop the panel takes: the folder it goes into and what the question may offer.
    struct Transfer {
        std::filesystem::path destination;
        bool allowCopy = false;
        bool allowMove = false;
        friend bool operator==(const Transfer&, const Transfer&) = default;
    };

    // "Choose drag and drop action": the alert, and the transfer each of its buttons but Cancel (the
    // last) starts.
    struct Question {
        PanelAlert alert;
        std::vector<DropTransferKind> kinds;
    };

    // The file a row's item gives a drag: none for the parent entry and on a panel that is not local
    // (archives and servers have no local paths to give).
    static std::optional<std::filesystem::path> draggedFile(const PanelState& panel, const FileItem& item);

    // What a drop that opens a folder offers while it hovers (the first of generic, copy and link the
    // source allows); none: the drop is refused.
    static Operation navigationOperation(const Operations& allowed);

    // The operation a transfer drop offers: copy when the source allows it, else move when the source
    // allows it, the panel is local and the drag came from a file table, else none.
    static Operation transferOperation(const PanelState& panel, const Drag& drag);

    // The folder a transfer drop goes into, and the row that shows it (-1: the whole list): a folder
    // row dropped onto (the parent entry too, not an application bundle), else the panel's folder.
    static std::pair<std::filesystem::path, int> destination(const PanelState& panel, const Spot& spot);

    // What a transfer drop hovering at the spot offers: nothing on a read-only panel or a result list,
    // for no files, for files that all lie in the destination already, or for a folder dropped into
    // itself or one of its subfolders.
    static Proposal propose(const PanelState& panel, const Drag& drag, const Spot& spot);

    // The transfer a drop at the spot starts, or none when it is refused as `propose` refuses it or
    // the source allows neither copy nor move there. Move is offered on local panels only, and for a
    // drag from another application only beside copy.
    static std::optional<Transfer> transfer(const PanelState& panel, const Drag& drag, const Spot& spot);

    // The question for `count` items going to the destination as the panel shows it. Return never
    // moves: without Copy, Cancel answers Return as well as Escape.
    static Question question(const Transfer& transfer, std::size_t count, const std::string& shownDestination);
};

}  // namespace skerro
