// How long one key press takes to reach a controller through the window
// layer, beside the same key reaching a bare Qt widget in the same run.
// Offscreen, the key is a native key event posted from another thread;
// under X (QT_QPA_PLATFORM=xcb, see key_latency.sh) it is an X KeyPress
// sent through the server on a connection of its own. Prints the median
// and the 99th percentile of each, in microseconds.
// Usage: key_latency [PRESSES]
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#ifdef VEXLIN_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/qtui/QtWindow.h"

using namespace vexlin;
using Clock = std::chrono::steady_clock;

namespace {

// The time each key arrived, handed to the thread that sent it.
struct Arrival {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    Clock::time_point at;

    void note() {
        std::lock_guard lock(mutex);
        at = Clock::now();
        ++count;
        arrived.notify_all();
    }
    // Waits for arrival number `n`; its time.
    Clock::time_point await(int n) {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return count >= n; });
        return at;
    }
};

struct Listener : ui::dlgController {
    Arrival& arrival;
    explicit Listener(Arrival& a) : arrival(a) {}
    bool key(const ui::KeyEvent& event) override {
        if (event.down && event.key == ui::key::Right) arrival.note();
        return true;
    }
};

class BareWidget : public QWidget {
public:
    explicit BareWidget(Arrival& a) : arrival_(a) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Right) arrival_.note();
    }

private:
    Arrival& arrival_;
};

constexpr int kRightKeycode = 114; // X key code of Right

// Sends one press (and its release) of Right to `target`.
class Sender {
public:
    virtual ~Sender() = default;
    virtual void press() = 0;
};

class PostingSender : public Sender {
public:
    explicit PostingSender(QWidget* target) : target_(target) {}
    void press() override {
        QCoreApplication::postEvent(target_, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier,
                                                           kRightKeycode, 0, 0));
        QCoreApplication::postEvent(target_, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier,
                                                           kRightKeycode, 0, 0));
    }

private:
    QWidget* target_;
};

#ifdef VEXLIN_HAVE_XCB
class XSender : public Sender {
public:
    explicit XSender(WId window) : window_(static_cast<xcb_window_t>(window)) {
        connection_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XSender() override { xcb_disconnect(connection_); }
    void press() override {
        send(XCB_KEY_PRESS);
        send(XCB_KEY_RELEASE);
        xcb_flush(connection_);
    }

private:
    void send(uint8_t type) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = kRightKeycode;
        event.time = XCB_CURRENT_TIME;
        event.root = root_;
        event.event = window_;
        event.child = XCB_NONE;
        event.same_screen = 1;
        xcb_send_event(connection_, 0, window_, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_window_t root_;
};
#endif

std::unique_ptr<Sender> MakeSender(QWidget* target) {
#ifdef VEXLIN_HAVE_XCB
    if (QGuiApplication::platformName() == "xcb") return std::make_unique<XSender>(target->window()->winId());
#endif
    return std::make_unique<PostingSender>(target);
}

// Presses Right `presses` times from a thread of its own while the event
// loop runs; the microseconds each took to arrive, sorted.
std::vector<double> Measure(QWidget* target, Arrival& arrival, int presses) {
    std::vector<double> micros;
    std::unique_ptr<Sender> sender = MakeSender(target);
    std::thread presser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the window settles
        int n = 0;
        for (int i = 0; i < presses; ++i) {
            Clock::time_point sent = Clock::now();
            sender->press();
            Clock::time_point at = arrival.await(++n);
            micros.push_back(std::chrono::duration<double, std::micro>(at - sent).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QMetaObject::invokeMethod(qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    presser.join();
    std::sort(micros.begin(), micros.end());
    return micros;
}

double Percentile(const std::vector<double>& sorted, double p) {
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
}

} // namespace

int main(int argc, char** argv) {
    int presses = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);

    ui::ResourceTable table;
    table.add(ui::DialogTemplate{1, "Keys", "MS Sans Serif", 8, 160, 100, 0, 0, {}});
    qtui::QtWindowSystem system(table);
    Arrival layerArrival, bareArrival;
    ui::Window* window = system.createModeless(1, std::make_unique<Listener>(layerArrival), nullptr);
    QWidget* dialog = static_cast<qtui::QtWindow*>(window)->widget();
    dialog->activateWindow();
    std::vector<double> layer = Measure(dialog, layerArrival, presses);
    window->endDialog(0);

    BareWidget bare(bareArrival);
    bare.resize(240, 160);
    bare.setFocusPolicy(Qt::StrongFocus);
    bare.show();
    bare.activateWindow();
    bare.setFocus();
    std::vector<double> peer = Measure(&bare, bareArrival, presses);

    printf("platform %s, %d presses\n", qPrintable(QGuiApplication::platformName()), presses);
    printf("layer controller: median %.1f us, p99 %.1f us\n", Percentile(layer, 0.5), Percentile(layer, 0.99));
    printf("bare Qt widget:   median %.1f us, p99 %.1f us\n", Percentile(peer, 0.5), Percentile(peer, 0.99));
    return 0;
}
