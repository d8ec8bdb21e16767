// The memory side: the in-memory windows, their scripted user and their
// fake clock.
#include "tests/behaviour/Sides.h"

#include "desktop/ui/MemoryWindow.h"
#include "tests/behaviour/KeyNames.h"
#include "tests/behaviour/Templates.h"

namespace vexlin::behaviour {

namespace {

// Plays the user's input on in-memory windows whose time moves only when a case asks for it. Input
// calls cast the window to its in-memory type and pass the action on to it, while chords are first
// split into table rows and sent key by key. The window system holds the clock and the message
// pump: settle only pumps, and wait first advances the clock and then pumps.
class MemorySide : public Side {
public:
    MemorySide() : system_(Templates()) {}
    std::string name() const override { return "memory"; }
    bool has(Needs) const override { return false; }
    ui::WindowSystem& system() override { return system_; }

    using Side::open;
    ui::Window* open(int dialogId, std::unique_ptr<ui::dlgController> controller, ui::Window* owner) override {
        return system_.createModeless(dialogId, std::move(controller), owner);
    }
    void close(ui::Window& window) override {
        window.endDialog(0);
        system_.pump();
    }
    void settle() override { system_.pump(); }
    int64_t now() const override { return system_.now(); }
    void wait(int milliseconds) override {
        // The clock goes first, so that the pump already sees the new time.
        system_.advance(milliseconds);
        system_.pump();
    }

    void key(ui::Window& window, const std::string& chord) override {
        auto& w = memory(window);
        std::vector<const KeyName*> keys = ParseChord(chord);
        ASSERT_FALSE(keys.empty()) << chord;
        bool shift = false, ctrl = false, alt = false;
        // The flags change before the event is sent, so a modifier counts as held in its own press
        // and no longer in its own release. "ctrl+Left" sends ctrl down, Left down and Left up
        // with ctrl true, then ctrl up with ctrl false.
        auto held = [&](const KeyName& key, bool down) {
            if (key.code == ui::key::Shift) shift = down;
            if (key.code == ui::key::Control) ctrl = down;
            if (key.code == ui::key::Alt) alt = down;
        };
        for (const KeyName* key : keys) {
            held(*key, true);
            w.keyDown(key->code, shift, ctrl, alt);
        }
        for (size_t i = keys.size(); i-- > 0;) {
            held(*keys[i], false);
            w.keyUp(keys[i]->code, shift, ctrl, alt);
        }
    }
    void holdKey(ui::Window& window, const std::string& name, int milliseconds) override {
        const KeyName* key = FindKey(name);
        ASSERT_NE(key, nullptr) << name;
        memory(window).holdKey(key->code, milliseconds);
    }
    void click(ui::Window& window, int id) override {
        auto& w = memory(window);
        const ui::MemoryControl* c = w.control(id);
        // Pictures, labels and ids without a control, 0 among them, skip the control's click and
        // get a drag of a single point at their centre.
        if (c && c->source.kind != ui::ControlKind::Picture && c->source.kind != ui::ControlKind::Label) {
            w.click(id);
            return;
        }
        // Id 0 stands for the client area; one of 200 by 100 is pressed at (100, 50).
        ui::Rect r = id ? window.controlRect(id) : window.clientRect();
        w.drag(id, {{r.width() / 2, r.height() / 2}});
    }
    void holdButton(ui::Window& window, int id, int milliseconds) override { memory(window).holdButton(id, milliseconds); }
    void drag(ui::Window& window, int id, const std::vector<Point>& points) override { memory(window).drag(id, points); }
    void doubleClick(ui::Window& window, int id, Point at) override { memory(window).doubleClickAt(id, at.first, at.second); }
    void dragSlider(ui::Window& window, int id, const std::vector<int>& positions) override {
        memory(window).dragSlider(id, positions);
    }

private:
    // The cast is unchecked: the window must come from this side's own window system.
    static ui::MemoryWindow& memory(ui::Window& window) { return static_cast<ui::MemoryWindow&>(window); }
    ui::MemoryWindowSystem system_;
};

} // namespace

std::unique_ptr<Side> MakeMemorySide() { return std::make_unique<MemorySide>(); }

} // namespace vexlin::behaviour
