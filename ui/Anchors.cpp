/*
 * Makes a child widget keep its gap to the right and/or bottom edge of its parent. An event filter
 * on the parent recomputes the child's geometry on each Resize event. Only the right and bottom
 * flags move the child; left and top matter only when combined with them, to stretch the child
 * instead of moving it.
 */
#include "ui/Anchors.h"

#include <QEvent>
#include <QWidget>

namespace ludexa {
namespace {

// Repositions one child whenever its parent's size changes.
class AnchorFilter : public QObject {
  public:
    // QRect::right() is left + width - 1, so for a reference width of 400 and a child spanning
    // 300..379, right_ = 400 - 379 - 1 = 20. The constructor then applies the layout once against
    // the parent's actual size.
    AnchorFilter(QWidget* child, unsigned anchors, int parentWidth, int parentHeight)
        : QObject(child), child_(child), anchors_(anchors)
    {
        const QRect g = child->geometry();
        right_ = parentWidth - g.right() - 1;
        bottom_ = parentHeight - g.bottom() - 1;
        child->parentWidget()->installEventFilter(this);
        Apply();
    }

    // Returning false lets the parent still handle its own resize.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            Apply();
        return false;
    }

  private:
    void Apply()
    {
        const QSize parent = child_->parentWidget()->size();
        QRect g = child_->geometry();
        // With width 500 and right_ 20, the right edge goes to 479. Together with akLeft the child
        // stretches; otherwise it moves and keeps its width.
        if (anchors_ & akRight) {
            if (anchors_ & akLeft)
                g.setRight(parent.width() - right_ - 1);
            else
                g.moveRight(parent.width() - right_ - 1);
        }
        if (anchors_ & akBottom) {
            if (anchors_ & akTop)
                g.setBottom(parent.height() - bottom_ - 1);
            else
                g.moveBottom(parent.height() - bottom_ - 1);
        }
        child_->setGeometry(g);
    }

    QWidget* child_;
    unsigned anchors_;
    int right_ = 0;
    int bottom_ = 0;
};

} // namespace

void AnchorWidget(QWidget* child, unsigned anchors, int parentWidth, int parentHeight)
{
    // The filter has the child as its QObject parent, so it is deleted along with the child.
    new AnchorFilter(child, anchors, parentWidth, parentHeight);
}

} // namespace ludexa
