/*
 * Fills the first twelve cells, 0 to 5 down the left column and 6 to 11 down the right, from
 * shared row tops.
 */
#include "desktop/dvd/DvdJob.h"

namespace vexlin::dvd {

std::array<ui::Rect, kMaxCells> DefaultCells() {
    std::array<ui::Rect, kMaxCells> cells{};
    constexpr int kRowTops[6] = {85, 145, 205, 265, 325, 385};
    constexpr int kRowHeight = 40;
    for (int row = 0; row < 6; ++row) {
        cells[row] = {20, kRowTops[row], 330, kRowTops[row] + kRowHeight};
        cells[6 + row] = {390, kRowTops[row], 700, kRowTops[row] + kRowHeight};
    }
    return cells;
}

} // namespace vexlin::dvd
