// The abstract window interface the controllers talk to. A window is built
// from a dialog template; its controls are addressed by their numeric ids.
// Two implementations: Qt widgets (desktop/qtui) and an in-memory one for
// tests (MemoryWindow.h).
//
// Threads: every call is made on the window's thread, except those of the
// window's handle (WindowHandle.h): a worker thread keeps handle() and posts
// (returns at once) or sends (returns the controller's result once the
// window's thread has handled it) through it; the handle outlives the window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlin::ui {

class dlgController;
class WindowHandle;
class WindowSystem;

// Notification codes that come with a command.
namespace notify {
constexpr int Clicked = 0;      // a button was pressed, a menu item chosen
constexpr int SelChange = 1;    // a list box's selection changed, a combo box line was chosen
constexpr int DoubleClick = 2;  // a list box line was double-clicked
constexpr int EditChange = 0x300;
constexpr int SliderMoved = 0x1000; // the user moved a slider (its position is read back)
// A repeat button (style::Repeat) went down and came up again, by mouse or
// by Space: the controller steps at once and runs its own timer for the
// repeats, so the rate is the controller's on every window system. A repeat
// button sends no Clicked.
constexpr int Pressed = 0x2001;
constexpr int Released = 0x2002;
} // namespace notify

// Results of modal dialogs and message boxes.
namespace result {
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
} // namespace result

// Message box buttons and icons.
namespace box {
constexpr uint32_t Ok = 0;
constexpr uint32_t OkCancel = 1;
constexpr uint32_t YesNoCancel = 3;
constexpr uint32_t YesNo = 4;
constexpr uint32_t IconWarning = 0x30;
constexpr uint32_t IconInformation = 0x40;
constexpr uint32_t TaskModal = 0x2000;
} // namespace box

// Key codes (the values Windows gives its virtual keys; letters and digits
// are their upper-case ASCII codes). A key is named by the physical key,
// whatever the modifiers make it type: Shift+1 is '1' with shift set. Keys
// without a code here arrive as Unknown.
namespace key {
constexpr int Unknown = 0;
constexpr int Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11, Alt = 0x12, Pause = 0x13,
              CapsLock = 0x14, Escape = 0x1B, Space = 0x20, PageUp = 0x21, PageDown = 0x22, End = 0x23,
              Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, PrintScreen = 0x2C, Insert = 0x2D,
              Delete = 0x2E, LeftSuper = 0x5B, RightSuper = 0x5C, Menu = 0x5D, Numpad0 = 0x60, Multiply = 0x6A,
              Add = 0x6B, Subtract = 0x6D, Decimal = 0x6E, Divide = 0x6F, F1 = 0x70, F2 = 0x71, F3 = 0x72,
              F4 = 0x73, F5 = 0x74, F6 = 0x75, F7 = 0x76, F8 = 0x77, F9 = 0x78, F10 = 0x79, F11 = 0x7A,
              F12 = 0x7B, NumLock = 0x90, ScrollLock = 0x91, Semicolon = 0xBA, Equals = 0xBB, Comma = 0xBC,
              Minus = 0xBD, Period = 0xBE, Slash = 0xBF, Grave = 0xC0, LeftBracket = 0xDB, Backslash = 0xDC,
              RightBracket = 0xDD, Quote = 0xDE;
} // namespace key

// The first message number a program gives its own window messages.
constexpr int kUserMessage = 1024;

struct WindowMessage {
    int message = 0;
    intptr_t wparam = 0;
    intptr_t lparam = 0;
    std::string text; // owned, so that a worker may post a text and forget it
};

// A held key gives one down, then downs with autoRepeat set at the
// keyboard's repeat rate, then one up.
struct KeyEvent {
    int key = 0; // key:: code, Unknown for keys without one
    bool down = true;
    bool autoRepeat = false; // a repeat of a held key
    bool shift = false, ctrl = false, alt = false;
    int controlId = 0; // the control with the focus, 0 for the window itself
};

