/*
 * Adapts the panel's rows to Qt's table model and works out how each cell looks. Items, marks and
 * the cursor stay with `rows_`, which is asked anew on each call, while fonts and the texts of the
 * row being painted are remembered here. The same getters serve data() and the cell delegate, so
 * both give the same answers. After the rows change, reload() has to run so that views drop their
 * old indexes and the icons of the new listing are prepared.
 */
#include "panels/ui/FileTableModel.h"

#include <unordered_set>

#include <QFontDatabase>
#include <QHeaderView>

#include "panels/FileRowCells.h"
#include "panels/PanelColumns.h"
#include "panels/ui/FileTableRows.h"
#include "panels/ui/FileTableView.h"
#include "panels/ui/ThemedFolderIcon.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/ui/QtText.h"
#include "settings/AppSettings.h"
#include "settings/ui/Controls.h"
#include "settings/ui/IconCache.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

FileTableModel::FileTableModel(FileTableRows& rows, FileTableView& table, const ThemePalette& palette, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), table_(table), palette_(&palette) {}

// A valid parent is a cell, and cells have no children; answering 0 there keeps the table flat.
int FileTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.rowCount(); }

int FileTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(PanelColumns::count);
}

// Every column takes the same font: the desktop's fonts have digits of one width, so sizes and dates
// line up without a monospaced-digit variant (which Qt 6.4 cannot ask for).
QFont FileTableModel::cellFont(std::string_view) const {
    const std::string& family = AppSettings::shared().fontName();
    const double size = rows_.fontSize();
    // Family and size form the key, so a changed setting finds or makes another entry and no
    // clearing is needed.
    auto key = std::make_pair(family, size);
    auto found = fonts_.find(key);
    if (found != fonts_.end()) return found->second;
    QFont font = systemFont(size);
    if (!family.empty()) {
        // The family list is read once per process, so a font installed later is not found until a
        // restart. A family not in the list leaves the system font in place.
        static const QStringList families = QFontDatabase::families();
        const QString name = qt(family);
        if (families.contains(name, Qt::CaseInsensitive)) font.setFamily(name);
    }
    return fonts_.emplace(key, font).first->second;
}

QIcon FileTableModel::icon(const FileItem& item, int row) const {
    const bool local = rows_.providerIsLocal();
    // The theme's folder drawing wins over thumbnails and cached icons; a theme without one yields
    // a null icon and falls through.
    if (FileRowCells::isPlainFolder(item)) {
        QIcon drawn = themedFolderIcon(palette_->chromeStyle());
        if (!drawn.isNull()) return drawn;
    }
    if (FileRowCells::wantsThumbnail(item, rows_.viewMode(), local)) {
        QIcon thumbnail = rows_.thumbnail(item, row);
        // Without a thumbnail the ordinary icon stands in, so the cell is not left blank.
        return thumbnail.isNull() ? IconCache::shared().icon(item, true) : thumbnail;
    }
    return IconCache::shared().icon(item, local);
}

QColor FileTableModel::textColor(const FileItem& item, int row) const {
    const ThemePalette& palette = *palette_;
    const FileRowCells::RowState state{rows_.isMarked(row), row == rows_.cursorRow(), rows_.isActivePanel(),
                                       palette.theme.cursorAsFrame};
    // The lookup returns the first matching rule, so list order is priority: if rules 0 and 2 both
    // match, 0 is used. The index is valid for this same palette, which is why `choice.rule` can
    // be used below without a check.
    const FileRowCells::TextColor choice =
        FileRowCells::textColor(item, state, [&](std::string_view name) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < palette.rules.size(); ++i)
                if (palette.rules[i].mask.matches(name)) return i;
            return std::nullopt;
        });
    switch (choice.role) {
        case FileRowCells::TextColor::Role::marked: return palette.marked;
        case FileRowCells::TextColor::Role::cursor: return palette.cursorText;
        case FileRowCells::TextColor::Role::rule: return palette.rules[choice.rule].color;
        case FileRowCells::TextColor::Role::hidden: return palette.hidden;
        case FileRowCells::TextColor::Role::text: break;
    }
    return palette.text;
}

PanelColumns::RowTexts FileTableModel::rowTexts(const FileItem& item) const {
    // A row's cells each ask for the whole set of texts, so while `painting_` is set the last set
    // is reused. The item is recognised by its address, so rows must not move or change during
    // painting, or another item's texts could be returned.
    if (painting_ && paintedItem_ == &item) return paintedTexts_;
    PanelColumns::RowTexts texts = PanelColumns::rowTexts(
        item, {rows_.extColumnVisible(), rows_.isRenaming(item), rows_.applicationSize(item), rows_.kindText(item)});
    if (painting_) {
        paintedItem_ = &item;
        paintedTexts_ = texts;
    }
    return texts;
}

