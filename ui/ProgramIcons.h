#pragma once

#include <QImage>

#include <string>

namespace ludexa {

// An icon resource of the program's own module ("zAdd", "zEdit", "zInfo"),
// drawn at its size. A null image when the program does not carry it.
QImage ProgramIcon(const std::u16string& name);

} // namespace ludexa

namespace ludexa {

// The pictures of the list buttons, 16 x 16, drawn here.
enum class ListButtonImage { Add, Edit, Remove };
QImage DrawListButtonImage(ListButtonImage kind);

} // namespace ludexa
