// The frame editor window: the field on screen beside a column of controls,
// stepping (by 1, 10 with Ctrl, 50 with Ctrl+Shift; held buttons repeat),
// playing the part of the GOP that stays or the part that goes, and the
// choice of the field at which the cut starts or ends.
#include "cutdesk/editor/FrameEditor.h"

#include <algorithm>
#include <cstdio>

#include "cutdesk/editor/CutdeskResources.h"
#include "engine/cuts/CutFields.h"

namespace vexlin::cutdesk {

namespace {

// Runs one window in which position_ is the field on screen and choice_ the field picked, -1 for
// none. Stepping, sliding and playing all end in moveTo(), which clamps the position and has
// showPosition() rebuild picture_ and the text boxes; paint() then only draws picture_. choose()
// turns the position into the choice, removedFields() widens the choice to whole frames, and
// play() takes its range from that. accept(), cancel() and close() leave through end(), which
// stops both timers before the dialog closes.
constexpr int kMinWidth = 280, kMinHeight = 440, kColumnWidth = 200;

void Place(ui::Window& w, int id, int x, int y, int width, int height) { w.setControlRect(id, {x, y, x + width, y + height}); }

} // namespace

// A previous mark outside -1 to the last position counts as none, so it cannot index past the
// list. With 30 fields, 29 is kept and 30 becomes -1; the window then opens at position 0.
FrameEditorController::FrameEditorController(FrameEditorMode mode, int width, int height,
                                             const FieldImageList& fields, int previous, FrameEditorOptions options)
    : mode_(mode), width_(width), height_(height), fields_(fields), options_(options), last_(fields.lastPosition()),
      choice_(previous >= -1 && previous <= fields.lastPosition() ? previous : -1) {
    position_ = std::max(choice_, 0);
}

void FrameEditorController::initDialog() {
    ui::Window& w = window();
    w.setCaption(std::string("Vexlin Frame Editor") + " " + (mode_ == FrameEditorMode::Start ? " -> Start Cut" : " -> End Cut"));
    layOut();
    w.sliderSetRange(fed::Slider, 0, std::max(last_, 0));
    w.setText(fed::ChoiceBox, " " + std::to_string(choice_));
    moveTo(position_);
    // At the editor window's top left.
    if (options_.placeOver) {
        // Read after layOut(), so that own already has the size set there.
        const ui::Rect at = options_.placeOver->rect(), own = w.rect();
        w.setRect({at.left, at.top, at.left + own.width(), at.top + own.height()});
    }
}

void FrameEditorController::layOut() {
    ui::Window& w = window();
    // The setting doubles as the shift: 1 halves and 2 quarters. A width of 720 at resize 2 gives
    // 180, which the minimum lifts to 280; x is then both the width left for the picture and the
    // left edge of the control column.
    const int shift = options_.resize == 1 ? 1 : options_.resize == 2 ? 2 : 0;
    const int x = std::max(width_ >> shift, kMinWidth), height = std::max(height_ >> shift, kMinHeight);
    w.setClientSize(x + kColumnWidth, height);
    Place(w, fed::Slider, x, 230, 195, 32);
    Place(w, fed::StepBack, x, 262, 49, 32);
    Place(w, fed::StepOn, x + 49, 262, 49, 32);
    Place(w, fed::AddCut, x + 98, 262, 98, 32);
    Place(w, fed::FrameLabel, x, 298, 40, 20);
    Place(w, fed::CounterBox, x + 40, 298, 154, 20);
    Place(w, fed::CutLabel, x, 320, 40, 20);
    Place(w, fed::ChoiceBox, x + 40, 320, 154, 20);
    Place(w, fed::FieldBox, x + 40, 342, 24, 20);
    Place(w, fed::PositionBox, x + 64, 342, 64, 20);
    Place(w, fed::Ok, x, 448, 98, 32);
    Place(w, fed::Cancel, x + 98, 448, 98, 32);
}

void FrameEditorController::moveTo(int position) {
    // The inner max keeps the bounds in order when last_ is negative, since std::clamp is
    // undefined for a high bound below the low one.
    position_ = std::clamp(position, 0, std::max(last_, 0));
    ui::Window& w = window();
    w.sliderSetPosition(fed::Slider, position_);
    showPosition();
}

void FrameEditorController::step(int by) { moveTo(position_ + by); }

void FrameEditorController::showPosition() {
    ui::Window& w = window();
    char text[64];
    snprintf(text, sizeof text, " %d/%d", position_, last_);
    w.setText(fed::CounterBox, text);
    if (position_ < 0 || position_ > last_) return;
    const FieldImage& field = fields_.fields[static_cast<size_t>(position_)];
    // Declared outside the if because drawn may point at it until the copy into picture_ is done.
    RgbImage decimated;
    const RgbImage* drawn = &field.image;
    if (options_.resize == 1 || options_.resize == 2) {
        decimated = Decimate(field.image, options_.resize);
        drawn = &decimated;
    }
    picture_.width = drawn->width;
    picture_.height = drawn->height;
    TopDownRgb(*drawn, picture_.rgb);
    w.invalidate(0);
    w.setText(fed::FieldBox, field.top ? "T" : "B");
    // The frame the field belongs to and whether it is the frame's first
    // field (".0") or a later one (".5"): from the GOP's start in mode 1,
    // counted down from its end in mode 2. A frame that repeats its first
    // field has three fields, so the frame is looked up, not halved.
    const int frame = fields_.frameOf(position_);
    int shown, half;
    // With frames of three and two fields, positions 0 to 4 show 0.0, 0.5, 0.5, 1.0, 1.5 in mode 1
    // and 1.5, 1.5, 1.0, 0.5, 0.0 in mode 2. The last position is tested first, so position_ + 1
    // is not looked up beyond the list.
    if (mode_ == FrameEditorMode::Start) {
        shown = frame;
        half = fields_.firstFieldOfFrame(position_) ? 0 : 5;
    } else {
        shown = fields_.frameOf(last_) - frame;
        half = position_ == last_ || fields_.firstFieldOfFrame(position_ + 1) ? 0 : 5;
    }
    snprintf(text, sizeof text, "%d.%d", shown, half);
    w.setText(fed::PositionBox, text);
}

std::pair<int, int> FrameEditorController::removedFields() const {
    if (choice_ < 0) return {1, 0};
    const std::vector<int> perFrame = fields_.fieldsPerFrame();
    // Adds up the fields of the frames before this one: with 3, 2 and 2 fields, frame 2 starts at
    // position 5. In mode 2, frame 0 gives 0 and so the range 0 to -1, which is empty.
    auto firstField = [&](int frame) {
        int field = 0;
        for (int f = 0; f < frame && f < static_cast<int>(perFrame.size()); ++f) field += perFrame[static_cast<size_t>(f)];
        return field;
    };
    if (mode_ == FrameEditorMode::Start) return {firstField(CutFrameOfField(CutSide::kStart, choice_, perFrame)), last_};
    return {0, firstField(CutFrameOfField(CutSide::kEnd, choice_, perFrame)) - 1};
}

void FrameEditorController::choose() {
    // The GOP's own boundary (position 0 at a start, the last position at
    // an end) leaves that end of the cut GOP-accurate.
    const int boundary = mode_ == FrameEditorMode::Start ? 0 : last_;
    choice_ = position_ == boundary ? -1 : position_;
    window().setText(fed::ChoiceBox, " " + std::to_string(choice_));
}

void FrameEditorController::accept() {
    // Without a choice the window stays open; leaving without a cut goes through cancel() or
    // close().
    if (choice_ == -1) return window().system().beep();
    end();
}

// Drops the choice, also one that came in as previous, whereas close() keeps it.
void FrameEditorController::cancel() {
    choice_ = -1;
    end();
}

void FrameEditorController::end() {
    stopPlaying();
    window().killTimer(kRepeatTimer);
    heldButton_ = 0;
    window().endDialog(choice_);
}

void FrameEditorController::close() { end(); }

void FrameEditorController::play(bool removedPart) {
    // The part that stays, or the part that goes, as the cut will make it.
    const auto [from, to] = removedFields();
    // Starts from the whole GOP and narrows it. In mode 1 with fields 5 to 11 of 0 to 11 removed,
    // the part that stays is 0 to 4 and the part that goes 5 to 11. An empty part beeps, as when
    // from is 0 and lastShown becomes -1.
    int first = 0, lastShown = last_;
    if (removedPart) {
        if (from > to) return window().system().beep();
        first = from;
        lastShown = to;
    } else if (from <= to) {
        if (mode_ == FrameEditorMode::Start) lastShown = from - 1;
        else first = to + 1;
    }
    if (first > lastShown) return window().system().beep();
    playing_ = true;
    playTo_ = lastShown;
    moveTo(first);
    window().setTimer(kPlayTimer, kPlayInterval);
}

void FrameEditorController::stopPlaying() {
    if (!playing_) return;
    playing_ = false;
    window().killTimer(kPlayTimer);
}

// Saves the stored field undecimated, not the picture_ on screen. The folder is remembered without
// its slash: /clips/a.bmp leaves /clips.
void FrameEditorController::saveFieldBitmap() {
    if (position_ < 0 || position_ > last_) return;
    ui::Window& w = window();
    const std::string folder = options_.lastFolder ? *options_.lastFolder : "";
    ui::FileDialogRequest request{"Save BMP As", folder, "", "bmp", {{"Bitmap Files", "*.bmp"}}};
    std::optional<std::string> path = w.system().saveFileName(&w, request);
    if (!path) return;
    if (options_.lastFolder) {
        const size_t slash = path->rfind('/');
        if (slash != std::string::npos) *options_.lastFolder = path->substr(0, slash);
    }
    // A file that cannot be made is not written, and nothing is said.
    WriteBmp(*path, fields_.fields[static_cast<size_t>(position_)].image);
}

void FrameEditorController::command(int id, int code) {
    ui::Window& w = window();
    // The slider and the step buttons act on other codes than Clicked, so they are handled before
    // the filter below.
    switch (id) {
    case fed::Slider:
        if (code == ui::notify::SliderMoved) moveTo(w.sliderPosition(fed::Slider));
        return;
    case fed::StepBack:
    case fed::StepOn:
        if (code == ui::notify::Pressed) {
            heldButton_ = id;
            repeating_ = false;
            const int by = ctrl_ ? (shift_ ? 50 : 10) : 1;
            step(id == fed::StepBack ? -by : by);
            w.setTimer(kRepeatTimer, kRepeatDelay);
        } else if (code == ui::notify::Released) {
            w.killTimer(kRepeatTimer);
            heldButton_ = 0;
        }
        return;
    default: break;
    }
    if (code != ui::notify::Clicked) return;
    switch (id) {
    case fed::AddCut:
    case fed::SetCut: choose(); break;
    case fed::Ok: accept(); break;
    case fed::Cancel: cancel(); break;
    case fed::Exit: close(); break;
    case fed::Play: play(false); break;
    case fed::PlayCut: play(true); break;
    case fed::Stop: stopPlaying(); break;
    case fed::SaveBitmap: saveFieldBitmap(); break;
    default: break;
    }
}

bool FrameEditorController::key(const ui::KeyEvent& event) {
    // Taken from each event, releases included, because the step buttons in command() read the
    // modifiers from here.
    shift_ = event.shift;
    ctrl_ = event.ctrl;
    if (!event.down || event.key == ui::key::Shift || event.key == ui::key::Control) return true;
    if (event.alt || event.key == ui::key::Alt) return false;
    if (!window().isEnabled(fed::Slider)) return true;
    const int k = event.key;
    switch (k) {
    case ui::key::Return: accept(); return true;
    case ui::key::Escape: cancel(); return true;
    case ui::key::Space: stopPlaying(); return true;
    case ui::key::Home:
        if (event.ctrl) moveTo(0);
        return true;
    case ui::key::End:
        if (event.ctrl) moveTo(last_);
        return true;
    case ui::key::Left:
    case ui::key::Right: {
        const int by = event.ctrl ? (event.shift ? 50 : 10) : 1;
        step(k == ui::key::Left ? -by : by);
        return true;
    }
    case ui::key::Delete: choose(); return true;
    case ui::key::F5: play(false); return true;
    case ui::key::F6: play(true); return true;
    default: break;
    }
    if (event.ctrl && k == 'X') {
        close();
        return true;
    }
    char text[32];
    snprintf(text, sizeof text, "KeyCode = 0x%X\n", static_cast<unsigned>(k));
    window().setText(fed::CounterBox, text);
    return true;
}

void FrameEditorController::timer(int timerId) {
    if (timerId == kPlayTimer) {
        // Stepping by hand moves the same position_, so playing goes on from the new place, or
        // ends at the next tick if that is at or past playTo_.
        if (!playing_ || position_ >= playTo_) return stopPlaying();
        moveTo(position_ + 1);
        if (position_ >= playTo_) stopPlaying();
    } else if (timerId == kRepeatTimer) {
        // The first tick ends the long delay of 500 and sets the pace to 25. Repeats move one
        // field, whatever modifiers the press had.
        if (!repeating_) {
            repeating_ = true;
            window().setTimer(kRepeatTimer, kRepeatInterval);
        }
        step(heldButton_ == fed::StepBack ? -1 : 1);
    }
}

void FrameEditorController::paint(int id, ui::Canvas& canvas) {
    if (id == 0 && picture_.width > 0) canvas.drawImage(0, 0, picture_);
}

int runFrameEditor(ui::WindowSystem& system, ui::Window* owner, FrameEditorMode mode, int width, int height,
                   const FieldImageList& fields, int previous, FrameEditorOptions options) {
    if (fields.fields.empty()) return -1;
    // Set before the controller copies the options. With no owner either it stays null, and
    // initDialog() then does not move the window.
    if (!options.placeOver) options.placeOver = owner;
    FrameEditorController editor(mode, width, height, fields, previous, options);
    system.runOwnLoop(dlg::FrameEditor, editor, owner);
    return editor.choice();
}

} // namespace vexlin::cutdesk
