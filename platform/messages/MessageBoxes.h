#pragma once

#include <string>

namespace ludexa {

// Message boxes shown to the user. The window installs its own; without one,
// messages go to standard error and questions are answered with their default.
enum class MessageKind { Information, Warning, Error, Confirmation };
enum class MessageButtons { Ok, YesNo }; // with YesNo, No is the default
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest {
    MessageKind kind = MessageKind::Information;
    MessageButtons buttons = MessageButtons::Ok;
    std::string title; // empty: the application's title
    std::string text;
};

class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    virtual MessageAnswer Show(const MessageRequest& request) = 0;
};

// The message boxes in use now.
MessageBoxes& CurrentMessageBoxes();

// Installs message boxes (not owned; nullptr restores the default) and
// returns the ones that were in use.
MessageBoxes* SetMessageBoxes(MessageBoxes* boxes);

// Shows a message through the current message boxes.
MessageAnswer ShowMessage(MessageKind kind, MessageButtons buttons, const std::string& text,
                          const std::string& title = {});

} // namespace ludexa
