// The window layer in memory, for tests: windows are built from the same
// templates and keep every control's state; a test clicks, types, selects
// and presses keys on them, answers message boxes and file dialogs from a
// script, runs a fake clock for timers, and reads the state back.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "desktop/ui/Controller.h"
#include "desktop/ui/Resource.h"
#include "desktop/ui/WindowHandle.h"

namespace vexlin::ui {

class MemoryWindowSystem;

struct MemoryControl {
    ControlTemplate source;
    std::string text;
    bool enabled = true, shown = true, readOnly = false, checked = false;
    std::vector<std::string> lines;
    std::vector<char> selected; // one flag per line
    int current = -1;
    int sliderMinimum = 0, sliderMaximum = 100, sliderPos = 0;
    size_t textLimit = 0; // characters, 0: none
    Rect rect; // in the client area, pixels
    bool pressed = false; // a repeat button held down
};

struct MemoryMenuItem {
    int id = 0;
    std::string text;
    bool checked = false, enabled = true, popup = false;
    int popupId = 0;     // the popup it sits in, 0 on the bar
    int barPosition = 0; // which menu of the bar it belongs to
    bool rightJustified = false; // a menu of the bar shown at its right end
};

// A canvas that writes down what was drawn on it, one line per call. It
// has no glyphs: a character of the current font measures half the font's
// pixel height across (at least 1) and the font's pixel height down.
class RecordingCanvas : public Canvas {
public:
    RecordingCanvas(int width, int height) : width_(width), height_(height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    void fillRect(const Rect& rect, Rgb colour) override;
    void frameRect(const Rect& rect, Rgb colour) override;
    void drawText(int x, int y, const std::string& text, Rgb colour) override;
    void drawImage(int x, int y, const Image& image) override;
    void setFont(const Font& font) override;
    Size textSize(const std::string& text) override;
    void drawText(const Rect& rect, const std::string& text, Rgb colour, uint32_t flags) override;
    const std::vector<std::string>& calls() const { return calls_; }
    const Font& font() const { return font_; }

private:
    int width_, height_;
    Font font_;
    std::vector<std::string> calls_;
};

// A recording canvas that also keeps the pixels of what has a shape without
// glyphs: filled and framed rectangles and images (texts are only recorded).
class MemoryImageCanvas : public ImageCanvas {
public:
    MemoryImageCanvas(int width, int height);
    int width() const override { return recorder_.width(); }
    int height() const override { return recorder_.height(); }
    void fillRect(const Rect& rect, Rgb colour) override;
    void frameRect(const Rect& rect, Rgb colour) override;
    void drawText(int x, int y, const std::string& text, Rgb colour) override { recorder_.drawText(x, y, text, colour); }
    void drawImage(int x, int y, const Image& image) override;
    void setFont(const Font& font) override { recorder_.setFont(font); }
    Size textSize(const std::string& text) override { return recorder_.textSize(text); }
    void drawText(const Rect& rect, const std::string& text, Rgb colour, uint32_t flags) override {
        recorder_.drawText(rect, text, colour, flags);
    }
    Image image() const override { return image_; }
    const std::vector<std::string>& calls() const { return recorder_.calls(); }

private:
    void paint(const Rect& rect, Rgb colour);
    RecordingCanvas recorder_;
    Image image_;
};

class MemoryWindow : public Window, private Mailbox {
public:
    MemoryWindow(MemoryWindowSystem& system, const DialogTemplate& source, const MenuTemplate* menu,
                 dlgController& controller, Window* owner, bool modal);
    ~MemoryWindow() override;

