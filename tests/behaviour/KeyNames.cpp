// The key table of KeyNames.h.
#include "tests/behaviour/KeyNames.h"

#include <Qt>

#include "desktop/ui/Window.h"

namespace vexlin::behaviour {

namespace k = ui::key;

namespace {
// Turns key names into table rows and chords such as "ctrl+shift+Left" into lists of them.
// ParseChord looks up each piece through FindKey, and both hand out pointers into this constant
// table, which stay valid for the whole run and are never owned by the caller. Rows are filled by
// position, so their values must keep the field order of KeyName. Some keys have two names, such
// as "shift" and "Shift_L", with the same codes, so code that asks what a key is should compare
// codes, as IsModifier does.
const KeyName kKeys[] = {
    {"shift", k::Shift, 50, Qt::Key_Shift, Qt::Key_Shift, "", ""},
    {"ctrl", k::Control, 37, Qt::Key_Control, Qt::Key_Control, "", ""},
    {"alt", k::Alt, 64, Qt::Key_Alt, Qt::Key_Alt, "", ""},
    {"Shift_L", k::Shift, 50, Qt::Key_Shift, Qt::Key_Shift, "", ""},
    {"Control_L", k::Control, 37, Qt::Key_Control, Qt::Key_Control, "", ""},
    {"Alt_L", k::Alt, 64, Qt::Key_Alt, Qt::Key_Alt, "", ""},
    {"Super_L", k::LeftSuper, 133, Qt::Key_Super_L, Qt::Key_Super_L, "", ""},
    {"Caps_Lock", k::CapsLock, 66, Qt::Key_CapsLock, Qt::Key_CapsLock, "", ""},
    {"Num_Lock", k::NumLock, 77, Qt::Key_NumLock, Qt::Key_NumLock, "", ""},
    {"Pause", k::Pause, 127, Qt::Key_Pause, Qt::Key_Pause, "", ""},
    {"1", '1', 10, Qt::Key_1, Qt::Key_Exclam, "1", "!"},
    {"3", '3', 12, Qt::Key_3, Qt::Key_NumberSign, "3", "#"},
    {"7", '7', 16, Qt::Key_7, Qt::Key_Ampersand, "7", "&"},
    {"0", '0', 19, Qt::Key_0, Qt::Key_ParenRight, "0", ")"},
    {"a", 'A', 38, Qt::Key_A, Qt::Key_A, "a", "A"},
    {"k", 'K', 45, Qt::Key_K, Qt::Key_K, "k", "K"},
    {"o", 'O', 32, Qt::Key_O, Qt::Key_O, "o", "O"},
    {"s", 'S', 39, Qt::Key_S, Qt::Key_S, "s", "S"},
    {"equal", k::Equals, 21, Qt::Key_Equal, Qt::Key_Plus, "=", "+"},
    {"minus", k::Minus, 20, Qt::Key_Minus, Qt::Key_Underscore, "-", "_"},
    {"Left", k::Left, 113, Qt::Key_Left, Qt::Key_Left, "", ""},
    {"Right", k::Right, 114, Qt::Key_Right, Qt::Key_Right, "", ""},
    {"Up", k::Up, 111, Qt::Key_Up, Qt::Key_Up, "", ""},
    {"Down", k::Down, 116, Qt::Key_Down, Qt::Key_Down, "", ""},
    {"Home", k::Home, 110, Qt::Key_Home, Qt::Key_Home, "", ""},
    {"End", k::End, 115, Qt::Key_End, Qt::Key_End, "", ""},
    {"Prior", k::PageUp, 112, Qt::Key_PageUp, Qt::Key_PageUp, "", ""},
    {"Next", k::PageDown, 117, Qt::Key_PageDown, Qt::Key_PageDown, "", ""},
    {"Insert", k::Insert, 118, Qt::Key_Insert, Qt::Key_Insert, "", ""},
    {"Delete", k::Delete, 119, Qt::Key_Delete, Qt::Key_Delete, "", ""},
    {"BackSpace", k::Back, 22, Qt::Key_Backspace, Qt::Key_Backspace, "\b", "\b"},
    {"F1", k::F1, 67, Qt::Key_F1, Qt::Key_F1, "", ""},
    {"F5", k::F5, 71, Qt::Key_F5, Qt::Key_F5, "", ""},
    {"F8", k::F8, 74, Qt::Key_F8, Qt::Key_F8, "", ""},
    {"space", k::Space, 65, Qt::Key_Space, Qt::Key_Space, " ", " "},
};
} // namespace

// The match is exact and case-sensitive: "Left" is found, "left" is not.
const KeyName* FindKey(const std::string& name) {
    for (const KeyName& key : kKeys)
        if (name == key.name) return &key;
    return nullptr;
}

std::vector<const KeyName*> ParseChord(const std::string& chord) {
    std::vector<const KeyName*> keys;
    size_t start = 0;
    for (;;) {
        size_t plus = chord.find('+', start);
        // For "ctrl+shift+Left" the pieces are (0, 4), (5, 5) and then from 11 to the end, where
        // no further plus is found.
        const KeyName* key = FindKey(chord.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        // One bad piece drops the whole chord, so a caller never presses half of it. An empty
        // piece counts as bad too, since no row has an empty name: "", "ctrl+" and "a++k" all give
        // an empty list.
        if (!key) return {};
        keys.push_back(key);
        if (plus == std::string::npos) return keys;
        start = plus + 1;
    }
}

// Super, Caps Lock and Num Lock do not count here.
bool IsModifier(const KeyName& key) { return key.code == k::Shift || key.code == k::Control || key.code == k::Alt; }

} // namespace vexlin::behaviour
