// The suite's recording controller and the parts every side shares.
#include <cstdio>

#include "tests/behaviour/Side.h"

namespace vexlin::behaviour {

namespace {
const char* CodeName(int code) {
    switch (code) {
    case ui::notify::Clicked: return "clicked";
    case ui::notify::SelChange: return "selchange";
    case ui::notify::DoubleClick: return "dblclick";
    case ui::notify::EditChange: return "edit";
    case ui::notify::SliderMoved: return "slider";
    case ui::notify::Pressed: return "pressed";
    case ui::notify::Released: return "released";
    default: return "other";
    }
}
} // namespace

// The cast is there because %X takes an unsigned: 39 gives "0x27" and -1 gives "0xFFFFFFFF". With
// a 32-bit int the longest text is ten characters and the terminator, well within the 16 bytes.
std::string Hex(int value) {
    char text[16];
    snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

bool Behaviour::need(Needs what, const char*) { return side.has(what); }

// The line goes into the log before the hook runs, so a hook that reads the log finds its own
// event there, and lines it sets off come after.
void Recorder::command(int id, int code) {
    log.push_back("command " + std::to_string(id) + " " + CodeName(code));
    if (onCommand) onCommand(id, code);
}

intptr_t Recorder::message(const ui::WindowMessage& m) {
    log.push_back("message " + std::to_string(m.message) + " " + m.text);
    return m.wparam;
}

void Recorder::size(int width, int height) {
    log.push_back("size " + std::to_string(width) + " " + std::to_string(height));
    if (onSize) onSize(width, height);
}

void Recorder::move(int x, int y) { log.push_back("move " + std::to_string(x) + " " + std::to_string(y)); }

bool Recorder::key(const ui::KeyEvent& e) {
    std::string line = std::string("key ") + (e.down ? "down " : "up ") + Hex(e.key);
    if (e.shift) line += " shift";
    if (e.ctrl) line += " ctrl";
    if (e.alt) line += " alt";
    if (e.autoRepeat) line += " repeat";
    // Id 0 stands for no control, so such a line carries no "@0".
    if (e.controlId) line += " @" + std::to_string(e.controlId);
    log.push_back(line);
    return onKey ? onKey(e) : false;
}

bool Recorder::mouse(const ui::MouseEvent& e) {
    using Kind = ui::MouseEvent::Kind;
    if (e.kind == Kind::Move && !recordMoves) return false;
    const char* kind = e.kind == Kind::Down ? "down" : e.kind == Kind::Up ? "up" : e.kind == Kind::Move ? "move" : "dblclick";
    std::string line = std::string("mouse ") + kind + " " + std::to_string(e.x) + "," + std::to_string(e.y);
    if (e.controlId) line += " @" + std::to_string(e.controlId);
    if (e.buttons & ui::mousebutton::Left) line += " held";
    log.push_back(line);
    // There is no hook for the mouse: the answer is false whether or not a line was logged.
    return false;
}

void Recorder::timer(int timerId) {
    log.push_back("timer " + std::to_string(timerId));
    if (onTimer) onTimer(timerId);
}

void Recorder::paint(int id, ui::Canvas& canvas) {
    log.push_back("paint " + std::to_string(id) + " " + std::to_string(canvas.width()) + "x" +
                  std::to_string(canvas.height()));
    if (onPaint) onPaint(id, canvas);
}

// Compares the start of the line as plain text, so "command 10" also picks up "command 100
// clicked"; a space at the end of the prefix pins the id down. An empty prefix returns the whole
// log.
std::vector<std::string> Recorder::lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

Recorder* OpenRecorder(Side& side, int dialogId, ui::Window** window) {
    auto recorder = std::make_unique<Recorder>();
    // Taken before the move below empties recorder. The window owns the object from then on, so
    // the pointer is good only while the window lives; when open() gives no window, the caller
    // gets null instead.
    Recorder* raw = recorder.get();
    *window = side.open(dialogId, std::move(recorder));
    return *window ? raw : nullptr;
}

} // namespace vexlin::behaviour