    // Window
    int dialogId() const override { return source_.id; }
    WindowSystem& system() override;
    void setCaption(const std::string& text) override { caption_ = text; }
    std::string caption() const override { return caption_; }
    void setText(int id, const std::string& text) override;
    std::string text(int id) const override;
    void replaceText(int id, size_t from, size_t to, const std::string& text) override;
    void setTextLimit(int id, size_t characters) override;
    void enable(int id, bool on) override;
    bool isEnabled(int id) const override;
    void show(int id, bool on) override;
    bool isShown(int id) const override;
    void setReadOnly(int id, bool on) override;
    void setChecked(int id, bool on) override;
    bool isChecked(int id) const override;
    void setFocus(int id) override;
    int focus() const override { return focus_; }
    void checkMenuItem(int id, bool on) override;
    bool isMenuItemChecked(int id) const override;
    void enableMenuItem(int id, bool on) override;
    bool isMenuItemEnabled(int id) const override;
    void setMenuItemText(int id, const std::string& text) override;
    std::string menuItemText(int id) const override;
    void appendMenuItem(int popupId, int id, const std::string& text) override;
    void removeMenuItem(int id) override;
    void enableMenuBarPosition(int position, bool on) override;
    void listClear(int id) override;
    int listAdd(int id, const std::string& text) override;
    void listInsert(int id, int index, const std::string& text) override;
    void listDelete(int id, int index) override;
    void listSetLines(int id, std::vector<std::string> lines) override;
    int listCount(int id) const override;
    std::string listText(int id, int index) const override;
    int listFindPrefix(int id, const std::string& prefix, int start) const override;
    void listSelect(int id, int index, bool on) override;
    void listSelectAll(int id, bool on) override;
    void listSetCurrent(int id, int index) override;
    int listCurrent(int id) const override;
    std::vector<int> listSelection(int id) const override;
    void sliderSetRange(int id, int minimum, int maximum) override;
    void sliderSetPosition(int id, int position) override;
    int sliderPosition(int id) const override;
    void invalidate(int id) override;
    Rect controlRect(int id) const override;
    void setControlRect(int id, const Rect& rect) override;
    Rect clientRect() const override { return {0, 0, clientWidth_, clientHeight_}; }
    void setClientSize(int width, int height) override;
    void setTimer(int timerId, int milliseconds) override;
    void killTimer(int timerId) override;
    Rect rect() const override { return rect_; }
    void setRect(const Rect& rect) override;
    void setState(WindowState state) override;
    WindowState state() const override { return state_; }
    std::shared_ptr<WindowHandle> handle() override { return handle_; }
    void endDialog(int result) override;

    // What a user does. Each returns false, doing nothing, when the control
    // is missing, disabled or hidden (or the line does not exist).
    bool click(int id); // a repeat button: Pressed and Released
    // A push button held down for `milliseconds` of the fake clock (timers
    // fire meanwhile): a repeat button gives Pressed, then Released.
    bool holdButton(int id, int milliseconds);
    bool chooseMenu(int id);
    // Replaces the text, as typing over a selection (edits, editable combo boxes).
    bool type(int id, const std::string& text);
    // A line of a list box, or of a combo box's list (which becomes its text).
    bool select(int id, int index, bool on = true);
    bool selectLine(int id, const std::string& line);
    bool doubleClick(int id, int index);
    bool moveSlider(int id, int position);
    // The slider's thumb dragged through these positions: one SliderMoved
    // for each position that differs from the one before.
    bool dragSlider(int id, const std::vector<int>& positions);
    // A key to the control with the focus (after setFocus(id) when id is given).
    bool pressKey(int keyCode, int id = 0, bool shift = false, bool ctrl = false);
    // One key going down or up with the modifiers held at the time; a
    // modifier key's own event carries the state after it. Unused downs of
    // Escape and Enter close the window and press the default button.
    bool keyDown(int keyCode, bool shift = false, bool ctrl = false, bool alt = false);
    bool keyUp(int keyCode, bool shift = false, bool ctrl = false, bool alt = false);
    // A key held for `milliseconds` of the fake clock: one down, repeats at
    // the system's keyboard repeat delay and interval, one up.
    bool holdKey(int keyCode, int milliseconds, bool shift = false, bool ctrl = false);
    void closeBox(); // the close box or Alt+F4
    bool mouse(const MouseEvent& event);
    // A left-button drag over a control (0: the client area) through the
    // points: Down at the first, a Move at each further one, Up at the last.
    bool drag(int id, const std::vector<std::pair<int, int>>& points);
    // A double click at a point of a control (0: the client area): Down,
    // Up, DoubleClick, Up; on a list, the line's SelChange and DoubleClick
    // as doubleClick(id, line) gives them, the line taken from y.
    bool doubleClickAt(int id, int x, int y);

