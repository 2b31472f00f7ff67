/*
 * Keeps one process-wide pointer to the installed message boxes. When none is installed, it falls
 * back to a built-in default that prints to standard error. ShowMessage packs its arguments into a
 * request and sends it to whichever boxes are current.
 */
#include "platform/messages/MessageBoxes.h"

#include <iostream>

namespace ludexa {
namespace {

class StandardErrorMessages : public MessageBoxes {
  public:
    MessageAnswer Show(const MessageRequest& request) override
    {
        if (!request.title.empty())
            std::cerr << request.title << ": ";
        std::cerr << request.text << "\n";
        // No user can answer here, so a question gets No, its default, and anything else gets Ok.
        return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
};

StandardErrorMessages& DefaultMessages()
{
    static StandardErrorMessages messages;
    return messages;
}

// This is returned by reference so SetMessageBoxes can assign through it.
MessageBoxes*& Installed()
{
    static MessageBoxes* boxes = nullptr;
    return boxes;
}

} // namespace

MessageBoxes& CurrentMessageBoxes()
{
    MessageBoxes* boxes = Installed();
    return boxes ? *boxes : DefaultMessages();
}

MessageBoxes* SetMessageBoxes(MessageBoxes* boxes)
{
    MessageBoxes* previous = Installed();
    Installed() = boxes;
    return previous;
}

MessageAnswer ShowMessage(MessageKind kind, MessageButtons buttons, const std::string& text,
                          const std::string& title)
{
    return CurrentMessageBoxes().Show(MessageRequest{kind, buttons, title, text});
}

} // namespace ludexa
