// The real Qt windows: on the offscreen platform, the user's events are
// made in the process as the xcb platform makes them (X key codes, X11's
// auto-repeat pairs, mouse through the window); on the suite's X server,
// they come from xdotool through the server, and a window manager frames
// and activates the windows.
#define QTEST_QPA_MOUSE_HANDLING
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <cstdio>

#include "desktop/qtui/QtWindow.h"
#include "tests/behaviour/KeyNames.h"
#include "tests/behaviour/Sides.h"
#include "tests/behaviour/Templates.h"

namespace vexlin::behaviour {

namespace {

// The key repeat the offscreen side plays, the X server's default (and the
// memory side's): the first repeat after 660 ms, then every 40 ms.
constexpr int kRepeatDelay = 660, kRepeatInterval = 40;

// Handles events for at least the given time, in real time. The body runs before the test, so zero
// or a negative time still gives one round; holdKey relies on that when it is already late.
void Pump(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (clock.elapsed() < milliseconds);
}

// Drives real Qt windows in real time and is the common base of the two Qt sides. Its input
// methods build key and mouse events in the process and then settle, so a case sees the result on
// return. Subclasses replace the input methods, and adjust opening and settling through ready and
// quiet.
class QtSide : public Side {
public:
    QtSide() : system_(Templates()) { clock_.start(); }
    int64_t now() const override { return clock_.elapsed(); }
    bool has(Needs need) const override { return need != Needs::WindowManager; }
    ui::WindowSystem& system() override { return system_; }

    using Side::open;
    ui::Window* open(int dialogId, std::unique_ptr<ui::dlgController> controller, ui::Window* owner) override {
        ui::Window* window = system_.createModeless(dialogId, std::move(controller), owner);
        // No window was made, so there is nothing to wait for; the caller gets the null.
        if (!window) return nullptr;
        QWidget* widget = qt(*window).widget();
        widget->activateWindow();
        widget->raise();
        // A window manager on a busy machine may miss the first map now and
        // then: the window is shown again once before the case gives up.
        if (!QTest::qWaitForWindowExposed(widget, 5000)) {
            fprintf(stderr, "%s: the window is not on the screen after 5 s; showing it again\n", name().c_str());
            widget->hide();
            Pump(100);
            widget->show();
            // This failure does not stop the case: open still readies and returns the window. The
            // fatal ASSERT macros cannot be used here, as they need a function that returns void.
            if (!QTest::qWaitForWindowExposed(widget, 20000)) ADD_FAILURE() << "the window was never shown";
        }
        // The subclass gets its turn once the window had its chance to appear, and before the
        // settling that handles what this sets off.
        ready(*window);
        settle();
        return window;
    }
    void close(ui::Window& window) override {
        window.endDialog(0);
        settle();
    }
    void settle() override { Pump(quiet()); }
    void wait(int milliseconds) override { Pump(milliseconds); }

