#pragma once

#include <functional>
#include <string>

#include <QAbstractTableModel>

#include "sync/SyncReview.h"

namespace skerro {

// The review table's rows over a window's session: one row per visible entry, seven columns, texts and
// tints from the review rules. Cells are painted by the view's delegate from the roles, so a list of
// any length costs no widget per cell.
class SyncReviewTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { leftName, leftSize, leftDate, action, rightSize, rightDate, state, columns };
    static const char* identifier(int column);
    static std::string title(int column);
    static int width(int column);

    // `folderOf(onLeft)` gives the typed folder a package's icon is looked up under.
    SyncReviewTableModel(const SyncReview::Session& session, std::function<std::string(bool onLeft)> folderOf,
                         QObject* parent = nullptr);

    // The session changed: every row again.
    void reload();
    // The window is going while its table may still be painted: no rows from now on.
    void detach();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const SyncReview::Session* session_;
    std::function<std::string(bool)> folderOf_;
};

}  // namespace skerro
