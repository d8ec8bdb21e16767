// The DVD being laid out in the "Make Menu:" dialog: the VOBs, one menu
// element (button and title set) per VOB, the menu's title and background,
// and the cell table that places each element's button on the 720 x 480
// menu. Shared by the template reader, the menu renderer, the build and the
// dialog; no window here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/ui/Window.h"

namespace vexlin::dvd {

constexpr int kMenuWidth = 720, kMenuHeight = 480;
constexpr int kMaxCells = 100;
constexpr int kMaxElements = 100;

struct MenuElement {
    std::string title;
    int vob = -1;              // index into DvdJob::vobs, -1 for none
    int chapterMode = 1;       // 0 editor cut points, 1 every N minutes, 2 user chapter points
    int chapterMinutes = 5;
    int fontSize = 15;         // points
    std::string fontName = "Courier New";
    int align = 0;             // -1 left, 0 centre, 1 right
    std::string extraVobs;     // paths, each followed by "|"
    ui::Rect buttonRect;       // set when the menu is drawn
};

// A background picture as it is held: a bottom-up device-independent
// bitmap (24 or 32 bits a pixel), drawn in its stored form.
struct BackgroundPicture {
    bool loaded = false;
    std::string path;
    int width = 0, height = 0, bitsPerPixel = 0;
    std::vector<uint8_t> pixels; // rows bottom-up, each padded to 4 bytes
};

struct MenuHeader {
    std::string title;
    int titleSize = 28;
    std::string titleFont = "Courier New";
    int titleAlign = 0;
    bool underline = true;
    ui::Rect titleRect{35, 25, 680, 85};
    BackgroundPicture background;
    bool showMenuBoxes = false;
};

// The twelve default cells (two columns of six) and empty ones after them.
std::array<ui::Rect, kMaxCells> DefaultCells();

struct DvdJob {
    std::string localDirectory; // where the VOBs were picked, ending in "/"
    std::string dvdDirectory;   // the "ISO Location:" text
    std::vector<std::string> vobs;
    std::vector<MenuElement> elements;
    MenuHeader header;
    std::array<ui::Rect, kMaxCells> cells = DefaultCells();
    bool hideVobPath = false;
    int quality = 1; // mpeg2enc -q 1 or 2
};

} // namespace vexlin::dvd