// Mouse events reach the controller once each: Down, Move (only while a
// button is held, so a drag is Down, Moves, Up), Up, and DoubleClick (the
// second Down of a double click, on any control or the client area).
struct MouseEvent {
    enum class Kind { Down, Up, DoubleClick, Move };
    enum class Button { None, Left, Right, Middle };
    Kind kind = Kind::Down;
    Button button = Button::Left; // the button that changed; None for Move
    // In pixels from the top left of the control, or (controlId 0) of the
    // window's client area, which begins below the menu bar.
    int x = 0, y = 0;
    bool shift = false, ctrl = false;
    int controlId = 0;
    unsigned buttons = 0; // held after the event: mousebutton:: bits
    bool alt = false;
};
namespace mousebutton {
constexpr unsigned Left = 1, Right = 2, Middle = 4;
} // namespace mousebutton

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// An RGB picture, 3 bytes per pixel, rows top to bottom.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// A font for drawing: a family, the characters' height in pixels (without
// the space above them), bold and underline.
struct Font {
    std::string family = "MS Sans Serif";
    int pixelHeight = 13;
    bool bold = false;
    bool underline = false;
    bool operator==(const Font&) const = default;
};

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// How drawText lays a text into a rectangle.
namespace textflag {
constexpr uint32_t Left = 0, Centre = 1u << 0, Right = 1u << 1;
constexpr uint32_t VCentre = 1u << 2;   // centred between top and bottom
constexpr uint32_t WordWrap = 1u << 3;  // broken into lines at blanks
constexpr uint32_t Ellipsis = 1u << 4;  // a line too long for the rectangle ends in "..."
} // namespace textflag

// What a controller paints on: a picture control, a whole window, one line
// of an owner-drawn list, or a picture in memory (WindowSystem::makeCanvas).
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void fillRect(const Rect& rect, Rgb colour) = 0;
    virtual void frameRect(const Rect& rect, Rgb colour) = 0;
    // Text in the current font with its top-left corner at (x, y).
    virtual void drawText(int x, int y, const std::string& text, Rgb colour) = 0;
    virtual void drawImage(int x, int y, const Image& image) = 0;
    // The font of the texts drawn after it (the window's font until set).
    virtual void setFont(const Font& font) = 0;
    // The size one line of text takes in the current font.
    virtual Size textSize(const std::string& text) = 0;
    // Text laid into `rect` by textflag:: bits, clipped to it.
    virtual void drawText(const Rect& rect, const std::string& text, Rgb colour, uint32_t flags) = 0;
};

// A picture drawn in memory: what was painted, as RGB.
class ImageCanvas : public Canvas {
public:
    virtual Image image() const = 0;
};

enum class WindowState { Normal, Minimised, Hidden };

struct FileDialogRequest {
    std::string title;
    std::string directory;     // where it opens
    std::string fileName;      // proposed name (save)
    std::string defaultExtension;
    // Filter pairs: a description and its patterns ("*.vob;*.VOB").
    std::vector<std::pair<std::string, std::string>> filters;
};

class Window {
public:
    virtual ~Window() = default;
    virtual int dialogId() const = 0;
    virtual WindowSystem& system() = 0;

    virtual void setCaption(const std::string& text) = 0;
    virtual std::string caption() const = 0;

    // Control texts: labels, buttons, edit fields.
    virtual void setText(int id, const std::string& text) = 0;
    virtual std::string text(int id) const = 0;
    // Replaces characters [from, to) of an edit field's text (append: both at
    // the end), leaving the rest of the text and the view in place: a view at
    // the end follows what is appended, one the user scrolled up stays.
    virtual void replaceText(int id, size_t from, size_t to, const std::string& text) = 0;
    // The most characters a single-line edit (or an editable combo box)
    // takes, typed or set; 0: no limit. Longer texts are cut.
    virtual void setTextLimit(int id, size_t characters) = 0;

    virtual void enable(int id, bool on) = 0;
    virtual bool isEnabled(int id) const = 0;
    virtual void show(int id, bool on) = 0;
    virtual bool isShown(int id) const = 0;
    virtual void setReadOnly(int id, bool on) = 0;
    virtual void setChecked(int id, bool on) = 0; // radio and check boxes
    virtual bool isChecked(int id) const = 0;
    virtual void setFocus(int id) = 0;
    virtual int focus() const = 0; // 0 when no control has it

    // Menu bar items by command id.
    virtual void checkMenuItem(int id, bool on) = 0;
    virtual bool isMenuItemChecked(int id) const = 0;
    virtual void enableMenuItem(int id, bool on) = 0;
    virtual bool isMenuItemEnabled(int id) const = 0;
    virtual void setMenuItemText(int id, const std::string& text) = 0;
    virtual std::string menuItemText(int id) const = 0; // empty when there is no such item
    virtual void appendMenuItem(int popupId, int id, const std::string& text) = 0;
    virtual void removeMenuItem(int id) = 0;
    virtual void enableMenuBarPosition(int position, bool on) = 0; // grays a whole menu

