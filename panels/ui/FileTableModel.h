#pragma once

#include <map>
#include <string>

#include <QAbstractTableModel>
#include <QFont>

#include "core/FileItem.h"
#include "panels/FileRowCells.h"
#include "panels/PanelColumns.h"

namespace skerro {

class FileTableRows;
class FileTableView;
class ThemePalette;

// The cells of a panel's file table: one row per listed item, the six columns in their creation order.
// Texts, icons, tool tips and text colours follow the panel's rows, marks and cursor; nothing about a
// row is stored here, so a re-colour needs no reload. The colours come from the palette its owner
// gives it, never from a process-wide one looked up while painting.
class FileTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    FileTableModel(FileTableRows& rows, FileTableView& table, const ThemePalette& palette, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The listing changed as a whole.
    void reload();
    // One cell changed (a thumbnail arrived).
    void reloadCell(int row, int column);

    static const PanelColumn& column(int section) { return PanelColumns::all()[static_cast<std::size_t>(section)]; }

    // The item of a row; null for a row the listing no longer has.
    const FileItem* item(int row) const;
    // What the cells of an item's row show, indexed by column position.
    PanelColumns::RowTexts rowTexts(const FileItem& item) const;
    // While one paint pass runs, a row's texts are made once for all its cells; nothing changes the
    // rows during a pass, and nothing is kept after it.
    void beginPaintPass() const { painting_ = true; }
    void endPaintPass() const {
        painting_ = false;
        paintedItem_ = nullptr;
    }
    // The font of a column: the fontName setting at the panel's font size, else the desktop's font.
    QFont cellFont(std::string_view identifier) const;
    QIcon icon(const FileItem& item, int row) const;
    QColor textColor(const FileItem& item, int row) const;
    // The theme's colours the cells take; the owner sets it when the theme changes.
    void setPalette(const ThemePalette& palette) { palette_ = &palette; }

private:
    void prepareIcons() const;

    FileTableRows& rows_;
    FileTableView& table_;
    const ThemePalette* palette_;
    mutable std::map<std::pair<std::string, double>, QFont> fonts_;
    mutable bool painting_ = false;
    mutable const FileItem* paintedItem_ = nullptr;
    mutable PanelColumns::RowTexts paintedTexts_;
};

}  // namespace skerro