    // What a test reads back.
    std::vector<std::string> lines(int id) const;
    std::vector<std::string> selectedLines(int id) const;
    const MemoryControl* control(int id) const;
    const std::vector<MemoryControl>& controls() const { return controls_; }
    const MemoryMenuItem* menuItem(int id) const;
    bool menuBarPositionEnabled(int position) const;
    bool ended() const { return ended_; }
    int result() const { return result_; }
    bool modal() const { return modal_; }
    Window* owner() const { return owner_; } // nullptr once the owner has ended
    dlgController& controller() { return controller_; }
    // The calls of the last paint of a control (0: the client area).
    std::vector<std::string> lastPaint(int id) const;
    std::vector<std::string> paintItem(int id, int index);
    std::map<int, int> timers() const { return timers_; }

    // Used by the system.
    void fireTimer(int timerId) { controller_.timer(timerId); }
    void ownerGone() { owner_ = nullptr; }

private:
    // Mailbox
    bool onWindowThread() const override;
    std::optional<intptr_t> handleNow(const WindowMessage& message) override;
    void enqueue(WindowMessage message, std::shared_ptr<Reply> reply) override;

    MemoryControl* find(int id);
    const MemoryControl* find(int id) const;
    MemoryControl* usable(int id); // present, enabled, shown
    MemoryMenuItem* findMenu(int id);
    bool sendKey(KeyEvent event);
    bool defaultKey(int keyCode); // what an unused Escape or Enter does
    bool activate(int id); // what a click does to a control, after the mouse
    bool mouseAt(MouseEvent::Kind kind, int id, int x, int y, unsigned buttons);

    MemoryWindowSystem& system_;
    DialogTemplate source_;
    dlgController& controller_;
    Window* owner_;
    bool modal_;
    std::string caption_;
    std::vector<MemoryControl> controls_;
    std::vector<MemoryMenuItem> menu_;
    std::vector<char> barEnabled_;
    int focus_ = 0;
    int clientWidth_ = 0, clientHeight_ = 0;
    Rect rect_;
    WindowState state_ = WindowState::Normal;
    bool ended_ = false;
    int result_ = 0;
    std::map<int, int> timers_; // id -> interval
    std::map<int, std::vector<std::string>> paints_;
    std::shared_ptr<WindowHandle> handle_;
};

struct RecordedBox {
    std::string text, caption;
    uint32_t flags = 0;
    int dialogId = 0; // the owner's dialog, 0 for none
};

class MemoryWindowSystem : public WindowSystem {
public:
    using Script = std::function<void(MemoryWindow&)>;

    explicit MemoryWindowSystem(const ResourceTable& resources);
    ~MemoryWindowSystem() override;

    // WindowSystem
    int runModal(int dialogId, dlgController& controller, Window* owner) override;
    int runOwnLoop(int dialogId, dlgController& controller, Window* owner) override {
        return runModal(dialogId, controller, owner);
    }
    Window* createModeless(int dialogId, std::unique_ptr<dlgController> controller, Window* owner) override;
    int messageBox(Window* owner, const std::string& text, const std::string& caption, uint32_t flags) override;
    void beep() override { ++beeps_; }
    std::optional<std::string> openFileName(Window* owner, const FileDialogRequest& request) override;
    std::optional<std::string> saveFileName(Window* owner, const FileDialogRequest& request) override;
    bool openUrl(const std::string& url) override;
    // Handles what workers post and send until quit() or until no window is
    // left (waiting for them in real time).
    int runMessageLoop() override;
    void quit(int exitCode) override;
    std::vector<std::string> fontFamilies() override { return fonts_; }
    std::unique_ptr<ImageCanvas> makeCanvas(int width, int height) override;
    void setBusyCursor(bool on) override { busy_ = on; }
    void processMessages() override { pump(); }

    // The families fontFamilies() answers (sorted as given).
    void setFontFamilies(std::vector<std::string> families) { fonts_ = std::move(families); }
    bool busyCursor() const { return busy_; }

