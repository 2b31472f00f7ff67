#include "ui/EditList.h"

namespace ludexa {

TEditList::TEditList(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TEditList::SetInPlaceEditing(bool value)
{
    setEditTriggers(value ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::SelectedClicked
                          : QAbstractItemView::NoEditTriggers);
}

void TEditList::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    const bool previous = hint == QAbstractItemDelegate::EditPreviousItem;
    if (!columnStepping_ || (!next && !previous)) {
        QTreeWidget::closeEditor(editor, hint);
        return;
    }
    const QModelIndex current = currentIndex();
    QTreeWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
    int row = current.row(), column = current.column() + (next ? 1 : -1);
    if (column >= columnCount()) {
        column = 0;
        ++row;
    } else if (column < 0) {
        column = columnCount() - 1;
        --row;
    }
    const QModelIndex target = model()->index(row, column, current.parent());
    if (!target.isValid())
        return;
    setCurrentIndex(target);
    edit(target);
}

} // namespace ludexa
