// The behaviour suite: one set of controller scripts run on each window
// system side by side, so that what the in-memory windows do is what the
// real ones do. A side is the in-memory windows ("memory"), the real Qt
// windows on the offscreen platform with events made in the process
// ("offscreen"), or the real Qt windows on an X server of their own with
// real input from xdotool and a window manager ("xvfb"). The program runs
// one side, named by --side=; CTest runs it once for each.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/ui/Controller.h"
#include "desktop/ui/Resource.h"

namespace vexlin::behaviour {

// What a case needs of a side beyond windows and controllers.
enum class Needs {
    RealWidgets,   // Qt's own widgets (the memory side only keeps state)
    PhysicalKeys,  // keys that come from a keyboard's scan codes
    WindowManager, // a real X server with a window manager
};

using Point = std::pair<int, int>;

class Side {
public:
    virtual ~Side() = default;
    virtual std::string name() const = 0;
    virtual bool has(Needs need) const = 0;
    virtual ui::WindowSystem& system() = 0;

    // A modeless window of the suite's templates (Templates.h), shown and
    // ready for input; the window owns the controller. With an owner, it
    // follows the owner's minimise and restore.
    virtual ui::Window* open(int dialogId, std::unique_ptr<ui::dlgController> controller, ui::Window* owner) = 0;
    ui::Window* open(int dialogId, std::unique_ptr<ui::dlgController> controller) {
        return open(dialogId, std::move(controller), nullptr);
    }
    // Ends a window and lets the system finish with it.
    virtual void close(ui::Window& window) = 0;
    // Lets the window system handle everything pending (posts, sends,
    // paints, events of the input just given).
    virtual void settle() = 0;
    // Time passes: the fake clock on memory, real time with the event loop
    // running on Qt.
    virtual void wait(int milliseconds) = 0;
    // Milliseconds of the side's clock (the fake one on memory).
    virtual int64_t now() const = 0;

    // Keys by their X names, with "+" between the keys of a chord, as
    // xdotool takes them: "Right", "shift+1", "ctrl+shift+Left", "Caps_Lock".
    // The chord's keys go down in order and come up in reverse.
    virtual void key(ui::Window& window, const std::string& chord) = 0;
    // One key (no chord) held down for `milliseconds`.
    virtual void holdKey(ui::Window& window, const std::string& name, int milliseconds) = 0;
    // The left button on a control (0: the client area), at its centre.
    virtual void click(ui::Window& window, int id) = 0;
    // The left button held on a push button for `milliseconds`.
    virtual void holdButton(ui::Window& window, int id, int milliseconds) = 0;
    // A left-button drag through the points, in the control's coordinates.
    virtual void drag(ui::Window& window, int id, const std::vector<Point>& points) = 0;
    virtual void doubleClick(ui::Window& window, int id, Point at) = 0;
    // The slider's thumb dragged to each of these positions in turn.
    virtual void dragSlider(ui::Window& window, int id, const std::vector<int>& positions) = 0;
};

// The side this run tests (set up by main).
Side& CurrentSide();

// Every case derives from this: `side` is the side of the run; need()
// skips a case, saying why, where the side cannot show what it tests.
class Behaviour : public ::testing::Test {
protected:
    Side& side = CurrentSide();
    // True when the side has it; otherwise the case is to return at once
    // (it is reported as skipped with the reason).
    bool need(Needs what, const char* why);
};

// Cases that count what real time gives (held keys and buttons, timers)
// derive from this one instead: on the Qt sides CTest runs them alone, so
// that a busy machine does not hold the event loop past a tick.
class TimedBehaviour : public Behaviour {};

#define VEXLIN_NEED(what, why)                                                                     \
    do {                                                                                           \
        if (!need(what, why)) GTEST_SKIP() << side.name() << " cannot show this: " << why;         \
    } while (0)

// A controller that writes down what reaches it, one line per event:
//   "key down 0x27 shift ctrl alt repeat" (flags only when set; "@id" when a control has the focus),
//   "command ID CODE" (codes by name: clicked, selchange, dblclick, edit, slider, pressed, released),
//   "mouse down|up|dblclick|move X,Y [@ID] [held]", "timer ID", "size W H", "move X Y",
//   "message N TEXT", "paint ID WxH".
// A case may add its own reactions with the hooks.
class Recorder : public ui::dlgController {
public:
    std::vector<std::string> log;
    std::function<void(int id, int code)> onCommand;
    std::function<void(int id)> onTimer;
    std::function<bool(const ui::KeyEvent&)> onKey;
    std::function<void(int id, ui::Canvas&)> onPaint;
    std::function<void(int width, int height)> onSize;
    bool recordMoves = true; // mouse moves

    void command(int id, int code) override;
    intptr_t message(const ui::WindowMessage& message) override;
    void size(int width, int height) override;
    void move(int x, int y) override;
    bool key(const ui::KeyEvent& event) override;
    bool mouse(const ui::MouseEvent& event) override;
    void timer(int timerId) override;
    void paint(int id, ui::Canvas& canvas) override;

    // The lines that begin with `prefix`.
    std::vector<std::string> lines(const std::string& prefix) const;
    size_t count(const std::string& prefix) const { return lines(prefix).size(); }
};

// Opens a Recorder's window: the recorder stays the window's, the pointer
// is for reading its log.
Recorder* OpenRecorder(Side& side, int dialogId, ui::Window** window);

std::string Hex(int value);

} // namespace vexlin::behaviour
