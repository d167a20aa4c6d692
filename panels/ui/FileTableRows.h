#pragma once

#include <vector>

#include <QIcon>

#include "core/FileItem.h"
#include "panels/FileRowCells.h"
#include "panels/PanelViewMode.h"

namespace skerro {

// What a file table shows, as its panel supplies it: the rows, which of them are marked and which has
// the cursor, and the facts the cells depend on. The panel keeps its cursor and its marks; the table
// draws them from here and changes them through here.
class FileTableRows {
public:
    virtual ~FileTableRows() = default;

    virtual const std::vector<FileItem>& rowItems() const = 0;
    virtual bool isMarked(int row) const = 0;
    // Only rows the panel may mark (never the parent entry) are marked.
    virtual void setMarked(const std::vector<int>& rows, bool marked) = 0;
    virtual void clearMarks() = 0;

    virtual PanelViewMode viewMode() const = 0;
    virtual bool providerIsLocal() const = 0;
    virtual bool isRenaming(const FileItem& item) const = 0;
    virtual double fontSize() const = 0;
    virtual FileRowCells::ApplicationSize applicationSize(const FileItem&) const {
        return {providerIsLocal(), false};
    }
    // The thumbnail of a row's item in the thumbnails mode, or a null icon while there is none yet
    // (the panel may start making one and reload the cell when it arrives).
    virtual QIcon thumbnail(const FileItem& item, int row) = 0;
};

}  // namespace skerro
