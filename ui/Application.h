#pragma once

#include <QApplication>

#include <string>
#include <vector>

namespace ludexa {

// The application object: an error that escapes an event handler is shown in
// an error box with its message, and the window stays usable.
class TApplication : public QApplication {
  public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Message boxes before the application exists (the relaunch's last-chance
// error): on standard error, and in a box when a display is there.
void InstallStartupMessages(int& argc, char** argv);

// The elevated path of the entry: the application, the main window and the
// event loop. Returns the exit code (0 also when the window decided at
// creation not to open).
int RunApplication(int& argc, char** argv, const std::vector<std::string>& arguments);

} // namespace ludexa
