#pragma once

#include "platform/messages/MessageBoxes.h"

#include <vector>

namespace ludexa::test {

// Message boxes that answer Ok and keep every request for the test to read.
class RecordingMessages : public MessageBoxes {
  public:
    MessageAnswer Show(const MessageRequest& request) override
    {
        shown.push_back(request);
        return MessageAnswer::Ok;
    }
    std::vector<MessageRequest> shown;
};

} // namespace ludexa::test
