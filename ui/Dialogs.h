#pragma once

#include "platform/messages/MessageBoxes.h"

#include <optional>
#include <string>

class QWidget;

namespace ludexa {

// Everything the window asks the user in a dialog of its own: message boxes
// (the core's MessageBoxes) and the file and folder choosers. The program
// uses Qt's; tests install scripted answers.
class Dialogs : public MessageBoxes {
  public:
    // filter: "Name|*.ext|Other|*.*"; defaultExtension like ".exe". None when cancelled.
    virtual std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                                const std::string& defaultExtension,
                                                const std::string& initial) = 0;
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
    std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                        const std::string& defaultExtension,
                                        const std::string& initial) override;
    std::optional<std::string> BrowseFolder(const std::string& text,
                                            const std::string& initial) override;
};

// "Application|*.exe|All files (*.*)|*.*" as Qt's filter list
// "Application (*.exe);;All files (*.*) (*.*)".
std::string QtFileFilter(const std::string& filter);

} // namespace ludexa
