#pragma once

#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <cstdint>
#include <functional>

namespace ludexa {

// The in-place editor of an editable list: Tahoma 8 point; Tab closes it
// towards the next cell, Ctrl+Tab and Shift+Tab towards the previous one.
class TEditDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

  protected:
    bool eventFilter(QObject* editor, QEvent* event) override;
};

// An editable report list (genres, developers, publishers). With column
// stepping on, Tab in the in-place editor moves to the next column of the
// same item and after the last column to the next item; Ctrl+Tab goes back.
class TEditList : public QTreeWidget {
  public:
    explicit TEditList(QWidget* parent = nullptr);

    bool ColumnStepping() const { return columnStepping_; }
    void SetColumnStepping(bool value) { columnStepping_ = value; }
    // In-place editing by double click or a click on the selected item.
    void SetInPlaceEditing(bool value);
    bool InPlaceEditing() const { return editTriggers() != QAbstractItemView::NoEditTriggers; }
    // Opens the in-place editor on a cell of the item.
    void EditItem(QTreeWidgetItem* item, int column = 0);
    // The item whose in-place editor is open; none when no editor is open.
    QTreeWidgetItem* EditedItem() const;

    // A key that reaches the list itself (not its editor), with its Windows
    // key code (Insert 45, Delete 46, F2 113): the handler clears doDefault
    // to take the key away from the list.
    std::function<void(uint16_t& charCode, bool& doDefault, Qt::KeyboardModifiers shift)>
        OnKeyAction;
    // The in-place editor of the item closed (the item may be deleted here).
    std::function<void(QTreeWidgetItem* item)> OnItemEditEnd;
    // The client area changed size.
    std::function<void()> OnResize;

    using QTreeWidget::edit;

  protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    bool columnStepping_ = false;
    QPersistentModelIndex edited_;
};

} // namespace ludexa
