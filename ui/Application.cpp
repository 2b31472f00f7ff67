/*
 * Provides message boxes usable before the main application object exists, an application class
 * that reports exceptions escaping event handlers, and the entry point that shows the main form.
 * StartupMessages always writes each message to stderr, and shows a Qt dialog in a short-lived
 * QApplication only when a display is available and no application object exists yet.
 */
#include "ui/Application.h"

#include "platform/messages/MessageBoxes.h"
#include "ui/Dialogs.h"
#include "ui/ldxMain.h"

#include <cstdlib>
#include <iostream>
#include <memory>

namespace ludexa {
namespace {

class StartupMessages : public MessageBoxes {
  public:
    // argc is held by reference because Qt requires argc to stay valid for the lifetime of a
    // QApplication built from it.
    StartupMessages(int& argc, char** argv) : argc_(argc), argv_(argv) {}

    MessageAnswer Show(const MessageRequest& request) override
    {
        std::cerr << (request.title.empty() ? "Ludexa" : request.title) << ": " << request.text
                  << "\n";
        const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        // With no display, or with an application object already present, the answer defaults to
        // No for yes/no questions and Ok otherwise.
        if (!display || QCoreApplication::instance())
            return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
        // The temporary application is destroyed when Show returns.
        QApplication application(argc_, argv_);
        return QtDialogs().Show(request);
    }

  private:
    int& argc_;
    char** argv_;
};

} // namespace

void InstallStartupMessages(int& argc, char** argv)
{
    // The static keeps the registered object alive; a later call destroys the earlier object
    // before registering the new one.
    static std::unique_ptr<StartupMessages> messages;
    messages = std::make_unique<StartupMessages>(argc, argv);
    SetMessageBoxes(messages.get());
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Ludexa"));
    setApplicationDisplayName(QStringLiteral("Ludexa"));
}

// An exception from any event handler is shown as an error box, and the event is then reported as
// unhandled.
bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowMessage(MessageKind::Error, MessageButtons::Ok, e.what());
    } catch (...) {
        ShowMessage(MessageKind::Error, MessageButtons::Ok, "Unknown error.");
    }
    return false;
}

int RunApplication(int& argc, char** argv, const std::vector<std::string>& arguments)
{
    TApplication application(argc, argv);
    SetDialogs(nullptr); // Qt's boxes and choosers from here on
    TMainForm form(arguments);
    // The form may finish the run while being built; in that case the program exits with 0 without
    // entering the event loop.
    if (form.Terminated())
        return 0;
    form.show();
    form.GamesList->setFocus();
    return application.exec();
}

} // namespace ludexa
