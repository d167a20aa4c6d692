/*
 * Presents a review session as a flat, read-only table with one row for each visible entry. The
 * model copies nothing: each request goes from the row through the session's list of visible
 * indexes to the entry, and the cell's text, colour or icon is worked out on the spot. It cannot
 * notice changes in the session, so `reload` has to follow them. After `detach` the table is empty
 * and the session is no longer read.
 */
#include "sync/ui/SyncReviewTableModel.h"

#include <QBrush>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>

#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "platform/ui/QtText.h"
#include "settings/Formatters.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

QColor tintColor(SyncReview::Tint tint) {
    switch (tint) {
        case SyncReview::Tint::green: return QColor(0x28, 0xA7, 0x45);
        case SyncReview::Tint::blue: return QColor(0x00, 0x7A, 0xFF);
        case SyncReview::Tint::red: return platformColor(PlatformColor::systemRed);
        case SyncReview::Tint::orange: return QColor(0xFF, 0x95, 0x00);
        // Leaves the switch for the theme's text colour, which is looked up on each call and so
        // follows a change of theme.
        case SyncReview::Tint::plain: break;
    }
    return ThemePalette::shared().chrome().text;
}

QString dateText(const std::optional<Date>& date) { return date ? qt(listDateFormatter().string(*date)) : QString(); }

}  // namespace

// The order here, in `title` and in `width` must agree with the column constants that `data`
// switches on. A column out of range gives an empty name instead of reading past the array.
const char* SyncReviewTableModel::identifier(int column) {
    static const char* const ids[] = {"lname", "lsize", "ldate", "action", "rsize", "rdate", "state"};
    return column >= 0 && column < columns ? ids[column] : "";
}

std::string SyncReviewTableModel::title(int column) {
    static const char* const titles[] = {
        translatable("Left"), "Size",  translatable("Date"), translatable("Action"), "Size",
        translatable("Date"), "Status"};
    return column >= 0 && column < columns ? localized(titles[column]) : std::string();
}

int SyncReviewTableModel::width(int column) {
    static const int widths[] = {300, 90, 130, 140, 90, 130, 120};
    return column >= 0 && column < columns ? widths[column] : 100;
}

// Keeps a pointer to the session, so the session must outlive the model or `detach` must be called
// before it goes.
SyncReviewTableModel::SyncReviewTableModel(const SyncReview::Session& session,
                                           std::function<std::string(bool)> folderOf, QObject* parent)
    : QAbstractTableModel(parent), session_(&session), folderOf_(std::move(folderOf)) {}

// An empty reset is enough, since nothing is cached: views drop what they knew and ask again for
// row counts and cells.
void SyncReviewTableModel::reload() {
    beginResetModel();
    endResetModel();
}

void SyncReviewTableModel::detach() {
    // The pointers are cleared inside the reset, so views next see a row count of 0.
    beginResetModel();
    session_ = nullptr;
    folderOf_ = nullptr;
    endResetModel();
}

int SyncReviewTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a child of a cell, and a flat table has none.
    return parent.isValid() || !session_ ? 0 : static_cast<int>(session_->visible.size());
}

int SyncReviewTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns; }

QVariant SyncReviewTableModel::data(const QModelIndex& index, int role) const {
    // `rowCount()` is 0 once detached, so this test also keeps the null session from being used
    // below.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // Rows are positions in `visible`, not in `entries`: with `visible` holding 4, 0, 7, row 1
    // shows entry 0.
    const std::size_t entryIndex = session_->visible[static_cast<std::size_t>(index.row())];
    // Guards against an index left in `visible` after `entries` has become shorter.
    if (entryIndex >= session_->entries.size()) return {};
    const SyncEntry& entry = session_->entries[entryIndex];
    const int column = index.column();
    // The tooltip repeats the cell's text, so a name cut off by the column width can still be read
    // in full.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (column) {
            case leftName: return qt(SyncReview::pathText(entry));
            case leftSize: return qt(SyncReview::sizeText(entry.leftSize));
            case leftDate: return dateText(entry.leftDate);
            case action: return qt(SyncReview::actionCell(entry).first);
            case rightSize: return qt(SyncReview::sizeText(entry.rightSize));
            case rightDate: return dateText(entry.rightDate);
            default: return qt(SyncReview::stateCell(entry).first);
        }
    }
    if (role == Qt::ForegroundRole) {
        if (column == action) return QBrush(tintColor(SyncReview::actionCell(entry).second));
        if (column == state) return QBrush(tintColor(SyncReview::stateCell(entry).second));
        return QBrush(tintColor(SyncReview::Tint::plain));
    }
    if (role == Qt::FontRole && column == action) return systemFont(14, QFont::Bold);
    if (role == Qt::TextAlignmentRole) {
        if (column == leftSize || column == rightSize) return int(Qt::AlignRight | Qt::AlignVCenter);
        if (column == action) return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role == Qt::DecorationRole && column == leftName && entry.isPackage) {
        // Shared by all calls and made on first use, so painting a cell does not build a new
        // provider.
        static QFileIconProvider provider;
        // Asks with true whenever the entry has a left size, even if it has a right one too.
        const std::string folder = folderOf_(entry.leftSize.has_value());
        // Adds the slash only where needed: "/data" and "a" give "/data/a", while "/" and "a" give
        // "/a".
        const std::string path = folder + (folder.ends_with('/') ? "" : "/") + entry.relativePath;
        return provider.icon(QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))));
    }
    return {};
}

QVariant SyncReviewTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers and the other header roles get an empty value, which leaves them to the view's
    // defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return qt(title(section));
}

}  // namespace skerro
