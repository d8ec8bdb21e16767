// Option negotiation answers, the prompt test and the output rendering.
#include "desktop/net/Telnet.h"

#include <cstdio>

namespace vexlin::net {

namespace {

std::string VerbName(uint8_t verb) {
    switch (verb) {
    case telnet::WILL: return "WILL ";
    case telnet::WONT: return "WONT ";
    case telnet::DO: return "DO ";
    case telnet::DONT: return "DONT ";
    default: break;
    }
    // Eight bytes are ample: the longest result, "255 ", takes five with its terminating NUL.
    char number[8];
    snprintf(number, sizeof number, "%u ", unsigned(verb));
    return number;
}

std::string OptionName(uint8_t option) {
    switch (option) {
    case 1: return "ECHO\r\n";
    case 3: return "Suppress-Go-Ahead\r\n";
    case 5: return "Status\r\n";
    case 6: return "Timing Mark\r\n";
    case 24: return "Terminal Type\r\n";
    case 31: return "Window Size\r\n";
    case 32: return "Terminal Speed\r\n";
    case 33: return "Remote Flow Control\r\n";
    case 34: return "linemode\r\n";
    case 36: return "Env Variables\r\n";
    default: break;
    }
    char number[8];
    snprintf(number, sizeof number, "%u ", unsigned(option));
    return number;
}

} // namespace

TelnetAnswer AnswerTelnetCommand(const std::string& block) {
    TelnetAnswer answer;
    // The cast matters where char is signed: byte 255 would then read as -1 and never equal IAC. A
    // block refused here leaves `reply` empty, which Connection::step takes as nothing to send.
    if (block.size() < 3 || uint8_t(block[0]) != telnet::IAC) return answer;
    const uint8_t verb = uint8_t(block[1]), option = uint8_t(block[2]);
    answer.text = "IAC " + VerbName(verb) + OptionName(option);
    // Every option is refused; an unknown verb goes back as it came.
    uint8_t reply = verb;
    switch (verb) {
    case telnet::WILL: reply = telnet::DONT, answer.text += "Reply: WILL -> DONT\r\n"; break;
    case telnet::DO: reply = telnet::WONT, answer.text += "Reply: DO -> WONT\r\n"; break;
    case telnet::WONT: reply = telnet::DONT, answer.text += "Reply: WONT -> DONT\r\n"; break;
    case telnet::DONT: reply = telnet::WONT, answer.text += "Reply: DONT -> WONT\r\n"; break;
    default: break;
    }
    answer.text += "\r\n";
    // The option byte goes back unchanged so that the refusal names what it refuses: 255 253 24
    // (DO, Terminal Type) is answered with 255 252 24.
    answer.reply = {char(telnet::IAC), char(reply), char(option)};
    return answer;
}

bool IsShellPrompt(const std::string& received, const std::string& prompt) {
    if (received.empty()) return false;
    // A set prompt may stand anywhere in the text. When it isn't found, the general test below
    // still applies.
    if (!prompt.empty() && received.find(prompt) != std::string::npos) return true;
    const bool shellLike = received[0] == '/' || received.compare(0, 2, "ba") == 0;
    // The size test comes first because a lone "/" passes `shellLike`, and size() - 2 would wrap
    // around.
    return shellLike && received.size() >= 2 && received[received.size() - 2] == '#';
}

void AppendText(OutputBatch& batch, const std::string& text) {
    if (text.empty()) return;
    if (batch.empty() || batch.back().eraseLine) {
        // A last piece that only erases takes the text itself, so the deletion and the new text
        // stay one edit.
        if (!batch.empty() && batch.back().text.empty()) {
            batch.back().text = text;
            return;
        }
        batch.push_back({false, text});
        return;
    }
    batch.back().text += text;
}

void OutputRenderer::render(const char* bytes, size_t length, OutputBatch& into) {
    for (size_t i = 0; i < length; ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            // Only noted here, since the next character decides: a line feed makes it a plain line
            // end, anything else restarts the line. The flag outlives the call, so a CR LF split
            // between two blocks still erases nothing.
            carriageReturnPending_ = true;
        } else if (c == '\n') {
            carriageReturnPending_ = false;
            if (into.empty()) into.push_back({});
            into.back().text += "\r\n";
        } else {
            if (carriageReturnPending_) {
                // The line starts again: what this batch already holds of it
                // goes, and the window's part of it with it.
                carriageReturnPending_ = false;
                OutputPiece& last = into.empty() ? into.emplace_back() : into.back();
                // With "ab\r\n10%" held, CR and "2" cut the piece back to "ab\r\n" and then add
                // "2".
                const size_t lineEnd = last.text.rfind('\n');
                if (lineEnd != std::string::npos) {
                    last.text.resize(lineEnd + 1); // the line began in this piece
                } else {
                    // No line end in this piece means the line may have begun in an earlier piece
                    // or in the window, so dropping the text isn't enough. "10%" CR "20%" into an
                    // empty batch ends as one piece: eraseLine set, text "20%".
                    last.text.clear();
                    last.eraseLine = true;
                }
            }
            if (into.empty()) into.push_back({});
            into.back().text += c;
        }
    }
}

} // namespace vexlin::net