    void key(ui::Window& window, const std::string& chord) override {
        std::vector<const KeyName*> keys = ParseChord(chord);
        ASSERT_FALSE(keys.empty()) << chord;
        Qt::KeyboardModifiers held;
        for (const KeyName* key : keys) {
            // A modifier joins the held set only after its own press is sent. "shift+1" sends
            // shift with nothing held, then 1 with shift held, which sendKey turns into the
            // exclamation mark.
            sendKey(window, *key, true, false, held);
            held |= modifierOf(*key);
        }
        for (size_t i = keys.size(); i-- > 0;) {
            // A modifier leaves the set before its own release is sent. Keys released earlier
            // still see it, since the release order is the reverse of the press order.
            held &= ~modifierOf(*keys[i]);
            sendKey(window, *keys[i], false, false, held);
        }
        settle();
    }
    void holdKey(ui::Window& window, const std::string& name, int milliseconds) override {
        const KeyName* key = FindKey(name);
        ASSERT_NE(key, nullptr) << name;
        QElapsedTimer clock;
        clock.start();
        sendKey(window, *key, true, false, {});
        // X11's repeats: an up and a down, both marked as repeats.
        for (int next = kRepeatDelay; next < milliseconds; next += kRepeatInterval) {
            // Each wait is measured from the first press, so a slow round shortens the next wait
            // and does not shift all later repeats. A hold of 750 ms repeats at 660, 700 and 740;
            // one of 660 ms or less does not repeat.
            Pump(next - static_cast<int>(clock.elapsed()));
            sendKey(window, *key, false, true, {});
            sendKey(window, *key, true, true, {});
        }
        Pump(milliseconds - static_cast<int>(clock.elapsed()));
        // Only this last release is not marked as a repeat, which is how a receiver can tell the
        // real end of the hold.
        sendKey(window, *key, false, false, {});
        settle();
    }
    void click(ui::Window& window, int id) override {
        QWidget* target = widgetOf(window, id);
        ASSERT_NE(target, nullptr) << id;
        QTest::mouseClick(target, Qt::LeftButton, {}, Centre(*target));
        settle();
    }
    void holdButton(ui::Window& window, int id, int milliseconds) override {
        QWidget* target = widgetOf(window, id);
        ASSERT_NE(target, nullptr) << id;
        QTest::mousePress(target, Qt::LeftButton, {}, Centre(*target));
        Pump(milliseconds);
        QTest::mouseRelease(target, Qt::LeftButton, {}, Centre(*target));
        settle();
    }
    void drag(ui::Window& window, int id, const std::vector<Point>& points) override {
        QWidget* target = widgetOf(window, id);
        ASSERT_NE(target, nullptr) << id;
        ASSERT_FALSE(points.empty());
        auto at = [](Point p) { return QPoint(p.first, p.second); };
        // With a single point, press and release fall on the same spot with no move between them.
        QTest::mousePress(target, Qt::LeftButton, {}, at(points.front()));
        for (size_t i = 1; i < points.size(); ++i) QTest::mouseMove(target, at(points[i]));
        QTest::mouseRelease(target, Qt::LeftButton, {}, at(points.back()));
        settle();
    }
    void doubleClick(ui::Window& window, int id, Point at) override {
        QWidget* target = widgetOf(window, id);
        ASSERT_NE(target, nullptr) << id;
        QTest::mouseDClick(target, Qt::LeftButton, {}, QPoint(at.first, at.second));
        settle();
    }
    void dragSlider(ui::Window& window, int id, const std::vector<int>& positions) override {
        // The cast gives null both for an id with no widget and for a widget that is no slider, so
        // one check covers both.
        auto* slider = qobject_cast<QSlider*>(widgetOf(window, id));
        ASSERT_NE(slider, nullptr) << id;
        // The path starts at the handle's present place, so the press takes hold of the handle and
        // not of the groove beside it.
        std::vector<Point> points{handleCentre(*slider, slider->value())};
        for (int position : positions) points.push_back(handleCentre(*slider, position));
        // This is a virtual call: on the X server side the same points go through xdotool.
        drag(window, id, points);
    }

protected:
    static qtui::QtWindow& qt(ui::Window& window) { return static_cast<qtui::QtWindow&>(window); }
    static QPoint Centre(const QWidget& widget) { return QPoint(widget.width() / 2, widget.height() / 2); }
    // Id 0 means the client area, as on the memory side. An unknown id is expected to give null,
    // which the callers check before they use the widget.
    static QWidget* widgetOf(ui::Window& window, int id) {
        return id == 0 ? qt(window).clientArea() : qt(window).control(id);
    }
    static Qt::KeyboardModifiers modifierOf(const KeyName& key) {
        if (key.code == ui::key::Shift) return Qt::ShiftModifier;
        if (key.code == ui::key::Control) return Qt::ControlModifier;
        if (key.code == ui::key::Alt) return Qt::AltModifier;
        return {};
    }
    // The slider's handle at a value, in the slider's coordinates.
    static Point handleCentre(QSlider& slider, int value) {
        // The option is filled by hand because QSlider's own initStyleOption is protected. It
        // describes the slider as it stands now; the wanted value enters only in the calculation
        // of x below.
        QStyleOptionSlider option;
        option.initFrom(&slider);
        option.orientation = slider.orientation();
        option.minimum = slider.minimum();
        option.maximum = slider.maximum();
        option.sliderPosition = slider.value();
        option.sliderValue = slider.value();
        QRect handle = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
        QRect groove = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider);
        // The handle's left edge can travel the groove less the handle's own width. With a groove
        // from 0 of width 110, a handle of width 10 and a range of 0 to 100, value 50 gives 0 + 50
        // + 5 = 55.
        int span = groove.width() - handle.width();
        int x = groove.left() + QStyle::sliderPositionFromValue(slider.minimum(), slider.maximum(), value, span) +
                handle.width() / 2;
        return {x, handle.center().y()};
    }
    // Called by open for each window it made; nothing is needed when events are sent straight to
    // the widgets.
    virtual void ready(ui::Window&) {}
    // How long settle pumps, in milliseconds. In-process events are delivered at once, so this
    // only has to cover what they set off.
    virtual int quiet() const { return 20; }

private:
    void sendKey(ui::Window& window, const KeyName& key, bool down, bool repeat, Qt::KeyboardModifiers held) {
        QWidget* target = QApplication::focusWidget();
        // The key goes to the focused widget only if that lies in the window under test.
        // Otherwise, with no focus or with the focus in another window, the top-level widget gets
        // it.
        if (!target || target->window() != qt(window).widget()) target = qt(window).widget();
        // Shift picks both the Qt key and the text: with it "equal" arrives as Key_Plus and "+",
        // without it as Key_Equal and "=".
        bool shifted = held & Qt::ShiftModifier;
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, shifted ? key.qtShiftedKey : key.qtKey, held,
                        static_cast<quint32>(key.xKeycode), 0, 0, QString::fromUtf8(shifted ? key.shiftedText : key.text),
                        repeat);
        event.setTimestamp(++keyTime_); // each event its own time, as the X server gives it
        // sendEvent delivers before it returns, so the event can live on the stack and the keys of
        // a chord keep their order.
        QApplication::sendEvent(target, &event);
    }

