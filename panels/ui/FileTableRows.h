#pragma once

#include <string>

#include <QIcon>

#include "core/FileItem.h"
#include "panels/FileRowCells.h"
#include "panels/PanelTab.h"

namespace skerro {

// What a file table shows, as its panel supplies it: the rows, which of them are marked, and the facts
// the cells depend on. The panel keeps its cursor and its marks; the table draws them from here and
// changes them through here, and the panel repaints the rows whose marks changed.
class FileTableRows {
public:
    virtual ~FileTableRows() = default;

    virtual int rowCount() const = 0;
    virtual const FileItem& rowItem(int row) const = 0;
    virtual bool isMarked(int row) const = 0;
    // The panel's cursor row, -1 for none; the table keeps no copy of it.
    virtual int cursorRow() const = 0;
    // Whether the panel is the window's active one (its cursor is a bar, else a dashed frame).
    virtual bool isActivePanel() const = 0;
    // The table moved the cursor (a click); the panel takes the row as its cursor.
    virtual void moveCursor(int row) = 0;
    // The panel never marks a row it may not (the parent entry).
    virtual void toggleMark(int row) = 0;
    // Marks the rows from `first` to `last` (either order); other marks stay.
    virtual void markRange(int first, int last) = 0;
    virtual void clearMarks() = 0;

    virtual PanelViewMode viewMode() const = 0;
    virtual bool providerIsLocal() const = 0;
    virtual bool isRenaming(const FileItem& item) const = 0;
    // Whether the table shows the Ext column (the Name column then leaves the extension out).
    virtual bool extColumnVisible() const = 0;
    // The Type column's text: the desktop's description of the item's kind.
    virtual std::string kindText(const FileItem& item) const = 0;
    virtual double fontSize() const = 0;
    virtual FileRowCells::ApplicationSize applicationSize(const FileItem&) const { return {providerIsLocal(), false}; }
    // The thumbnail of a row's item in the thumbnails mode, or a null icon while there is none yet
    // (the panel may start making one and reload the cell when it arrives).
    virtual QIcon thumbnail(const FileItem& item, int row) = 0;
};

}  // namespace skerro
