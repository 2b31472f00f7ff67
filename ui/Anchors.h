#pragma once

#include <QObject>

class QWidget;

namespace ludexa {

enum Anchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Keeps a child's distances to the anchored edges of its parent as the parent
// resizes. The distances are taken from the child's geometry against the
// parent's reference size when anchored (or re-anchored after a change).
void AnchorWidget(QWidget* child, unsigned anchors, int parentWidth, int parentHeight);

} // namespace ludexa