    qtui::QtWindowSystem system_;
    QElapsedTimer clock_;
    quint64 keyTime_ = 0;
};

class OffscreenSide : public QtSide {
public:
    std::string name() const override { return "offscreen"; }
};

// Sends the input through the X server with xdotool in place of events made in the process.
// Opening, closing and waiting are inherited, and dragSlider reaches the server through the drag
// override.
class XvfbSide : public QtSide {
public:
    std::string name() const override { return "xvfb"; }
    bool has(Needs) const override { return true; }

    void key(ui::Window& window, const std::string& chord) override {
        std::vector<const KeyName*> keys = ParseChord(chord);
        ASSERT_FALSE(keys.empty()) << chord;
        // The key commands name no window, so the server gives them to whichever has the focus;
        // this window must be active first.
        focus(window);
        // Down in order, up in reverse, as a hand does (xdotool's own "key"
        // lets the modifiers go first).
        std::vector<std::string> command;
        // The whole chord becomes one xdotool run: "ctrl+Left" gives keydown ctrl, keydown Left,
        // keyup Left, keyup ctrl.
        for (const KeyName* key : keys) command.insert(command.end(), {"keydown", key->name});
        for (size_t i = keys.size(); i-- > 0;) command.insert(command.end(), {"keyup", keys[i]->name});
        xdotool(command);
    }
    void holdKey(ui::Window& window, const std::string& name, int milliseconds) override {
        focus(window);
        // No repeats are sent here: the server makes them itself while the key is down.
        xdotool({"keydown", name, "sleep", Seconds(milliseconds), "keyup", name});
    }
    void click(ui::Window& window, int id) override {
        QWidget* target = widgetOf(window, id);
        ASSERT_NE(target, nullptr) << id;
        xdotool(moveTo(window, target, Centre(*target)), {"click", "1"});
    }
    void holdButton(ui::Window& window, int id, int milliseconds) override {
        QWidget* target = widgetOf(window, id);
        ASSERT_NE(target, nullptr) << id;
        xdotool(moveTo(window, target, Centre(*target)), {"mousedown", "1", "sleep", Seconds(milliseconds), "mouseup", "1"});
    }
    void drag(ui::Window& window, int id, const std::vector<Point>& points) override {
        QWidget* target = widgetOf(window, id);
        ASSERT_NE(target, nullptr) << id;
        ASSERT_FALSE(points.empty());
        // One xdotool run a step, each handled before the next: a busy
        // machine would otherwise see Qt merge the queued moves into one,
        // as it does for any X client that falls behind.
        auto at = [&](size_t i) { return moveTo(window, target, QPoint(points[i].first, points[i].second)); };
        xdotool(at(0), {"mousedown", "1"});
        for (size_t i = 1; i < points.size(); ++i) xdotool(at(i));
        xdotool({"mouseup", "1"});
    }
    void doubleClick(ui::Window& window, int id, Point at) override {
        QWidget* target = widgetOf(window, id);
        ASSERT_NE(target, nullptr) << id;
        // The 60 ms between the clicks is well inside Qt's default double-click interval of 400
        // ms.
        xdotool(moveTo(window, target, QPoint(at.first, at.second)), {"click", "--repeat", "2", "--delay", "60", "1"});
    }

protected:
    void ready(ui::Window& window) override { focus(window); }
    int quiet() const override { return 120; } // the server's events come in their own time

private:
    // xdotool's sleep takes seconds: 1500 becomes "1.500000".
    static std::string Seconds(int milliseconds) { return std::to_string(milliseconds / 1000.0); }
    static std::string WindowId(ui::Window& window) { return std::to_string(qt(window).widget()->winId()); }
    static std::vector<std::string> moveTo(ui::Window& window, QWidget* target, QPoint at) {
        // xdotool counts from the corner of the window it is given, so the point is moved from the
        // control's coordinates to the top-level widget's. Point (10, 5) in a control at (30, 40)
        // becomes (40, 45).
        QPoint p = target->mapTo(qt(window).widget(), at);
        return {"mousemove", "--sync", "--window", WindowId(window), std::to_string(p.x()), std::to_string(p.y())};
    }
    void focus(ui::Window& window) {
        QWidget* widget = qt(window).widget();
        // An active window is left alone, which saves an xdotool run for each key.
        if (widget->isActiveWindow()) return;
        RunWhilePumping({"xdotool", "windowactivate", "--sync", WindowId(window)}, true);
        // Qt learns of the activation from an event, so events are handled while waiting, for
        // about 10 s at most. The result of the run above is not looked at; the check below
        // decides.
        for (int i = 0; i < 1000 && !widget->isActiveWindow(); ++i) Pump(10);
        EXPECT_TRUE(widget->isActiveWindow()) << "the window manager did not activate the window";
    }
    // Puts the program's name in front and joins both parts into one run, so a pointer move and
    // the click after it stay together.
    void xdotool(std::vector<std::string> command, const std::vector<std::string>& more = {}) {
        command.insert(command.begin(), "xdotool");
        command.insert(command.end(), more.begin(), more.end());
        // An EXPECT, so a failed run is reported and the events are still settled.
        EXPECT_EQ(RunWhilePumping(command, true), 0) << "xdotool failed";
        settle();
    }
};

} // namespace

// Each side holds its own window system, and its clock starts here. Qt needs the QApplication to
// exist before any window is opened.
std::unique_ptr<Side> MakeOffscreenSide() { return std::make_unique<OffscreenSide>(); }
std::unique_ptr<Side> MakeXvfbSide() { return std::make_unique<XvfbSide>(); }

} // namespace vexlin::behaviour