    // List boxes, and the lines of combo boxes (whose text() is the edit
    // field's text, or the chosen line's). A sorted list keeps its lines in
    // ListBefore order.
    virtual void listClear(int id) = 0;
    virtual int listAdd(int id, const std::string& text) = 0; // returns the line's index
    virtual void listInsert(int id, int index, const std::string& text) = 0; // -1: at the end
    virtual void listDelete(int id, int index) = 0;
    // Replaces every line at once (sorted when the list sorts): how large
    // directories are shown.
    virtual void listSetLines(int id, std::vector<std::string> lines) = 0;
    virtual int listCount(int id) const = 0;
    virtual std::string listText(int id, int index) const = 0;
    // First line at or after `start` that begins with `prefix`, letter case
    // ignored; -1 when none.
    virtual int listFindPrefix(int id, const std::string& prefix, int start = 0) const = 0;
    virtual void listSelect(int id, int index, bool on) = 0; // multiple-selection lists; -1: every line
    // Every line of a multiple-selection list selected (or none), in one step.
    virtual void listSelectAll(int id, bool on) = 0;
    virtual void listSetCurrent(int id, int index) = 0;     // single selection; -1 clears
    virtual int listCurrent(int id) const = 0;              // -1 when none
    virtual std::vector<int> listSelection(int id) const = 0; // ascending

    virtual void sliderSetRange(int id, int minimum, int maximum) = 0;
    virtual void sliderSetPosition(int id, int position) = 0;
    virtual int sliderPosition(int id) const = 0;

    // Asks for the controller's paint (0: the whole client area).
    virtual void invalidate(int id) = 0;

    // A control's place in the client area, in pixels (the template's
    // dialog units until the controller moves it); an empty rectangle when
    // there is no such control.
    virtual Rect controlRect(int id) const = 0;
    virtual void setControlRect(int id, const Rect& rect) = 0;
    // The client area: the window below its menu bar, inside its frame.
    // Setting it resizes the window around it, fixed-size windows too.
    virtual Rect clientRect() const = 0; // left and top 0
    virtual void setClientSize(int width, int height) = 0;

    virtual void setTimer(int timerId, int milliseconds) = 0; // repeats until killed
    virtual void killTimer(int timerId) = 0;

    // Screen rectangle of the whole window. The controller's move and size
    // hear of real changes only (by the user, the window manager or
    // setRect/setClientSize), never of the window's placement as it is made.
    virtual Rect rect() const = 0;
    virtual void setRect(const Rect& rect) = 0;
    virtual void setState(WindowState state) = 0;
    virtual WindowState state() const = 0;

    // What a worker thread keeps to post and send: it outlives the window.
    virtual std::shared_ptr<WindowHandle> handle() = 0;
    // On the window's thread, while the window is there: handle()'s post and
    // send (a send the window cannot answer gives 0).
    void post(WindowMessage message);
    intptr_t send(WindowMessage message);

    // Ends a modal dialog with its result, or destroys a modeless window.
    // Windows it owns stay, without an owner.
    virtual void endDialog(int result) = 0;
};

// Creates windows from the program's resource table and answers the
// program-wide questions (message boxes, file dialogs).
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Runs a modal dialog over `owner` (nullptr: none) and returns the result
    // the controller ended it with. The controller lives at least as long.
    virtual int runModal(int dialogId, dlgController& controller, Window* owner) = 0;
    // A window with a message loop of its own: returns its result when it
    // ends, while the other windows stay usable (About, Donations).
    virtual int runOwnLoop(int dialogId, dlgController& controller, Window* owner) = 0;
    // Creates a modeless window that owns its controller and follows its
    // owner's minimise and restore; nullptr when the template is missing.
    virtual Window* createModeless(int dialogId, std::unique_ptr<dlgController> controller, Window* owner) = 0;
    virtual int messageBox(Window* owner, const std::string& text, const std::string& caption, uint32_t flags) = 0;
    virtual void beep() = 0;
    virtual std::optional<std::string> openFileName(Window* owner, const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> saveFileName(Window* owner, const FileDialogRequest& request) = 0;
    virtual bool openUrl(const std::string& url) = 0;

    // The program's message loop: runs until quit() (its code is returned)
    // or until no window is left; hiding a window does not end it (a hidden window still counts).
    virtual int runMessageLoop() = 0;
    virtual void quit(int exitCode) = 0;
    // The installed font families, sorted, each once.
    virtual std::vector<std::string> fontFamilies() = 0;
    // A picture in memory to draw on (the DVD menu), white at first.
    virtual std::unique_ptr<ImageCanvas> makeCanvas(int width, int height) = 0;
    // The busy (wait) cursor over every window, or the arrow again.
    virtual void setBusyCursor(bool on) = 0;
    // Handles the window events and messages waiting now, then returns: how
    // a long step on the window's thread (a DVD build waiting for its
    // tools) keeps the windows painted and the progress list moving.
    virtual void processMessages() {}
};

} // namespace vexlin::ui
