// The editor window's layout: the picture at the client origin, the column
// of controls at its right edge, and which controls each mode shows.
#include <algorithm>

#include "cutdesk/editor/EditorController.h"

namespace vexlin::cutdesk {

namespace {

// Takes a position and a size, but the window wants left, top, right and bottom edges: x 100 with
// width 49 gives a right edge of 149.
void Place(ui::Window& w, int id, int x, int y, int width, int height) { w.setControlRect(id, {x, y, x + width, y + height}); }

// The controls only a loaded key file makes usable (the middle bottom
// button never is).
constexpr int kEditingButtons[] = {ctl::StepBack, ctl::StepOn,      ctl::MarkStart,  ctl::MarkEnd,
                                   ctl::AddCut,   ctl::DeleteCut,   ctl::FrameStart, ctl::FrameEnd,
                                   ctl::AddChapter, ctl::DeleteChapter};
constexpr int kPlayButtons[] = {ctl::PlayBackward, ctl::Play, ctl::Stop};
constexpr int kPlayCommands[] = {cmd::Play,         cmd::PlaySelectedCut, cmd::PlayBackward,
                                 cmd::PlayBackwardCut, cmd::PlayOnlyCuts, cmd::Stop};
// Shown in cut mode and hidden in chapter mode. Four of these share the row at y 264 with the
// chapter buttons, so the two tables must never be visible together.
constexpr int kCutButtons[] = {ctl::MarkStart, ctl::MarkEnd, ctl::AddCut, ctl::DeleteCut, ctl::FrameStart, ctl::FrameEnd};
constexpr int kChapterButtons[] = {ctl::AddChapter, ctl::DeleteChapter};

} // namespace

// Recomputes the whole window from the picture size. drawImage calls it when the drawn size
// changes, not for each picture. Sizes below the minimum are raised to it, so the column keeps
// room beside a small or empty picture.
void EditorController::layOut(int pictureWidth, int pictureHeight) {
    pictureWidth_ = std::max(pictureWidth, kMinPictureWidth);
    pictureHeight_ = std::max(pictureHeight, kMinPictureHeight);
    ui::Window& w = window();
    // The play row is 32 high and sits flush with the lower edge: a height of 480 puts it at 448.
    // The fixed rows above end at y 408, so the two stay apart while the height is at least 440.
    const int x = pictureWidth_, bottom = pictureHeight_ - 32;
    w.setClientSize(x + kColumnWidth, pictureHeight_);
    Place(w, ctl::CutMode, x + 5, 0, 95, 20);
    Place(w, ctl::ChapterMode, x + 105, 0, 95, 20);
    // Both lists take the same rectangle; setMode decides which one is seen.
    Place(w, ctl::CutList, x, 20, 195, 180);
    Place(w, ctl::ChapterList, x, 20, 195, 180);
    Place(w, ctl::Slider, x, 200, 195, 32);
    const int row[] = {ctl::StepBack, ctl::StepOn, ctl::MarkStart, ctl::MarkEnd};
    const int cutRow[] = {ctl::AddCut, ctl::DeleteCut, ctl::FrameStart, ctl::FrameEnd};
    const int playRow[] = {ctl::PlayBackward, ctl::Quote, ctl::Play, ctl::Stop};
    for (int i = 0; i < 4; ++i) {
        Place(w, row[i], x + 49 * i, 232, 49, 32);
        Place(w, cutRow[i], x + 49 * i, 264, 49, 32);
        Place(w, playRow[i], x + 49 * i, bottom, 49, 32);
    }
    // Two buttons of 98 span the same 196 pixels as the four of 49 in the cut row they replace.
    Place(w, ctl::AddChapter, x, 264, 98, 32);
    Place(w, ctl::DeleteChapter, x + 98, 264, 98, 32);
    Place(w, ctl::FrameLabel, x, 300, 40, 20);
    Place(w, ctl::FrameBox, x + 40, 300, 154, 20);
    Place(w, ctl::CurrentLabel, x, 322, 40, 20);
    Place(w, ctl::CurrentBox, x + 40, 322, 154, 20);
    Place(w, ctl::StartLabel, x, 344, 40, 20);
    // A mark's time and its field share the width that the boxes above use whole: 120 and 34 make
    // 154.
    Place(w, ctl::StartBox, x + 40, 344, 120, 20);
    Place(w, ctl::StartFieldBox, x + 160, 344, 34, 20);
    Place(w, ctl::StopLabel, x, 366, 40, 20);
    Place(w, ctl::StopBox, x + 40, 366, 120, 20);
    Place(w, ctl::StopFieldBox, x + 160, 366, 34, 20);
    Place(w, ctl::Status, x, 388, 200, 20);
    w.invalidate(0);
}

// Changes visibility and the stored mode, but neither the marks nor the lists' contents, so
// switching back and forth loses nothing. The marking commands test mode_ and beep in the wrong
// mode.
void EditorController::setMode(EditorMode mode) {
    mode_ = mode;
    ui::Window& w = window();
    const bool cuts = mode == EditorMode::Cuts;
    w.setChecked(cuts ? ctl::CutMode : ctl::ChapterMode, true);
    w.show(ctl::CutList, cuts);
    w.show(ctl::ChapterList, !cuts);
    for (int id : kCutButtons) w.show(id, cuts);
    for (int id : kChapterButtons) w.show(id, !cuts);
}

// Covers the controls of both modes, hidden ones included, so a later setMode has nothing to
// enable.
void EditorController::enableEditing(bool on) {
    ui::Window& w = window();
    for (int id : kEditingButtons) w.enable(id, on);
    for (int id : kPlayButtons) w.enable(id, on);
    for (int id : kPlayCommands) w.enableMenuItem(id, on);
    w.enable(ctl::Slider, on);
}

} // namespace vexlin::cutdesk
