/*
 * Provides an editable tree-widget list whose in-place editor can step across cells with Tab and
 * Ctrl+Tab. The delegate turns Ctrl+Tab into a close with EditPreviousItem. closeEditor intercepts
 * both stepping hints, works out the neighbouring cell itself, reports a finished item through
 * OnItemEditEnd and opens the next editor. The overridden edit records the cell whose editor
 * opened in edited_, which closeEditor and EditedItem read. Insert, Delete and F2 are first
 * offered to OnKeyAction.
 */
#include "ui/EditList.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace ludexa {

QWidget* TEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    editor->setFont(QFont(QStringLiteral("Tahoma"), 8));
    return editor;
}

bool TEditDelegate::eventFilter(QObject* object, QEvent* event)
{
    // Qt's delegate takes Ctrl+Tab for Tab: here it steps back.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ControlModifier)) {
            auto* editor = qobject_cast<QWidget*>(object);
            // Commits first so the typed text is kept when the editor moves back.
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::EditPreviousItem);
            // Consumed, so the base delegate does not also act on the key.
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

TEditList::TEditList(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing starts off; only SetInPlaceEditing or EditItem opens editors.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TEditDelegate(this));
}

void TEditList::SetInPlaceEditing(bool value)
{
    // F2 is the window's key (its edit actions), so it is no trigger here.
    setEditTriggers(value ? QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                          : QAbstractItemView::NoEditTriggers);
}

void TEditList::EditItem(QTreeWidgetItem* item, int column)
{
    const QModelIndex index = indexFromItem(item, column);
    setCurrentIndex(index);
    scrollTo(index);
    // The public edit(index) reaches the overridden edit below with every trigger allowed, so
    // edited_ is recorded.
    edit(index);
}

QTreeWidgetItem* TEditList::EditedItem() const
{
    // edited_ is a persistent index, so removing its row turns it invalid and this returns
    // nullptr.
    return edited_.isValid() ? itemFromIndex(edited_) : nullptr;
}

bool TEditList::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const bool opened = QTreeWidget::edit(index, trigger, event);
    if (opened)
        edited_ = index;
    return opened;
}

void TEditList::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Read before edited_ is cleared; falls back to the current cell if the editor was opened some
    // other way.
    const QModelIndex current = edited_.isValid() ? QModelIndex(edited_) : currentIndex();
    edited_ = QPersistentModelIndex();
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    const bool previous = hint == QAbstractItemDelegate::EditPreviousItem;
    const bool stepping = columnStepping_ && (next || previous) && current.isValid();
    // While stepping, the base gets NoHint so Qt does not move on by itself; the target is chosen
    // below.
    QTreeWidget::closeEditor(editor, stepping ? QAbstractItemDelegate::NoHint : hint);

    QPersistentModelIndex target;
    if (stepping) {
        // Example with 3 columns: Tab at row 2, column 2 gives column 3, which wraps to row 3,
        // column 0; Ctrl+Tab at row 0, column 0 gives row -1, column 2.
        int row = current.row(), column = current.column() + (next ? 1 : -1);
        if (column >= columnCount()) {
            column = 0;
            ++row;
        } else if (column < 0) {
            column = columnCount() - 1;
            --row;
        }
        // A row before the first or past the last gives an invalid index, so editing just ends.
        // Being persistent, target follows its row if the handler removes rows and turns invalid
        // if its own row goes.
        target = model()->index(row, column, current.parent());
    }
    // Moving on within the same item keeps its editing going; leaving the
    // item ends it (and its handler may delete it).
    const bool sameItem = target.isValid() && target.row() == current.row();
    if (!sameItem && OnItemEditEnd && current.isValid())
        if (QTreeWidgetItem* item = itemFromIndex(current))
            OnItemEditEnd(item);
    if (!target.isValid())
        return;
    setCurrentIndex(target);
    edit(target);
}

void TEditList::keyPressEvent(QKeyEvent* event)
{
    uint16_t code = 0;
    // Windows key codes as listed in the header; every other key goes straight to the base.
    switch (event->key()) {
    case Qt::Key_Insert:
        code = 45;
        break;
    case Qt::Key_Delete:
        code = 46;
        break;
    case Qt::Key_F2:
        code = 113;
        break;
    default:
        break;
    }
    if (code != 0 && OnKeyAction) {
        bool doDefault = true;
        OnKeyAction(code, doDefault, event->modifiers());
        // The handler takes the key by clearing doDefault or by setting the code to 0.
        if (!doDefault || code == 0) {
            event->accept();
            return;
        }
    }
    QTreeWidget::keyPressEvent(event);
}

bool TEditList::viewportEvent(QEvent* event)
{
    const bool result = QTreeWidget::viewportEvent(event);
    // Resize events of the viewport are reported after the base has handled them.
    if (event->type() == QEvent::Resize && OnResize)
        OnResize();
    return result;
}

} // namespace ludexa
