// The frame editor: the window in which the user steps and plays through
// the fields of one GOP and picks the field at which a cut starts (mode 1,
// the first field removed) or ends (mode 2, the last field removed).
// Controller over the window layer, like the editor window.
#pragma once

#include <string>

#include "cutdesk/core/FieldImages.h"
#include "desktop/ui/Controller.h"

namespace vexlin::cutdesk {

enum class FrameEditorMode { Start = 1, End = 2 };

struct FrameEditorOptions {
    int resize = 0;                    // the editor's RESIZE: 0, 1 (1/2) or 2 (1/4)
    std::string* lastFolder = nullptr; // the save dialog opens there and updates it
    const ui::Window* placeOver = nullptr; // the window placed at the top left of (runFrameEditor's owner)
};

class FrameEditorController : public ui::dlgController {
public:
    // The field at which playing steps on, and the held buttons' repeats.
    static constexpr int kPlayInterval = 15, kRepeatDelay = 500, kRepeatInterval = 25;

    // `previous` is the mark's field so far (-1: none); `fields` outlives
    // the window and is not empty.
    FrameEditorController(FrameEditorMode mode, int width, int height, const FieldImageList& fields, int previous,
                          FrameEditorOptions options = {});

    // The chosen field, or -1 when the cut end stays on the GOP boundary.
    int choice() const { return choice_; }
    int position() const { return position_; }
    bool playing() const { return playing_; }
    // The field on screen as drawn (top-down RGB, decimated).
    const ui::Image& picture() const { return picture_; }
    // The fields the cut removes when it is made with the current choice
    // (whole frames: a frame goes exactly when its first field does), as
    // [from, to] positions; from > to when none.
    std::pair<int, int> removedFields() const;

    void initDialog() override;
    void command(int id, int code) override;
    bool key(const ui::KeyEvent& event) override;
    void timer(int timerId) override;
    void paint(int id, ui::Canvas& canvas) override;
    void close() override;

private:
    enum Timers { kPlayTimer = 1, kRepeatTimer = 2 };

    void layOut();
    void moveTo(int position);
    void step(int by);
    void showPosition();
    void choose();
    void accept();
    void cancel();
    void play(bool removedPart);
    void stopPlaying();
    void saveFieldBitmap();
    void end();

    FrameEditorMode mode_;
    int width_, height_;
    const FieldImageList& fields_;
    FrameEditorOptions options_;
    int last_;
    int choice_;
    int position_ = 0;
    ui::Image picture_;
    bool shift_ = false, ctrl_ = false;
    int heldButton_ = 0;
    bool repeating_ = false;
    bool playing_ = false;
    int playTo_ = 0;
};

// Opens the frame editor over `owner` and returns, once it is closed, the
// chosen field or -1. Needs a non-empty `fields`.
int runFrameEditor(ui::WindowSystem& system, ui::Window* owner, FrameEditorMode mode, int width, int height,
                   const FieldImageList& fields, int previous, FrameEditorOptions options = {});

} // namespace vexlin::cutdesk
