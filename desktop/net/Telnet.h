// The telnet side of starting the recording server on the TiVo: the answers
// to the shell's option negotiation (every option refused), the shell prompt
// test, and the rendering of what the shell prints, where a carriage return
// makes the next visible character overwrite the current line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlin::net {

namespace telnet {
constexpr uint8_t IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254;
constexpr uint16_t kPort = 23;
} // namespace telnet

// What one received block that begins with IAC is answered with: the three
// bytes sent back, and the text the output window shows at verbosity 1 or
// more. Only the block's first command counts; the bytes after it are not
// used. `reply` is empty for a block shorter than three bytes.
struct TelnetAnswer {
    std::string reply;
    std::string text;
};
TelnetAnswer AnswerTelnetCommand(const std::string& block);

// True when `received` (the text since the connection was made) is the
// shell's prompt: it holds `prompt` when one is set, or it begins with "/"
// or "ba" and its second-to-last character is "#" ("bash-2.02# ").
bool IsShellPrompt(const std::string& received, const std::string& prompt);

// One edit of the output window: the current line deleted first (when
// eraseLine), then the text appended. A line ends in CR LF; the current
// line begins after the last one.
struct OutputPiece {
    bool eraseLine = false;
    std::string text;
};
using OutputBatch = std::vector<OutputPiece>;

// Turns what the shell printed into edits: a line feed ends the line
// ("\r\n"), a carriage return makes the next visible character start the
// line again, so "10%" CR "20%" CR "30%" LF shows one line "30%".
class OutputRenderer {
public:
    void render(const char* bytes, size_t length, OutputBatch& into);
    void render(const std::string& bytes, OutputBatch& into) { render(bytes.data(), bytes.size(), into); }
    bool carriageReturnPending() const { return carriageReturnPending_; }

private:
    bool carriageReturnPending_ = false;
};

// Appends plain text (the launcher's own lines) to a batch.
void AppendText(OutputBatch& batch, const std::string& text);

} // namespace vexlin::net
