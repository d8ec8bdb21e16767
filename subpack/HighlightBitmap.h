// The button highlight picture of a DVD menu, read from an 8-bit BMP: one
// byte per pixel, 0 where the menu shows through, 1 where a button is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlin {

struct HighlightPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // width * height, top row first, values 0 or 1

    // Pixels right of the picture (a bitmap narrower than the display) are 0.
    uint8_t at(int column, int row) const
    {
        if (column < 0 || column >= width || row < 0 || row >= height)
            return 0;
        return pixels[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)];
    }
};

// Parses a whole BMP file held in memory. Returns 1 on success; on failure
// prints the reason and returns 0 (the caller adds its own summary line).
// Row padding, a pixel offset anywhere after the headers and top-down rows
// are taken from the headers.
int ParseHighlightBitmap(const uint8_t* data, size_t size, HighlightPicture& picture);

// Reads the named BMP file ("-": standard input) and parses it: its headers
// first, then no more bytes than they say the file holds. 1 on success, 0 on
// failure (with "Failed to open the file!\n" when it cannot be read).
int ReadHighlightBitmap(const char* path, HighlightPicture& picture);

} // namespace vexlin
