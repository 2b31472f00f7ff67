#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

namespace ludexa {

// Makes a control a receiver of files dragged from a file manager (file URLs,
// text/uri-list). When a drag enters, the accept handler is asked once
// (accept starts true); a refused drag stays refused until it leaves (and
// goes to no other target), an accepted one reaches the drop handler on release. A drag without
// files is refused. Errors of the drop handler are shown as error messages.
class TFileDropTarget : public QObject {
  public:
    using AcceptHandler = std::function<void(const std::vector<std::string>& files, bool& accept)>;
    using DropHandler = std::function<void(const std::vector<std::string>& files)>;

    TFileDropTarget(QWidget* control, AcceptHandler onAccept, DropHandler onDrop);

    // The local paths of the dragged files, in the order the drag gives them.
    static std::vector<std::string> FilesOf(const QMimeData* data);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    AcceptHandler onAccept_;
    DropHandler onDrop_;
    bool accepted_ = false;
};

} // namespace ludexa
