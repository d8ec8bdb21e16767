// The DVD part's messages as a test records them.
#pragma once

#include <string>
#include <vector>

#include "desktop/dvd/MenuMessages.h"

namespace vexlin::dvd {

struct Message {
    MessageChannel channel;
    std::string text;
    bool operator==(const Message&) const = default;
};

// A sink that appends to `messages`.
inline MenuMessageSink RecordInto(std::vector<Message>& messages) {
    return [&messages](MessageChannel channel, const std::string& text) { messages.push_back({channel, text}); };
}

} // namespace vexlin::dvd
