#pragma once

#include <QTreeWidget>

namespace ludexa {

// An editable report list (genres, developers, publishers). With column
// stepping on, Tab in the in-place editor moves to the next column of the
// same item and after the last column to the next item; Shift+Tab goes back.
class TEditList : public QTreeWidget {
  public:
    explicit TEditList(QWidget* parent = nullptr);

    bool ColumnStepping() const { return columnStepping_; }
    void SetColumnStepping(bool value) { columnStepping_ = value; }
    // In-place editing by double click, F2 or a click on the selected item.
    void SetInPlaceEditing(bool value);
    bool InPlaceEditing() const { return editTriggers() != QAbstractItemView::NoEditTriggers; }

  protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

  private:
    bool columnStepping_ = false;
};

} // namespace ludexa
