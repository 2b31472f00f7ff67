#pragma once

#include "platform/messages/MessageBoxes.h"

#include <optional>
#include <string>

class QWidget;

namespace ludexa {

// A file-open dialog: filter "Name|*.ext|Other|*.*" (the first pair
// selected), defaultExtension like ".exe"; empty labels keep the toolkit's.
struct OpenFileRequest {
    std::string title;
    std::string filter;
    std::string defaultExtension;
    std::string initial;
    std::string fileNameLabel;
    std::string acceptLabel;
    // Files show a picture of their content where they can.
    bool preview = false;
};

// Everything the window asks the user in a dialog of its own: message boxes
// (the core's MessageBoxes) and the file and folder choosers. The program
// uses Qt's; tests install scripted answers.
class Dialogs : public MessageBoxes {
  public:
    // The chosen existing file; none when cancelled.
    virtual std::optional<std::string> OpenFile(const OpenFileRequest& request) = 0;
    virtual std::optional<std::string> BrowseFolder(const std::string& text,
                                                    const std::string& initial) = 0;
};

// The dialogs in use now (Qt's unless others are installed).
Dialogs& CurrentDialogs();

// Installs dialogs (not owned; nullptr restores Qt's), also as the core's
// message boxes, and returns the ones that were in use.
Dialogs* SetDialogs(Dialogs* dialogs);

// Qt's message boxes and file dialogs, over the application's active window.
class QtDialogs : public Dialogs {
  public:
    MessageAnswer Show(const MessageRequest& request) override;
    std::optional<std::string> OpenFile(const OpenFileRequest& request) override;
    std::optional<std::string> BrowseFolder(const std::string& text,
                                            const std::string& initial) override;
};

// "Application|*.exe|All files (*.*)|*.*" as Qt's filter list
// "Application (*.exe);;All files (*.*) (*.*)".
std::string QtFileFilter(const std::string& filter);

} // namespace ludexa
