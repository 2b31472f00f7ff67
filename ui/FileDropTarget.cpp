/*
 * Turns a widget into a drop target for local files through an event filter installed on it. On
 * drag enter the filter collects the paths, asks the accept handler and stores the verdict in
 * accepted_. Drag move and drop read that verdict until the drag leaves or is dropped. The target
 * is the control's child, so it lives exactly as long as the control.
 */
#include "ui/FileDropTarget.h"

#include "platform/messages/MessageBoxes.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace ludexa {

TFileDropTarget::TFileDropTarget(QWidget* control, AcceptHandler onAccept, DropHandler onDrop)
    : QObject(control), onAccept_(std::move(onAccept)), onDrop_(std::move(onDrop))
{
    control->setAcceptDrops(true);
    control->installEventFilter(this);
}

std::vector<std::string> TFileDropTarget::FilesOf(const QMimeData* data)
{
    std::vector<std::string> files;
    if (!data || !data->hasUrls())
        return files;
    // Non-local URLs are skipped, so a drag that carries only web links yields no files and is
    // refused.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    return files;
}

bool TFileDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        const std::vector<std::string> files = FilesOf(drag->mimeData());
        bool accept = !files.empty();
        if (accept)
            onAccept_(files, accept);
        accepted_ = accept;
        // QDragEnterEvent is a QDragMoveEvent, so the enter event also gets its drop action below.
        [[fallthrough]];
    }
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // A refused drag is still this control's: ignoring it would hand it
        // on to the parent's target. No action gives the no-drop cursor.
        drag->setDropAction(accepted_ ? Qt::CopyAction : Qt::IgnoreAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        accepted_ = false;
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!accepted_) {
            drop->setDropAction(Qt::IgnoreAction);
            drop->accept();
            return true;
        }
        // Reset before the handler runs, so a throwing handler leaves no stale verdict for the
        // next drag.
        accepted_ = false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        try {
            onDrop_(FilesOf(drop->mimeData()));
        } catch (const std::exception& e) {
            ShowMessage(MessageKind::Error, MessageButtons::Ok, e.what());
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace ludexa
