// Drawing the DVD menu on a 720 x 480 canvas: in colour for the preview and
// for "menu.bmp", and as white text on black for "overlay.bmp", the
// two-colour picture the button highlights are made from. Drawing goes
// through the window layer's canvas (Qt's painter on the real system,
// WindowSystem::makeCanvas for a picture in memory), so the same code
// serves the preview window, the dialog's build and the console build.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/dvd/DvdJob.h"
#include "desktop/dvd/MenuMessages.h"

namespace vexlin::dvd {

enum class MenuMode { Preview, Menu, Overlay };

constexpr ui::Rgb kMenuColour{0, 128, 128};
constexpr ui::Rgb kMenuText{255, 255, 255};
constexpr ui::Rgb kBoxColour{255, 255, 255}; // the system's window colour
constexpr int kMenuPixelsPerInch = 96;

// The character height in pixels of a font of `points` points at
// `pixelsPerInch`: |y| / 10 rounded, with y = dpi * points * 10 / 72.
int MenuFontPixels(int points, int pixelsPerInch = kMenuPixelsPerInch);

// Draws the menu in `mode` over the whole canvas (which should be
// kMenuWidth x kMenuHeight) and sets each drawn element's button rectangle
// to its cell.
void drawMenu(DvdJob& job, MenuMode mode, ui::Canvas& canvas);

// "name" in `dvdDirectory`, with a "/" between them unless it ends in one.
std::string MenuFilePath(const std::string& dvdDirectory, const std::string& name);

// The files' bytes for a drawn canvas picture (kMenuWidth x kMenuHeight):
// a 24-bit BMP, and the 8-bit two-colour overlay (index 1 wherever the
// pixel is not pure black).
std::vector<uint8_t> MenuBitmapBytes(const ui::Image& picture);
std::vector<uint8_t> OverlayBitmapBytes(const ui::Image& picture);

// Write "menu.bmp" and "overlay.bmp" into `dvdDirectory`. 0, or -1 after
// "Error writing %s: %s\n".
int saveMenuBitmap(const std::string& dvdDirectory, const ui::Image& picture, const MenuMessageSink& messages);
int saveOverlayBitmap(const std::string& dvdDirectory, const ui::Image& picture, const MenuMessageSink& messages);

// Draws the menu (Menu or Overlay) on a fresh canvas of `system` and saves
// it into the job's DVD directory: what the build does for each bitmap.
int RenderMenuFile(ui::WindowSystem& system, DvdJob& job, MenuMode mode, const MenuMessageSink& messages);

// The painter of the preview window (app::show_preview): the menu in
// preview mode. The job must outlive the window.
std::function<void(ui::Canvas&)> MenuPreviewPainter(DvdJob& job);

} // namespace vexlin::dvd
