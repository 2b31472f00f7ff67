/*
 * Supplies the dialogs the window uses. A pointer slot holds dialogs installed from outside, and
 * CurrentDialogs falls back to one shared Qt-backed instance while the slot is empty. SetDialogs
 * swaps the slot and registers the result as the core's message boxes, so both routes reach the
 * same object. The Qt dialogs show message boxes, moving the call to the GUI thread when it comes
 * from another thread. They also show a file-open dialog whose filter QtFileFilter translates and
 * which can preview pictures through PreviewIconProvider, and a folder chooser; cancelling yields
 * no value.
 */
#include "ui/Dialogs.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileDialog>
#include <QImageReader>
#include <QMessageBox>
#include <QThread>

namespace ludexa {
namespace {

// Returns the slot by reference so SetDialogs can assign through it; it starts as nullptr, which
// means the Qt dialogs are in use.
Dialogs*& Installed()
{
    static Dialogs* dialogs = nullptr;
    return dialogs;
}

QtDialogs& Qt()
{
    // Built on first use and shared for the rest of the run.
    static QtDialogs dialogs;
    return dialogs;
}

// Icons of picture and icon files drawn from their content; other files keep
// the usual icons. Only small files are read, so a listing stays quick.
class PreviewIconProvider : public QAbstractFileIconProvider {
  public:
    QIcon icon(const QFileInfo& info) const override
    {
        // 4 << 20 is 4 MiB; larger files keep the usual icon without being opened.
        constexpr qint64 kLargestPreview = 4 << 20;
        if (info.isFile() && info.size() <= kLargestPreview) {
            QImageReader reader(info.filePath());
            reader.setAutoTransform(true);
            // The size is asked for before any pixels are read, so a picture above 4096 on either
            // side is refused without decoding it.
            const QSize size = reader.size();
            if (size.isValid() && size.width() <= 4096 && size.height() <= 4096) {
                const QImage image = reader.read();
                if (!image.isNull())
                    return QIcon(QPixmap::fromImage(
                        image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            }
        }
        // Folders, large files, non-images and unreadable images all end here.
        return QAbstractFileIconProvider::icon(info);
    }
};

} // namespace

Dialogs& CurrentDialogs()
{
    Dialogs* dialogs = Installed();
    return dialogs ? *dialogs : Qt();
}

Dialogs* SetDialogs(Dialogs* dialogs)
{
    Dialogs* previous = Installed();
    Installed() = dialogs;
    // Passes CurrentDialogs() rather than the argument, so nullptr also registers the Qt dialogs
    // with the core.
    SetMessageBoxes(&CurrentDialogs());
    return previous;
}

MessageAnswer QtDialogs::Show(const MessageRequest& request)
{
    // A flow running on a save's worker thread asks through the window's
    // thread, which waits for the worker meanwhile.
    if (QCoreApplication::instance() &&
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        MessageAnswer answer = MessageAnswer::Ok;
        // The lambda writes answer on the GUI thread; reading it afterwards is sound because
        // BlockingQueuedConnection returns only once the lambda has run.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { answer = Show(request); },
            Qt::BlockingQueuedConnection);
        return answer;
    }
    // Parented to the active window so it is modal over it; with no active window the box is
    // top-level.
    QMessageBox box(QApplication::activeWindow());
    switch (request.kind) {
    case MessageKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageKind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    }
    // An empty title falls back to a fixed one.
    box.setWindowTitle(QString::fromStdString(request.title.empty() ? "Ludexa" : request.title));
    box.setText(QString::fromStdString(request.text));
    if (request.buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter picks No unless the user moves to Yes.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageAnswer::Ok;
}

// Example: "Application|*.exe|All files (*.*)|*.*" gives bar 11 and end 16, so it first adds
// "Application (*.exe)" and continues at 17. The second pair has no closing bar, so its patterns
// run to the end, and ";;All files (*.*) (*.*)" is added.
std::string QtFileFilter(const std::string& filter)
{
    std::string result;
    size_t p = 0;
    while (p < filter.size()) {
        const size_t bar = filter.find('|', p);
        // A trailing name with no bar after it is dropped.
        if (bar == std::string::npos)
            break;
        size_t end = filter.find('|', bar + 1);
        if (end == std::string::npos)
            end = filter.size();
        std::string patterns = filter.substr(bar + 1, end - bar - 1);
        // Qt separates patterns with spaces: "*.jpg;*.png" becomes "*.jpg *.png".
        for (char& c : patterns)
            if (c == ';')
                c = ' ';
        if (!result.empty())
            result += ";;";
        result += filter.substr(p, bar - p) + " (" + patterns + ")";
        p = end + 1;
    }
    return result;
}

std::optional<std::string> QtDialogs::OpenFile(const OpenFileRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                       QString::fromStdString(request.initial),
                       QString::fromStdString(QtFileFilter(request.filter)));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::Detail);
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(
            request.defaultExtension.substr(request.defaultExtension.front() == '.' ? 1 : 0)));
    if (!request.fileNameLabel.empty())
        dialog.setLabelText(QFileDialog::FileName, QString::fromStdString(request.fileNameLabel));
    if (!request.acceptLabel.empty())
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.acceptLabel));
    // Qt's own dialog takes an icon provider: there each file shows its picture.
    PreviewIconProvider previews;
    if (request.preview) {
        // Only Qt's own dialog uses the icon provider, so previews force it, and list view shows
        // the icons large enough to see.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setIconProvider(&previews);
        dialog.setViewMode(QFileDialog::List);
    }
    // Cancelling, or accepting with nothing selected, gives no value.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtDialogs::BrowseFolder(const std::string& text,
                                                   const std::string& initial)
{
    const QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                             QString::fromStdString(text),
                                                             QString::fromStdString(initial));
    // The chooser returns an empty string when cancelled.
    if (folder.isEmpty())
        return std::nullopt;
    return folder.toStdString();
}

} // namespace ludexa
