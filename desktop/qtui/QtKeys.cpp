// Qt key events to the layer's key codes. On X11 and Wayland a key event
// carries the physical key (the evdev code + 8), and most keys are named by
// it: Shift+1 is the '1' key with Shift held, not the '!' it types, and
// Alt, Super or Caps Lock are themselves, never a key they share low bits
// with. Letters follow the keyboard layout, as their codes do on Windows;
// the keypad follows Num Lock. Keys without a code arrive as Unknown.
#include <QKeyEvent>

#include "desktop/qtui/QtParts.h"

namespace vexlin::qtui {

namespace key = ui::key;

namespace {

// X key codes of a standard PC keyboard (evdev code + 8).
int KeyOfScanCode(quint32 code) {
    if (code >= 10 && code <= 18) return '1' + static_cast<int>(code - 10);
    if (code >= 67 && code <= 76) return key::F1 + static_cast<int>(code - 67);
    switch (code) {
    case 9: return key::Escape;
    case 19: return '0';
    case 20: return key::Minus;
    case 21: return key::Equals;
    case 22: return key::Back;
    case 23: return key::Tab;
    case 34: return key::LeftBracket;
    case 35: return key::RightBracket;
    case 36: return key::Return;
    case 37: case 105: return key::Control;
    case 47: return key::Semicolon;
    case 48: return key::Quote;
    case 49: return key::Grave;
    case 50: case 62: return key::Shift;
    case 51: return key::Backslash;
    case 59: return key::Comma;
    case 60: return key::Period;
    case 61: return key::Slash;
    case 63: return key::Multiply;
    case 64: case 108: return key::Alt;
    case 65: return key::Space;
    case 66: return key::CapsLock;
    case 77: return key::NumLock;
    case 78: return key::ScrollLock;
    case 82: return key::Subtract;
    case 86: return key::Add;
    case 95: return key::F11;
    case 96: return key::F12;
    case 104: return key::Return; // the keypad's Enter
    case 106: return key::Divide;
    case 107: return key::PrintScreen;
    case 110: return key::Home;
    case 111: return key::Up;
    case 112: return key::PageUp;
    case 113: return key::Left;
    case 114: return key::Right;
    case 115: return key::End;
    case 116: return key::Down;
    case 117: return key::PageDown;
    case 118: return key::Insert;
    case 119: return key::Delete;
    case 127: return key::Pause;
    case 133: return key::LeftSuper;
    case 134: return key::RightSuper;
    case 135: return key::Menu;
    default: return -1; // letters, the keypad's digits, keys of other keyboards: by what Qt says
    }
}

// The letters of the keys by their place (a QWERTY keyboard), for layouts
// whose letters are not Latin ones.
int LetterOfScanCode(quint32 code) {
    static const char row1[] = "QWERTYUIOP"; // 24..33
    static const char row2[] = "ASDFGHJKL";  // 38..46
    static const char row3[] = "ZXCVBNM";    // 52..58
    if (code >= 24 && code <= 33) return row1[code - 24];
    if (code >= 38 && code <= 46) return row2[code - 38];
    if (code >= 52 && code <= 58) return row3[code - 52];
    return key::Unknown;
}

// What Qt's key says, for keys the scan code leaves open and for events
// without one (other platforms, posted events). Symbols that need Shift
// ('!', '#') name no key and are Unknown.
int KeyOfQtKey(int k, bool keypad) {
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return (keypad ? key::Numpad0 : '0') + (k - Qt::Key_0);
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return key::F1 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return key::Back;
    case Qt::Key_Tab: case Qt::Key_Backtab: return key::Tab;
    case Qt::Key_Return: case Qt::Key_Enter: return key::Return;
    case Qt::Key_Shift: return key::Shift;
    case Qt::Key_Control: return key::Control;
    case Qt::Key_Alt: case Qt::Key_AltGr: return key::Alt;
    case Qt::Key_Meta: case Qt::Key_Super_L: return key::LeftSuper;
    case Qt::Key_Super_R: return key::RightSuper;
    case Qt::Key_Menu: return key::Menu;
    case Qt::Key_Pause: return key::Pause;
    case Qt::Key_CapsLock: return key::CapsLock;
    case Qt::Key_NumLock: return key::NumLock;
    case Qt::Key_ScrollLock: return key::ScrollLock;
    case Qt::Key_Print: return key::PrintScreen;
    case Qt::Key_Escape: return key::Escape;
    case Qt::Key_Space: return key::Space;
    case Qt::Key_PageUp: return key::PageUp;
    case Qt::Key_PageDown: return key::PageDown;
    case Qt::Key_End: return key::End;
    case Qt::Key_Home: return key::Home;
    case Qt::Key_Left: return key::Left;
    case Qt::Key_Up: return key::Up;
    case Qt::Key_Right: return key::Right;
    case Qt::Key_Down: return key::Down;
    case Qt::Key_Insert: return key::Insert;
    case Qt::Key_Delete: return key::Delete;
    case Qt::Key_Clear: return keypad ? key::Numpad0 + 5 : key::Unknown; // the keypad's 5 without Num Lock
    case Qt::Key_Equal: return key::Equals;
    case Qt::Key_Plus: return keypad ? key::Add : key::Unknown;
    case Qt::Key_Minus: return keypad ? key::Subtract : key::Minus;
    case Qt::Key_Asterisk: return keypad ? key::Multiply : key::Unknown;
    case Qt::Key_Slash: return keypad ? key::Divide : key::Slash;
    case Qt::Key_Period: return keypad ? key::Decimal : key::Period;
    case Qt::Key_Comma: return key::Comma;
    case Qt::Key_Semicolon: return key::Semicolon;
    case Qt::Key_Apostrophe: return key::Quote;
    case Qt::Key_QuoteLeft: return key::Grave;
    case Qt::Key_BracketLeft: return key::LeftBracket;
    case Qt::Key_BracketRight: return key::RightBracket;
    case Qt::Key_Backslash: return key::Backslash;
    default: return key::Unknown;
    }
}

} // namespace

int LayerKey(const QKeyEvent& event) {
    bool keypad = event.modifiers() & Qt::KeypadModifier;
    quint32 code = event.nativeScanCode();
    if (code != 0) {
        int physical = KeyOfScanCode(code);
        if (physical >= 0) return physical;
        int byQt = KeyOfQtKey(event.key(), keypad);
        if (byQt == key::Unknown) return LetterOfScanCode(code);
        return byQt;
    }
    return KeyOfQtKey(event.key(), keypad);
}

} // namespace vexlin::qtui
