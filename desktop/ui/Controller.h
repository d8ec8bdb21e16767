// The base of every window's controller. A controller is plain C++: it gets
// the window's notifications and acts on the window through Window.h.
#pragma once

#include <memory>

#include "desktop/ui/Window.h"

namespace vexlin::ui {

class dlgController {
public:
    virtual ~dlgController() = default;

    // The window exists with every control of its template: fill it.
    virtual void initDialog() {}
    // A button, menu item or list notification (notify:: codes).
    virtual void command(int id, int code) { (void)id, (void)code; }
    // A window message posted or sent to the window; the result goes back to
    // the sender.
    virtual intptr_t message(const WindowMessage& message) { (void)message; return 0; }
    // The client area's new size; the window's new top left on the screen.
    virtual void size(int width, int height) { (void)width, (void)height; }
    virtual void move(int x, int y) { (void)x, (void)y; }
    // Keys and mice: true when the controller used the event (it then goes no
    // further; Enter, for one, does not press the default button).
    virtual bool key(const KeyEvent& event) { (void)event; return false; }
    virtual bool mouse(const MouseEvent& event) { (void)event; return false; }
    virtual void timer(int timerId) { (void)timerId; }
    virtual void stateChanged(WindowState state) { (void)state; }
    // Painting of a picture control (0: the window's client area) and of one
    // line of an owner-drawn list.
    virtual void paint(int id, Canvas& canvas) { (void)id, (void)canvas; }
    virtual void drawItem(int id, int index, Canvas& canvas, bool selected) {
        (void)id, (void)index, (void)canvas, (void)selected;
    }
    // The close box, Alt+F4 or Escape: ends the window as Cancel does.
    virtual void close() { window().endDialog(result::Cancel); }

    Window& window() { return *window_; }
    bool attached() const { return window_ != nullptr; }
    // Called by the window system when the window is made and goes.
    void attach(Window* window) { window_ = window; }

private:
    Window* window_ = nullptr;
};

} // namespace vexlin::ui
