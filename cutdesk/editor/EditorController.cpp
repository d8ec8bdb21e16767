// The editor window's commands and keyboard, and the moves through the key
// frames that most of them come down to.
#include "cutdesk/editor/EditorController.h"

#include <algorithm>
#include <cstdio>

namespace vexlin::cutdesk {

namespace {

// The About box: its OK button ends it.
class AboutController : public ui::dlgController {
public:
    void command(int id, int code) override {
        if (id == ui::result::Ok && code == ui::notify::Clicked) window().endDialog(ui::result::Ok);
    }
};

// The digit of a key on the main row or the numeric keypad, -1 for others.
int DigitOf(int key) {
    // The main row's key codes are the characters themselves, so '7' gives 7, and the keypad's ten
    // codes run on from Numpad0. A real digit can be 0, so callers have to test for >= 0 and not
    // for nonzero.
    if (key >= '0' && key <= '9') return key - '0';
    if (key >= ui::key::Numpad0 && key <= ui::key::Numpad0 + 9) return key - ui::key::Numpad0;
    return -1;
}

} // namespace

EditorController::EditorController(CutdeskSettings settings) : settings_(settings) {}
EditorController::~EditorController() = default;

// This is an index, not a count: a file of 100 key frames gives 99. Without a key file it is -1,
// which callers have to allow for before using it as an upper bound.
int EditorController::lastKeyIndex() const { return keys_ ? keys_->lastKeyIndex() : -1; }

// The controls are first put in their state without a key file. The command line's file comes
// after that, because a successful load turns editing on, sets the slider's range and lays the
// window out again; done earlier, enableEditing(false) would undo part of it.
void EditorController::initDialog() {
    ui::Window& w = window();
    w.setCaption("Vexlin Cutdesk");
    // Before a key file the window is its first size, 680 pixels across.
    layOut(480, kMinPictureHeight);
    w.sliderSetRange(ctl::Slider, 0, 500);
    w.sliderSetPosition(ctl::Slider, 0);
    checkOptions();
    setMode(EditorMode::Cuts);
    enableEditing(false);
    w.enable(ctl::Quote, false);
    if (commandLineFile_) openFromCommandLine(*commandLineFile_);
    // Placed last, sized for the picture: a window moved before it is first
    // shown is placed by its frame, one resized after that by its client area.
    ui::Rect r = w.rect();
    // The settings give just the top left corner. Width and height come from the rectangle read
    // above, after a possible load has resized the window.
    w.setRect({settings_.posX, settings_.posY, settings_.posX + r.width(), settings_.posY + r.height()});
}

// Buttons, menu items and many of the keys end up here. The checks run in order: the busy state
// first, then the slider, step buttons and lists, which have notification codes of their own, and
// last the plain commands, which need Clicked. Since key() passes Clicked too, a shortcut does the
// same as its menu item.
void EditorController::command(int id, int code) {
    ui::Window& w = window();
    // While a GOP is gathered, previewed or in the frame editor, only the
    // stop commands do anything (they end the preview).
    if (state_ == EditorState::Busy) {
        if (code == ui::notify::Clicked && (id == cmd::Stop || id == ctl::Stop)) stop();
        // A step button held down when the busy state began stops repeating.
        if (code == ui::notify::Released && (id == ctl::StepBack || id == ctl::StepOn)) {
            w.killTimer(kRepeatTimer);
            heldButton_ = 0;
        }
        return;
    }
    switch (id) {
    case ctl::Slider:
        if (code == ui::notify::SliderMoved) jumpTo(w.sliderPosition(ctl::Slider));
        return;
    case ctl::StepBack:
    case ctl::StepOn:
        // The press itself makes the first step and starts the repeat timer. The release has to
        // kill that timer, or the steps would go on with no button held.
        if (code == ui::notify::Pressed) stepByHeldButton(id);
        if (code == ui::notify::Released) {
            w.killTimer(kRepeatTimer);
            heldButton_ = 0;
        }
        return;
    case ctl::CutList:
        if (code == ui::notify::SelChange) w.setFocus(0);
        if (code == ui::notify::DoubleClick) loadCutIntoMarks(w.listCurrent(ctl::CutList));
        return;
    case ctl::ChapterList:
        if (code == ui::notify::SelChange) w.setFocus(0);
        return;
    default:
        break;
    }
    // A button can also report codes such as Pressed and Released. Dropping them here keeps one
    // click from running its command more than once.
    if (code != ui::notify::Clicked) return;
    switch (id) {
    case cmd::OpenKeyFile: loadKeyFile(); break;
    case cmd::LoadCutList: loadCutList(); break;
    case cmd::SaveCutList: saveCutList(false); break;
    case cmd::SaveCutListAs: saveCutList(true); break;
    case cmd::Exit: close(); break;
    case cmd::Play:
    case ctl::Play: play(Playback::Forward); break;
    case cmd::PlayBackward:
    case ctl::PlayBackward: play(Playback::Backward); break;
    case cmd::PlaySelectedCut: playSelectedCut(false); break;
    case cmd::PlayBackwardCut: playSelectedCut(true); break;
    case cmd::PlayOnlyCuts: playOnlyCuts(); break;
    case cmd::Stop:
    case ctl::Stop: stop(); break;
    case cmd::Forward50: step(50); break;
    case cmd::Backward50: step(-50); break;
    case cmd::SetStart:
    case ctl::MarkStart: setStartMark(); break;
    case cmd::SetEnd:
    case ctl::MarkEnd: setEndMark(); break;
    case cmd::JumpCutStart: jumpToCut(false); break;
    case cmd::JumpCutEnd: jumpToCut(true); break;
    case cmd::JumpMarkStart: jumpToMark(false); break;
    case cmd::JumpMarkEnd: jumpToMark(true); break;
    case cmd::AddCut:
    case ctl::AddCut: addCut(); break;
    // The menu items name the list they are meant for and pass false for anyMode. The buttons
    // below, like Backspace in key(), pass the mode now shown and true.
    case cmd::DeleteCut: deleteEntry(EditorMode::Cuts, false); break;
    case cmd::DeleteChapter: deleteEntry(EditorMode::Chapters, false); break;
    case ctl::DeleteCut:
    case ctl::DeleteChapter: deleteEntry(mode_, true); break;
    case cmd::AddChapter:
    case ctl::AddChapter: addChapter(); break;
    case cmd::ToggleMode: setMode(mode_ == EditorMode::Cuts ? EditorMode::Chapters : EditorMode::Cuts); break;
    case ctl::CutMode: setMode(EditorMode::Cuts); break;
    case ctl::ChapterMode: setMode(EditorMode::Chapters); break;
    case cmd::ClearList: clearList(); break;
    case cmd::KeepProposed: keepProposed(false); break;
    case cmd::KeepAllProposed: keepProposed(true); break;
    case cmd::FrameStart:
    case ctl::FrameStart: frameAccurateEdit(true); break;
    case cmd::FrameEnd:
    case ctl::FrameEnd: frameAccurateEdit(false); break;
    case cmd::GopPreview: gopPreview(); break;
    case cmd::SaveBitmap: saveBitmap(false); break;
    case cmd::SaveBitmapFixedAspect: saveBitmap(true); break;
    case cmd::ShowResolution: showResolution(); break;
    case cmd::WithCuts: setPlayWithCuts(true); break;
    case cmd::WithoutCuts: setPlayWithCuts(false); break;
    case cmd::DoubleFirstField: setFieldDisplay(0); break;
    case cmd::BothFields: setFieldDisplay(1); break;
    case cmd::NoResize: setResize(0); break;
    case cmd::ResizeHalf: setResize(1); break;
    case cmd::ResizeQuarter: setResize(2); break;
    case cmd::About: {
        AboutController about;
        w.system().runModal(dlg::About, about, &w);
        break;
    }
    case cmd::Shortcuts:
        w.system().messageBox(&w, ShortcutsText(), "Keyboard Short-Cuts:",
                              ui::box::Ok | ui::box::IconWarning | ui::box::TaskModal);
        break;
    default:
        // These commands have consecutive ids, and the offset carries the value. Id 134 is 134 -
        // 132 + 1 = 3, so it skips 90 seconds, and 137 skips 180; 126 to 129 become speeds 0 to 3.
        // A new id placed inside either run needs a case above, or it is taken for a skip or a
        // speed.
        if (id >= cmd::Skip30 && id < cmd::Skip30 + 6) skipSeconds((id - cmd::Skip30 + 1) * 30, false);
        else if (id >= cmd::SpeedFastest && id < cmd::SpeedFastest + 4) setSpeed(id - cmd::SpeedFastest);
        // Goto GOP and the middle bottom button have no action.
        break;
    }
}

bool EditorController::key(const ui::KeyEvent& event) {
    // Stored before the first return, and on releases as well, because stepByHeldButton() reads
    // these two later: a button's notification carries no modifier keys. Left until after the
    // checks below, a released Ctrl would still count as held.
    shift_ = event.shift;
    ctrl_ = event.ctrl;
    if (!event.down || event.key == ui::key::Shift || event.key == ui::key::Control) return true;
    // Alt chords are the menu bar's.
    if (event.alt || event.key == ui::key::Alt) return false;
    ui::Window& w = window();
    const int k = event.key;
    const bool ctrl = event.ctrl, shift = event.shift;
    if (state_ == EditorState::Busy) {
        if (k == ui::key::Escape || k == ui::key::Space) stop();
        return true;
    }
    // These chords come before the slider check, so that a key file can be opened while none is
    // loaded. A chord not listed here falls through to the second switch, where Ctrl can change a
    // key's meaning: Ctrl+Home goes to the first key frame instead of setting the start mark.
    if (ctrl) {
        switch (k) {
        case 'O': command(cmd::OpenKeyFile, ui::notify::Clicked); return true;
        case 'L': command(cmd::LoadCutList, ui::notify::Clicked); return true;
        case 'S': command(cmd::SaveCutList, ui::notify::Clicked); return true;
        case 'A': command(cmd::SaveCutListAs, ui::notify::Clicked); return true;
        case 'R': command(cmd::ClearList, ui::notify::Clicked); return true;
        case 'K': command(cmd::KeepAllProposed, ui::notify::Clicked); return true;
        case 'X':
        case 'E': close(); return true;
        case 'G': return true; // Goto GOP
        default: break;
        }
    }
    // Until a key file is loaded the slider is off, and so are the keys.
    if (!w.isEnabled(ctl::Slider)) return true;
    switch (k) {
    case ui::key::Home:
        if (ctrl) jumpTo(0);
        else setStartMark();
        return true;
    case ui::key::End:
        if (ctrl) jumpTo(lastKeyIndex());
        else setEndMark();
        return true;
    case ui::key::PageUp: frameAccurateEdit(true); return true;
    case ui::key::PageDown: frameAccurateEdit(false); return true;
    case ui::key::Delete: addCut(); return true;
    case ui::key::Insert: addChapter(); return true;
    case ui::key::Back: deleteEntry(mode_, true); return true;
    case 'K': command(cmd::KeepProposed, ui::notify::Clicked); return true;
    case ui::key::Left:
    case ui::key::Right: {
        // One key frame, 10 with Ctrl, 50 with Ctrl and Shift; Shift alone changes nothing.
        // stepByHeldButton() uses the same sizes, so the two should be changed together.
        int by = ctrl ? (shift ? 50 : 10) : 1;
        step(k == ui::key::Left ? -by : by);
        return true;
    }
    case ui::key::Up: moveSelection(-1); return true;
    case ui::key::Down: moveSelection(1); return true;
    case ui::key::Equals: step(ctrl ? 50 : 1); return true;
    case ui::key::Minus: step(ctrl ? -50 : -1); return true;
    case ui::key::F1:
        if (!shift) command(cmd::GopPreview, ui::notify::Clicked);
        return true;
    case ui::key::F2: playOnlyCuts(); return true;
    case ui::key::F3: playSelectedCut(true); return true;
    case ui::key::F4: play(Playback::Backward); return true;
    case ui::key::F5: play(Playback::Forward); return true;
    case ui::key::F6: playSelectedCut(false); return true;
    case ui::key::F8: command(cmd::ToggleMode, ui::notify::Clicked); return true;
    case ui::key::Escape:
    case ui::key::Space: stop(); return true;
    // These letters act with Ctrl, which has returned above. Without it they are swallowed here,
    // so that they don't replace the frame box's text with a key code below.
    case 'O':
    case 'L':
    case 'S':
    case 'A':
    case 'R':
    case 'X':
    case 'E': return true;
    default: break;
    }
    // Digits 1 to 6 skip 30 to 180 seconds, backward with Shift: Shift+4 goes back 120. 7 and 8 go
    // to the selected cut's start and end, 9 and 0 to the start and end marks.
    if (int digit = DigitOf(k); digit >= 0) {
        if (digit >= 1 && digit <= 6) skipSeconds(digit * 30, shift);
        else if (digit == 7 || digit == 8) jumpToCut(digit == 8);
        else jumpToMark(digit == 0);
        return true;
    }
    // A key with no meaning shows its code in the frame box, 'B' as 0x42. The next jumpTo() writes
    // the position over it.
    char text[32];
    snprintf(text, sizeof text, "KeyCode = 0x%X\n", static_cast<unsigned>(k));
    w.setText(ctl::FrameBox, text);
    return true;
}

bool EditorController::mouse(const ui::MouseEvent& event) {
    // Where a double click on a cut lands decides which end is shown.
    if (event.controlId == ctl::CutList &&
        (event.kind == ui::MouseEvent::Kind::Down || event.kind == ui::MouseEvent::Kind::DoubleClick))
        listMouseX_ = event.x;
    return false;
}

void EditorController::timer(int timerId) {
    if (timerId == kPlayTimer) {
        playStep();
    } else if (timerId == kPreviewTimer) {
        previewStep();
    } else if (timerId == kPreviewEndTimer) {
        previewEnded();
    } else if (timerId == kRepeatTimer) {
        if (state_ == EditorState::Busy) return; // no key frame steps while a GOP is in use
        // The first tick comes after the long delay and sets the same timer again at the short
        // interval. A button held for 600 ms thus steps on the press and then at about 500, 525,
        // 550, 575 and 600 ms, six steps in total.
        if (!repeating_) {
            repeating_ = true;
            window().setTimer(kRepeatTimer, kRepeatInterval);
        }
        // Repeats go one key frame at a time, whatever the modifiers; the larger steps apply to
        // the press alone.
        step(heldButton_ == ctl::StepBack ? -1 : 1);
    }
}

void EditorController::paint(int id, ui::Canvas& canvas) {
    if (id == 0 && picture_.width > 0) canvas.drawImage(0, 0, picture_);
}

// Slider, frame box and picture are set together here, so a move that goes through this method
// keeps the three in agreement. Callers may pass an index outside the file.
void EditorController::jumpTo(int index) {
    if (!keys_) return;
    ui::Window& w = window();
    // A step of -50 from key frame 3 asks for -47 and lands on 0. The inner max is there because
    // std::clamp needs an upper bound no lower than its lower one, and lastKeyIndex() can be -1.
    index = std::clamp(index, 0, std::max(lastKeyIndex(), 0));
    w.sliderSetPosition(ctl::Slider, index);
    char text[48];
    snprintf(text, sizeof text, " %d/%d", index, lastKeyIndex());
    w.setText(ctl::FrameBox, text);
    showKeyFrame(index);
}

void EditorController::step(int count) {
    if (!keys_) return;
    // The slider's position serves as the current index, so steps from keys, buttons and the
    // repeat timer go on from wherever the slider was last put.
    jumpTo(window().sliderPosition(ctl::Slider) + count);
}

void EditorController::stepByHeldButton(int id) {
    ui::Window& w = window();
    heldButton_ = id;
    repeating_ = false;
    int by = ctrl_ ? (shift_ ? 50 : 10) : 1;
    step(id == ctl::StepBack ? -by : by);
    w.setTimer(kRepeatTimer, kRepeatDelay);
}

void EditorController::skipSeconds(int seconds, bool backward) {
    if (!keys_) return;
    // Time stamps count 90000 to the second, so 30 seconds are 2700000. The sum is made in 64 bits
    // because a 32-bit one could wrap round to the start of the recording. A skip past zero goes
    // to key index 0, and one past the 32-bit range to the last key frame.
    uint64_t now = currentPts_, by = uint64_t(seconds) * 90000;
    int index;
    if (backward) index = by > now ? 0 : keys_->ptsToKeyIndex(static_cast<uint32_t>(now - by));
    else index = now + by > 0xFFFFFFFFu ? lastKeyIndex() : keys_->ptsToKeyIndex(static_cast<uint32_t>(now + by));
    jumpTo(index);
}

void EditorController::showResolution() {
    char text[64];
    snprintf(text, sizeof text, "Resolution: %dx%d", keys_ ? keys_->width() : 0, keys_ ? keys_->height() : 0);
    ui::Window& w = window();
    w.system().messageBox(&w, text, "Cutdesk", ui::box::Ok);
}

void EditorController::setSpeed(int speed) {
    settings_.speed = speed;
    checkOptions();
    // A running timer keeps the interval it was set with, so it is set again for the new speed to
    // count at once. When nothing plays there is no timer to change.
    if (state_ == EditorState::Playing) window().setTimer(kPlayTimer, playDelay());
}

void EditorController::setPlayWithCuts(bool with) {
    settings_.cuts = with ? 1 : 0;
    checkOptions();
}

void EditorController::setFieldDisplay(int both) {
    settings_.both = both;
    checkOptions();
    showAgain();
}

void EditorController::setResize(int resize) {
    settings_.resize = resize;
    checkOptions();
    showAgain();
}

// Ticks are both set and cleared from settings_, which makes each group behave like radio buttons.
// The setters call this after storing their value. A speed, field or resize value outside its
// group's range leaves that group without a tick, while a nonzero cuts value counts as "with
// cuts".
void EditorController::checkOptions() {
    ui::Window& w = window();
    for (int s = 0; s < 4; ++s) w.checkMenuItem(cmd::SpeedFastest + s, settings_.speed == s);
    w.checkMenuItem(cmd::WithCuts, settings_.cuts != 0);
    w.checkMenuItem(cmd::WithoutCuts, settings_.cuts == 0);
    w.checkMenuItem(cmd::DoubleFirstField, settings_.both == 0);
    w.checkMenuItem(cmd::BothFields, settings_.both == 1);
    w.checkMenuItem(cmd::NoResize, settings_.resize == 0);
    w.checkMenuItem(cmd::ResizeHalf, settings_.resize == 1);
    w.checkMenuItem(cmd::ResizeQuarter, settings_.resize == 2);
}

// The question comes before anything is torn down, so Cancel or a failed save leaves the window,
// the key file and a running playback as they were. Answering No goes on and drops the changes.
void EditorController::close() {
    ui::Window& w = window();
    // The frame editor or a preview is using the key file and the pictures.
    if (state_ == EditorState::Busy) return;
    if (unsaved_) {
        int answer = w.system().messageBox(&w, "There are unsaved changes...\r\nDo you want to save the cut file?",
                                           "Cutdesk", ui::box::YesNoCancel);
        if (answer == ui::result::Cancel) return;
        // A save that fails keeps the window, so that the cuts are not lost.
        if (answer == ui::result::Yes && !writeCuts(defaultCutPath())) return;
    }
    // Playback and the repeat timer end before the key file is released, since their ticks step
    // through it. The position goes into settings_ while the window still has its rectangle; the
    // program reads it from settings() afterwards.
    stop();
    w.killTimer(kRepeatTimer);
    ui::Rect r = w.rect();
    settings_.posX = r.left;
    settings_.posY = r.top;
    keys_.reset();
    w.endDialog(0);
}

} // namespace vexlin::cutdesk