    // The script of the next modal dialog with this id: it runs once the
    // dialog is initialised. A dialog the script leaves open (or one without
    // a script) is then closed with its close box.
    void onDialog(int dialogId, Script script);
    // Answers for the next message boxes and file dialogs; with none
    // scripted, a box answers Ok and a file dialog is cancelled.
    void answerBox(int answer) { boxAnswers_.push_back(answer); }
    void answerFileDialog(std::optional<std::string> path) { fileAnswers_.push_back(std::move(path)); }

    const std::vector<RecordedBox>& boxes() const { return boxes_; }
    const std::vector<FileDialogRequest>& fileDialogs() const { return fileRequests_; }
    const std::vector<int>& opened() const { return opened_; } // dialog ids, in order
    const std::vector<std::string>& urls() const { return urls_; }
    int beeps() const { return beeps_; }
    const ResourceTable& resources() const { return resources_; }

    // The modeless windows alive, oldest first.
    std::vector<MemoryWindow*> modeless() const;
    MemoryWindow* findModeless(int dialogId) const;

    // The window thread's side of post and send: handles what is queued.
    // Returns the number of messages handled (those posted while it runs
    // included, so a busy sender can make it large).
    int pump();
    // The messages queued and not yet handled.
    size_t pendingMessages() const;
    // Pumps until `done` holds or `milliseconds` of real time have passed.
    bool pumpUntil(const std::function<bool()>& done, int milliseconds);

    // The fake clock: advances it, firing every timer that falls due in
    // order of its due time.
    void advance(int milliseconds);
    int64_t now() const { return now_; }
    // The keyboard's repeat for held keys (the X server's default: the
    // first repeat after 660 ms, then 25 a second).
    void setKeyRepeat(int delayMilliseconds, int intervalMilliseconds) {
        keyRepeatDelay_ = delayMilliseconds;
        keyRepeatInterval_ = std::max(intervalMilliseconds, 1);
    }
    int keyRepeatDelay() const { return keyRepeatDelay_; }
    int keyRepeatInterval() const { return keyRepeatInterval_; }
    // The height of a list line, for clicks at a point of a list.
    static constexpr int kListLineHeight = 16;

    // Used by the windows.
    bool onWindowThread() const { return std::this_thread::get_id() == windowThread_; }
    void queue(MemoryWindow* window, WindowMessage message, std::shared_ptr<Reply> reply);
    void windowEnded(MemoryWindow* window); // the windows it owns lose their owner
    void windowGone(MemoryWindow* window);
    void timerSet(MemoryWindow* window, int timerId, int milliseconds);
    void timerKilled(MemoryWindow* window, int timerId);
    void destroyModeless(MemoryWindow* window);
    void ownerStateChanged(MemoryWindow* owner, WindowState state);

private:
    struct Pending {
        MemoryWindow* window;
        WindowMessage message;
        std::shared_ptr<Reply> reply; // send only
    };
    struct Timer {
        MemoryWindow* window;
        int id;
        int interval;
        int64_t due;
    };

    const ResourceTable& resources_;
    std::map<int, std::deque<Script>> scripts_;
    std::deque<int> boxAnswers_;
    std::deque<std::optional<std::string>> fileAnswers_;
    std::vector<RecordedBox> boxes_;
    std::vector<FileDialogRequest> fileRequests_;
    std::vector<int> opened_;
    std::vector<std::string> urls_;
    int beeps_ = 0;
    std::vector<std::pair<std::unique_ptr<dlgController>, std::unique_ptr<MemoryWindow>>> modeless_;
    std::vector<MemoryWindow*> live_;
    // Destroyed modeless windows, freed once the call that ended them is over.
    std::vector<std::pair<std::unique_ptr<dlgController>, std::unique_ptr<MemoryWindow>>> doomed_;

    std::thread::id windowThread_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Pending> pending_;
    std::optional<int> quitCode_;
    bool busy_ = false;
    std::vector<std::string> fonts_{"Courier New", "Liberation Mono", "Liberation Sans", "Liberation Serif",
                                    "MS Sans Serif"};

    std::vector<Timer> timers_;
    int64_t now_ = 0;
    int keyRepeatDelay_ = 660, keyRepeatInterval_ = 40;
};

} // namespace vexlin::ui
