/*
 * Shows stations as a flat list: a tree view over its own model, with whole-row single selection,
 * no editing and no sorting. Item handles are made lazily, kept in items_ keyed by row number and
 * owned by the view. Every handle is discarded when the model announces a reset, so a pointer
 * taken before new rows arrive must not be used after. Items read and select through the view by
 * row number.
 */
#include "StationListView.h"

#include <QHeaderView>
#include <QScrollBar>

namespace tolvane {

StationListView::StationListView(QWidget* parent) : QTreeView(parent) {
    setModel(&model_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    // Handles address rows by position: new rows make them void.
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { items_.clear(); });
}

void StationListView::setRows(QVector<catalog::StationRow> rows) {
    model_.setRows(std::move(rows));
}

int StationListView::selectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    // The selection mode allows at most one row; when none is selected, the result is -1.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void StationListView::selectOnly(int row, bool scroll) {
    // Rows out of range are ignored, which leaves the selection as it was.
    if (row < 0 || row >= rowCount())
        return;
    // Making a row current scrolls to it; keep the scroll unless asked.
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    // ClearAndSelect with Rows replaces any selection with the whole row and also makes it the
    // current row.
    selectionModel()->setCurrentIndex(cell(row), QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
    if (scroll) {
        scrollTo(cell(row), QAbstractItemView::EnsureVisible);
    } else {
        // Puts back the scroll positions saved before the row was made current.
        verticalScrollBar()->setValue(top);
        horizontalScrollBar()->setValue(left);
    }
}

StationListView::Item* StationListView::topLevelItem(int row) {
    if (row < 0 || row >= rowCount())
        return nullptr;
    // operator[] creates an empty slot for a new row, which is filled once; later calls return the
    // same handle until a reset.
    std::unique_ptr<Item>& item = items_[row];
    if (!item)
        item.reset(new Item(this, row));
    return item.get();
}

QList<StationListView::Item*> StationListView::selectedItems() {
    QList<Item*> items;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        items << topLevelItem(index.row());
    return items;
}

QRect StationListView::visualItemRect(const Item* item) const {
    if (!item)
        return {};
    const QRect first = visualRect(cell(item->row(), 0));
    // The row's rectangle is the union of its first and last cells. A null item gives an empty
    // rectangle.
    const QRect last = visualRect(cell(item->row(), model_.columnCount() - 1));
    return first.united(last);
}

QString StationListView::Item::text(int column) const {
    const catalog::StationRow& r = view_->model_.row(row_);
    // Column 0 is the name, 1 the bitrate and 2 the genre; any other column gives an empty string.
    return column == 0 ? r.name : column == 1 ? r.bitrate : column == 2 ? r.genre : QString();
}

void StationListView::Item::setSelected(bool selected) {
    // Selects or deselects the whole row without touching the current row.
    view_->selectionModel()->select(view_->cell(row_), (selected ? QItemSelectionModel::Select
                                                                 : QItemSelectionModel::Deselect) |
                                                           QItemSelectionModel::Rows);
}

} // namespace tolvane
