// The button data dvdauthor reads from a menu stream: the highlight
// colours, and each button's name, rectangle, neighbours and group, in the
// "dvdauthor-data" padding packet that spumux writes beside the
// sub-picture. Subpack's menu stream carries the highlight picture; this
// adds the buttons to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlin::front {

struct MenuButton {
    int left = 0, top = 0, right = 0, bottom = 0;
    int titleSet = 0;
};

// The packet's payload for sub-picture stream 0 shown from `pts`.
std::vector<uint8_t> ButtonData(const std::vector<MenuButton>& buttons, uint32_t pts);

// `stream` (a whole program stream) with a pack holding the button data
// put before the pack of the first sub-picture packet of stream 0. False,
// with `error` set, when the stream has no such packet.
bool AddButtonData(std::vector<uint8_t>& stream, const std::vector<MenuButton>& buttons, std::string& error);

// The menu's sixteen colours for dvdauthor's palette file: Y, Cr, Cb in
// hex, a line each.
std::string PaletteText();

// "b1" ...: the buttons' names.
std::string ButtonName(size_t index);

} // namespace vexlin::front