const FileItem* FileTableModel::item(int row) const {
    if (row < 0 || row >= rows_.rowCount()) return nullptr;
    return &rows_.rowItem(row);
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1, for which item() returns null, so this is fine before the
    // validity check.
    const FileItem* found = item(index.row());
    if (!index.isValid() || found == nullptr || index.column() < 0 ||
        index.column() >= static_cast<int>(PanelColumns::count))
        return {};
    const FileItem& item = *found;
    switch (role) {
        case Qt::DisplayRole: return qt(rowTexts(item)[static_cast<std::size_t>(index.column())]);
        case Qt::DecorationRole:
            if (column(index.column()).showsIcon) return icon(item, index.row());
            return {};
        case Qt::ForegroundRole: return textColor(item, index.row());
        case Qt::FontRole: return cellFont(column(index.column()).identifier);
        case Qt::TextAlignmentRole:
            return static_cast<int>((column(index.column()).alignsRight ? Qt::AlignRight : Qt::AlignLeft) |
                                    Qt::AlignVCenter);
        case Qt::ToolTipRole:
            // Two things may be absent: the column's tooltip function, and a tip for this
            // particular item.
            if (auto toolTip = column(index.column()).toolTip) {
                if (auto tip = toolTip(item)) return qt(*tip);
            }
            return {};
        case Qt::AccessibleTextRole: return data(index, Qt::DisplayRole);
        default: return {};
    }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(PanelColumns::count)) return {};
    if (role == Qt::DisplayRole) return qt(localized(std::string(column(section).title)));
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>((column(section).alignsRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // A first click on a column's header sorts it ascending.
    if (role == Qt::InitialSortOrderRole) return static_cast<int>(Qt::AscendingOrder);
    return {};
}

void FileTableModel::reload() {
    // Nothing happens between the two calls because the data lives in `rows_` and has already
    // changed; the reset just makes views discard what they knew. The icons come after it, from
    // the new rows.
    beginResetModel();
    endResetModel();
    prepareIcons();
}

// Icons and kind texts are looked up once per kind; doing that for every kind of the listing now (a
// few dozen lookups, however long the list) means scrolling through it later reads nothing from disk.
void FileTableModel::prepareIcons() const {
    constexpr std::size_t kindLimit = 256;  // a folder of odd names loads the rest as they show
    // The same measure as the delegate's icon square, so a 20 pixel row prepares the 18 pixel size
    // that will be painted.
    const int side = std::max(1, table_.verticalHeader()->defaultSectionSize() - 2);
    const bool local = rows_.providerIsLocal();
    std::unordered_set<std::string> kinds;
    IconCache& cache = IconCache::shared();
    const std::filesystem::path home = StandardPaths::home();
    auto prepare = [&](const FileItem& item) {
        // The pixmap is thrown away; asking for it makes the icon render at this size now instead
        // of during painting. The kind text below is likewise fetched for its effect alone.
        cache.icon(item, local).pixmap(QSize(side, side));
        rows_.kindText(item);
    };
    for (int row = 0; row < rows_.rowCount(); ++row) {
        const FileItem& item = rows_.rowItem(row);
        if (item.isParentLink) {
            prepare(item);
        } else if (item.isDirectory) {
            // Folders share one icon, but the desktop's special folders have their own.
            const bool special =
                local && (item.url == home || item.url.parent_path() == home || item.url == "/Applications");
            // The insert stands first so that the key is recorded for special folders too. A file
            // name cannot contain a slash, so "/" and "/link" never clash with an extension used
            // as a key below.
            if (kinds.insert(item.isSymlink ? "/link" : "/").second || special) prepare(item);
        } else if (kinds.size() < kindLimit &&
                   kinds.insert(item.fileExtension() + (item.isSymlink ? "/link" : "")).second) {
            prepare(item);
        }
    }
    // icon() prefers this drawing for plain folders, and the loop above does not touch it, so it
    // is rendered separately.
    const QIcon folder = themedFolderIcon(palette_->chromeStyle());
    if (!folder.isNull()) folder.pixmap(QSize(side, side));
}

void FileTableModel::reloadCell(int row, int column) {
    // index() gives an invalid index outside the table, so a late call for a row that has gone
    // does nothing. No roles are named in the signal, which tells views that all of them may have
    // changed.
    const QModelIndex cell = index(row, column);
    if (cell.isValid()) emit dataChanged(cell, cell);
}

}  // namespace skerro
