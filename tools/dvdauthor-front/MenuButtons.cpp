#include "MenuButtons.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace vexlin::front {

namespace {

constexpr size_t kPackSize = 2048;

void Put16(std::vector<uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

void PutName(std::vector<uint8_t>& out, const std::string& name)
{
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

enum class Direction { Up, Down, Left, Right };

// The button a remote's arrow moves to from button `from`: of those whose
// centre lies that way, the one with the nearest centre (as spumux chooses
// them); `from` itself when there is none.
size_t Neighbour(const std::vector<MenuButton>& buttons, size_t from, Direction direction)
{
    auto centreX = [](const MenuButton& b) { return (b.left + b.right) / 2; };
    auto centreY = [](const MenuButton& b) { return (b.top + b.bottom) / 2; };
    const MenuButton& a = buttons[from];
    size_t best = from;
    long bestDistance = LONG_MAX;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const long dx = centreX(buttons[i]) - centreX(a), dy = centreY(buttons[i]) - centreY(a);
        const long along = direction == Direction::Up ? -dy
                           : direction == Direction::Down ? dy
                           : direction == Direction::Left ? -dx
                                                          : dx;
        const long distance = dx * dx + dy * dy;
        if (i != from && along > 0 && distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// dvdauthor keeps distinct colours only, in their order, so the unused
// entries differ by a step of grey to keep white at 15.
const uint8_t kPalette[16][3] = {
    {210, 146, 16}, {81, 240, 90}, {16, 128, 128}, {17, 128, 128}, {18, 128, 128}, {19, 128, 128},
    {20, 128, 128}, {21, 128, 128}, {22, 128, 128}, {23, 128, 128}, {24, 128, 128}, {25, 128, 128},
    {26, 128, 128}, {27, 128, 128}, {28, 128, 128}, {235, 128, 128},
};

} // namespace

std::string PaletteText()
{
    std::string text;
    for (const auto& colour : kPalette) {
        char line[16];
        std::snprintf(line, sizeof line, "%02x%02x%02x\n", colour[0], colour[1], colour[2]);
        text += line;
    }
    return text;
}

std::string ButtonName(size_t index) { return "b" + std::to_string(index + 1); }

std::vector<uint8_t> ButtonData(const std::vector<MenuButton>& buttons, uint32_t pts)
{
    std::vector<uint8_t> out;
    PutName(out, "dvdauthor-data");
    // The layout is the one spumux 0.7 writes; the constant bytes are
    // written as it writes them.
    out.push_back(2);    // format version
    out.push_back(1);    // button data
    out.push_back(0x20); // of sub-picture stream 0
    Put32(out, pts);
    Put32(out, 0xFFFFFFFF); // shown until the menu ends
    out.push_back(1);
    out.push_back(16); // colours
    for (const auto& colour : kPalette)
        out.insert(out.end(), colour, colour + 3);
    // One button group: pattern pixels in colour 0 (highlighted) and 1
    // (activated), opaque; the background transparent.
    out.push_back(2);
    out.push_back(1);
    Put16(out, 0x0000);
    Put16(out, 0x00F0);
    Put16(out, 0x0010);
    Put16(out, 0x00F0);
    out.push_back(3);
    out.push_back(static_cast<uint8_t>(buttons.size()));
    for (size_t i = 0; i < buttons.size(); ++i) {
        const MenuButton& b = buttons[i];
        PutName(out, ButtonName(i));
        Put16(out, 0); // no auto action
        Put16(out, 1); // group 1
        Put16(out, static_cast<unsigned>(b.left));
        Put16(out, static_cast<unsigned>(b.top));
        Put16(out, static_cast<unsigned>(b.right));
        Put16(out, static_cast<unsigned>(b.bottom));
        for (Direction d : {Direction::Up, Direction::Down, Direction::Left, Direction::Right})
            PutName(out, ButtonName(Neighbour(buttons, i, d)));
    }
    return out;
}

bool AddButtonData(std::vector<uint8_t>& stream, const std::vector<MenuButton>& buttons, std::string& error)
{
    // Find the pack of the first packet of private stream 1, sub-stream 0x20.
    size_t pack = SIZE_MAX;
    uint32_t pts = 0;
    for (size_t at = 0; at + 14 <= stream.size();) {
        const uint8_t* p = &stream[at];
        if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
            ++at;
            continue;
        }
        if (p[3] == 0xBA) {
            pack = at;
            at += 14 + (p[13] & 7);
            continue;
        }
        if (p[3] < 0xBC) {
            ++at;
            continue;
        }
        const size_t length = static_cast<size_t>(p[4] << 8 | p[5]);
        if (p[3] == 0xBD && at + 9 < stream.size()) {
            const size_t header = p[8];
            if (at + 9 + header < stream.size() && stream[at + 9 + header] == 0x20 && pack != SIZE_MAX) {
                if ((p[7] & 0x80) != 0 && header >= 5) {
                    const uint8_t* t = p + 9;
                    pts = static_cast<uint32_t>(((t[0] >> 1) & 7u) << 30 | t[1] << 22 | (t[2] >> 1) << 15 |
                                                t[3] << 7 | t[4] >> 1);
                }
                break;
            }
        }
        at += 6 + length;
        if (at >= stream.size())
            pack = SIZE_MAX;
    }
    if (pack == SIZE_MAX) {
        error = "the menu stream has no sub-picture (stream 0) to add the buttons to";
        return false;
    }
    const std::vector<uint8_t> data = ButtonData(buttons, pts);
    const size_t headerSize = 14 + (stream[pack + 13] & 7);
    if (headerSize + 6 + data.size() > kPackSize) {
        error = "too many buttons for one pack";
        return false;
    }
    std::vector<uint8_t> inserted(stream.begin() + static_cast<long>(pack),
                                  stream.begin() + static_cast<long>(pack + headerSize));
    const size_t padding = kPackSize - headerSize - 6;
    inserted.insert(inserted.end(), {0, 0, 1, 0xBE});
    Put16(inserted, static_cast<unsigned>(padding));
    inserted.insert(inserted.end(), data.begin(), data.end());
    inserted.resize(kPackSize, 0xFF);
    stream.insert(stream.begin() + static_cast<long>(pack), inserted.begin(), inserted.end());
    return true;
}

} // namespace vexlin::front
