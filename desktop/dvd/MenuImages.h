// The menu's background picture: chosen with an open dialog and loaded
// from a BMP file (24 or 32 bits a pixel, through our own reader) or a
// JPEG file (through libjpeg), held as a bottom-up device-independent
// bitmap (BackgroundPicture) and drawn in its stored form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/dvd/DvdJob.h"
#include "desktop/dvd/MenuMessages.h"

namespace vexlin::dvd {

// A name whose last letter is "g" or "G" is a JPEG file (.jpg, .jpeg),
// every other name a BMP file.
bool IsJpegName(const std::string& path);

// Loads `path` into `picture` as BMP or JPEG (IsJpegName). Returns 0 when
// loaded; -1 after the reader's messages, with no picture loaded (the
// caller adds its own "Failed to read the Bitmap" box).
int loadImage(const std::string& path, BackgroundPicture& picture, const MenuMessageSink& messages);

// The readers themselves, on a whole file in memory; 0 or -1 as loadImage.
int LoadBmp(const std::vector<uint8_t>& file, BackgroundPicture& picture, const MenuMessageSink& messages);
int LoadJpeg(const std::vector<uint8_t>& file, BackgroundPicture& picture, const MenuMessageSink& messages);

// Drops the picture.
void clearImage(BackgroundPicture& picture);

// The open dialog for a picture, starting in `startFolder`; the chosen
// path, or nothing when the user cancelled.
std::optional<std::string> chooseImage(ui::WindowSystem& system, ui::Window* owner, const std::string& startFolder);

// The picture's pixel at (x, y) counted from its top-left corner, as RGB.
ui::Rgb PicturePixel(const BackgroundPicture& picture, int x, int y);

} // namespace vexlin::dvd
