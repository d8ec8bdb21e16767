// The keys the cases press, by their X names: the layer's code for each,
// and what an X server with a US keyboard gives Qt for it (its key code,
// and Qt's key without and with Shift), so that the offscreen side makes
// the events the xcb platform would.
#pragma once

#include <string>
#include <vector>

namespace vexlin::behaviour {

struct KeyName {
    const char* name;  // as xdotool takes it
    int code;          // the layer's key code the controller must see
    int xKeycode;      // the X key code (evdev + 8)
    int qtKey, qtShiftedKey;
    const char* text;
    const char* shiftedText;
};

// nullptr for a name not in the table.
const KeyName* FindKey(const std::string& name);
// "ctrl+shift+Left" -> its keys in order; empty when one is unknown.
std::vector<const KeyName*> ParseChord(const std::string& chord);
bool IsModifier(const KeyName& key);

} // namespace vexlin::behaviour
