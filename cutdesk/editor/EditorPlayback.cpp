// Playback through the key frames: one step per tick of a timer at the
// playing speed, so that the window keeps handling input (Esc, Space and
// the stop button end it; every other command works meanwhile).
#include "cutdesk/editor/EditorController.h"

namespace vexlin::cutdesk {

int EditorController::playDelay() const {
    // "Fastest" is as fast as the key frames decode and draw.
    static constexpr int kDelays[] = {1, 30, 100, 250};
    return settings_.speed >= 0 && settings_.speed <= 3 ? kDelays[settings_.speed] : kDelays[0];
}

void EditorController::play(Playback kind, std::vector<int> list) {
    if (!keys_) return;
    playback_ = kind;
    playList_ = std::move(list);
    playAt_ = 0;
    skips_.clear();
    if (kind != Playback::List && settings_.cuts == 0) skips_ = cutRanges();
    state_ = EditorState::Playing;
    window().setTimer(kPlayTimer, playDelay());
}

void EditorController::playSelectedCut(bool backward) {
    if (!keys_) return;
    ui::Window& w = window();
    int line = w.listCurrent(ctl::CutList);
    const CutNode* node = line < 0 ? nullptr : findNode(w.listText(ctl::CutList, line));
    if (!node) return w.system().beep();
    int from = keys_->ptsToKeyIndex(node->startPts), to = keys_->ptsToKeyIndex(node->endPts);
    std::vector<int> list;
    if (backward)
        for (int i = to; i >= from; --i) list.push_back(i);
    else
        for (int i = from; i <= to; ++i) list.push_back(i);
    play(Playback::List, std::move(list));
}

void EditorController::playOnlyCuts() {
    if (!keys_) return;
    std::vector<Range> cuts = cutRanges();
    if (cuts.empty()) return window().system().beep();
    std::vector<int> list;
    for (const Range& cut : cuts)
        for (int i = cut.from; i <= cut.to; ++i) list.push_back(i);
    play(Playback::List, std::move(list));
}

void EditorController::playStep() {
    if (state_ != EditorState::Playing || !keys_) return stop();
    int at = window().sliderPosition(ctl::Slider);
    switch (playback_) {
    case Playback::Forward:
        ++at;
        // A cut ends where the next may begin: pass over each in turn.
        for (size_t passes = 0; passes <= skips_.size(); ++passes) {
            bool moved = false;
            for (const Range& cut : skips_)
                if (cut.from <= at && at < cut.to) {
                    at = cut.to + 1;
                    moved = true;
                    break;
                }
            if (!moved) break;
        }
        if (at > lastKeyIndex()) return stop();
        break;
    case Playback::Backward:
        --at;
        for (size_t passes = 0; passes <= skips_.size(); ++passes) {
            bool moved = false;
            for (const Range& cut : skips_)
                if (cut.from <= at && at < cut.to) {
                    at = cut.from - 1;
                    moved = true;
                    break;
                }
            if (!moved) break;
        }
        if (at < 0) return stop();
        break;
    case Playback::List:
        if (playAt_ >= playList_.size()) return stop();
        at = playList_[playAt_++];
        break;
    }
    jumpTo(at);
}

void EditorController::stop() {
    if (previewing_) return stopPreview(true);
    // The end of a preview and the frame editor end their busy state themselves.
    if (state_ == EditorState::Busy) return;
    state_ = EditorState::Idle;
    if (attached()) window().killTimer(kPlayTimer);
}

} // namespace vexlin::cutdesk
