// The frame-accurate edit and the GOP preview: the GOP of a key frame is
// gathered from the source recording, trimmed and decoded into field
// images, which the frame editor steps through (the mark gets the field
// chosen there) or the preview replays on the picture area.
#include <chrono>
#include <cstdio>

#include "cutdesk/editor/EditorController.h"
#include "cutdesk/editor/FrameEditor.h"

namespace vexlin::cutdesk {

namespace {

// After each decoded picture or replayed field, and at the end before the
// key frame shows again.
constexpr int kPreviewStep = 15, kPreviewEnd = 250;

} // namespace

void EditorController::setStatus(const std::string& text) { window().setText(ctl::Status, text); }

bool EditorController::gatherTrimmed(int index, GopList* gop) {
    ++gopsGathered_;
    const GatherResult result = gatherGop(*keys_, index, &tivoType_, gop);
    if (result != GatherResult::Ok) {
        // An unreadable source says why first, then that the GOP is not whole.
        for (const std::string& message : GatherMessages(result, *keys_)) warn(message);
        gop->clear();
        return false;
    }
    trimGopList(gop);
    return true;
}

void EditorController::frameAccurateEdit(bool start) {
    if (!keys_ || state_ == EditorState::Busy) return;
    ui::Window& w = window();
    if (mode_ != EditorMode::Cuts) return w.system().beep();
    stop();
    const int at = w.sliderPosition(ctl::Slider);
    const Mark& mark = start ? start_ : end_;
    if (!mark.pts || mark.index != at) start ? setStartMark() : setEndMark();

    state_ = EditorState::Busy;
    GopList gop;
    if (!gatherTrimmed(at, &gop)) {
        state_ = EditorState::Idle;
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    fields_.clear();
    decodeGop(*decoder_, *converter_, gop, EntryStart::LastPicture, &fields_, [&](int entry) {
        char text[48];
        snprintf(text, sizeof text, " Decoding: %d -> %d", at, entry);
        setStatus(text);
    }, {}, FieldPictures::Deferred);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    char text[48];
    snprintf(text, sizeof text, " Time/Dec: %dms ", static_cast<int>(elapsed));
    setStatus(text);
    if (fields_.fields.empty()) {
        // Nothing of the GOP decoded: there is no field to choose from.
        warn(GatherMessage(GatherResult::NotEnoughData, *keys_));
        state_ = EditorState::Idle;
        return;
    }
    fields_.keyIndex = at;
    FrameEditorOptions options{settings_.resize, &lastFolder_, &w};
    const int field = runFrameEditor(w.system(), &w, start ? FrameEditorMode::Start : FrameEditorMode::End,
                                     keys_->width(), keys_->height(), fields_, mark.field, options);
    if (field != -1) setMarkField(start, field);
    state_ = EditorState::Idle;
    // The main slider may have been dragged while the frame editor was open:
    // it shows the key frame the marks were set at again.
    if (w.sliderPosition(ctl::Slider) != at) jumpTo(at);
}

void EditorController::gopPreview() {
    if (!keys_ || state_ == EditorState::Busy) return;
    stop();
    previewIndex_ = window().sliderPosition(ctl::Slider);
    previewAt_ = 0;
    previewDecoding_.reset();
    if (fields_.keyIndex != previewIndex_ || fields_.fields.empty()) {
        state_ = EditorState::Busy;
        if (!gatherTrimmed(previewIndex_, &previewGop_)) {
            state_ = EditorState::Idle;
            return;
        }
        fields_.clear();
        previewDecoding_ = std::make_unique<GopDecoding>(*decoder_, *converter_, previewGop_,
                                                         EntryStart::FirstPicture, &fields_);
    }
    state_ = EditorState::Busy;
    previewing_ = true;
    previewStep();
    if (previewing_) window().setTimer(kPreviewTimer, kPreviewStep);
}

void EditorController::previewStep() {
    if (!previewing_) return;
    char text[48];
    if (!previewDecoding_) {
        // Replaying the field images this key frame's GOP already has.
        if (previewAt_ >= fields_.fields.size()) return stopPreview(false);
        snprintf(text, sizeof text, " Displaying: %d -> %d", previewIndex_, static_cast<int>(previewAt_));
        setStatus(text);
        // The frame editor's fields carry no pictures: made as they are shown.
        const FieldImage& field = fields_.fields[previewAt_++];
        if (field.image.width > 0) return drawImage(field.image);
        converter_->showField(*field.frame, field.top, shown_);
        drawImage(shown_);
        return;
    }
    // Decoding: the entries without a picture header pass at once.
    for (;;) {
        const int entry = previewDecoding_->entry();
        bool decoding = false;
        const bool more = previewDecoding_->next([&](const FieldImage& field) { drawImage(field.image); }, &decoding);
        if (!more) {
            fields_.keyIndex = previewIndex_;
            return stopPreview(false);
        }
        if (decoding) {
            snprintf(text, sizeof text, " Decoding: %d -> %d", previewIndex_, entry);
            setStatus(text);
            return;
        }
    }
}

void EditorController::stopPreview(bool stopped) {
    if (!previewing_) return;
    previewing_ = false;
    ui::Window& w = window();
    w.killTimer(kPreviewTimer);
    // A decoding cut short leaves a list that belongs to no key frame.
    if (stopped && previewDecoding_) fields_.keyIndex = -1;
    previewDecoding_.reset();
    previewGop_.clear();
    w.setTimer(kPreviewEndTimer, kPreviewEnd);
}

void EditorController::previewEnded() {
    window().killTimer(kPreviewEndTimer);
    state_ = EditorState::Idle;
    jumpTo(previewIndex_); // the slider too, should it have been dragged meanwhile
    setStatus(" ");
}

} // namespace vexlin::cutdesk
