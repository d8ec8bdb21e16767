// Where the menu template reader and the picture loader send their
// messages: most are warning boxes (the dialog shows them task-modal with
// the system's caption), a few go to standard output or standard error.
// The dialog and the console build each give their own sink.
#pragma once

#include <functional>
#include <string>

namespace vexlin::dvd {

enum class MessageChannel { Box, Output, Error };

using MenuMessageSink = std::function<void(MessageChannel, const std::string&)>;

// Prints boxes and output lines to standard output, errors to standard
// error: the console build's sink, and the one used when none is given.
void PrintMenuMessage(MessageChannel channel, const std::string& text);

// Sends `text` to `sink`, or prints it when there is none.
inline void Report(const MenuMessageSink& sink, MessageChannel channel, const std::string& text) {
    if (sink) sink(channel, text);
    else PrintMenuMessage(channel, text);
}

} // namespace vexlin::dvd
