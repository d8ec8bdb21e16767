// Marking cuts and chapter points: the two marks, the cut list (owner-drawn,
// with the frame-accurate ends in cyan and the proposed cuts in amber with a
// "?") and the chapter list, and the jumps to what they hold.
#include <algorithm>
#include <cstdio>

#include "cutdesk/editor/EditorController.h"

namespace vexlin::cutdesk {

namespace {

// The largest 32-bit value, so an end mark holding it is never before its start, and insideCut
// then accepts any time from the start onwards.
constexpr uint32_t kToTheEnd = 0xFFFFFFFFu;
constexpr ui::Rgb kWindowColour{255, 255, 255}, kTextColour{0, 0, 0}, kCyan{0, 255, 255};
// A cut proposed by vexlin-breaks: drawn on amber (a half refined to a field
// stays cyan), with a "?" after its times, which reads without the colour.
constexpr ui::Rgb kProposedColour{255, 204, 102};
constexpr const char* kProposedMark = "?";

// Field -1 means the whole key frame and shows as a blank; field 3 gives " 3".
std::string FieldText(int field) {
    if (field == -1) return " ";
    char text[16];
    snprintf(text, sizeof text, " %d", field);
    return text;
}

// The two time texts of a cut list line, as far as they read.
std::pair<uint32_t, uint32_t> CutTimes(const std::string& line) {
    // For "A   B" the first text ends at 1, the second starts at 4, and the pieces are "A" and
    // "B".
    const char* blanks = " \t,\n";
    size_t startEnd = line.find_first_of(blanks);
    std::string first = line.substr(0, startEnd);
    // A line without a blank searches from its end and finds nothing, which leaves the second text
    // empty instead of repeating the first.
    size_t second = line.find_first_not_of(blanks, startEnd == std::string::npos ? line.size() : startEnd);
    std::string rest = second == std::string::npos ? "" : line.substr(second);
    rest = rest.substr(0, rest.find_first_of(blanks));
    return {parseCutTime(first), parseCutTime(rest)};
}

} // namespace

// The line's text is the key between the list box and nodes_, so both must hold the identical
// string. With equal texts the first node wins. The pointer is good only until nodes_ changes, and
// null means the line has no cut behind it.
const CutNode* EditorController::findNode(const std::string& text) const {
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const CutNode& n) { return n.text == text; });
    return it == nodes_.end() ? nullptr : &*it;
}

// Both ends count as inside: for a cut from 1000 to 2000, 2000 is inside and 2001 is not.
bool EditorController::insideCut(uint32_t pts) const {
    return std::any_of(nodes_.begin(), nodes_.end(),
                       [&](const CutNode& n) { return n.startPts <= pts && pts <= n.endPts; });
}

// A time of 0 empties both boxes of that mark, whatever its field holds.
void EditorController::showMarks() {
    ui::Window& w = window();
    w.setText(ctl::StartBox, start_.pts ? " " + formatCutTime(start_.pts) : "");
    w.setText(ctl::StartFieldBox, start_.pts ? FieldText(start_.field) : "");
    w.setText(ctl::StopBox, end_.pts ? " " + formatCutTime(end_.pts) : "");
    w.setText(ctl::StopFieldBox, end_.pts ? FieldText(end_.field) : "");
}

// The index comes from the slider and the time from the key frame last shown. The field goes back
// to -1, so marking again drops a field chosen in the frame editor.
void EditorController::setStartMark() {
    if (!keys_) return;
    if (mode_ != EditorMode::Cuts) return window().system().beep();
    int at = window().sliderPosition(ctl::Slider);
    // PTS 0 means "not set": the first key frame is marked as 1.
    start_ = {at == 0 ? 1u : currentPts_, at, -1};
    showMarks();
}

void EditorController::setEndMark() {
    if (!keys_) return;
    if (mode_ != EditorMode::Cuts) return window().system().beep();
    int at = window().sliderPosition(ctl::Slider);
    // On the last key frame the cut runs to the end of the recording, not just to that frame's
    // time.
    end_ = {at == lastKeyIndex() ? kToTheEnd : currentPts_, at, -1};
    showMarks();
}

// Refines a mark already set, leaving its time and index alone; frameAccurateEdit makes sure the
// mark stands at the slider first.
void EditorController::setMarkField(bool start, int field) {
    if (field == -1) return;
    (start ? start_ : end_).field = field;
    showMarks();
}

void EditorController::addCut() {
    ui::Window& w = window();
    if (mode_ != EditorMode::Cuts || !start_.pts || !end_.pts) return w.system().beep();
    auto within = [](uint32_t value, const CutNode& n) { return n.startPts <= value && value <= n.endPts; };
    // The ends are inclusive here too: with 1000 to 2000 listed, a new cut starting at 2000 is
    // refused and one starting at 2001 passes this test.
    bool overlaps = std::any_of(nodes_.begin(), nodes_.end(), [&](const CutNode& n) {
        return within(start_.pts, n) || within(end_.pts, n);
    });
    if (end_.pts < start_.pts || overlaps) {
        w.system().messageBox(&w, "The cut's End timestamp is before the cut's Start timestamp. You can't do this!\n",
                              "Error: Bad Cut", ui::box::Ok | ui::box::IconWarning | ui::box::TaskModal);
        return;
    }
    CutNode node{formatCutTime(start_.pts) + "   " + formatCutTime(end_.pts), start_.pts, start_.field, end_.pts,
                 end_.field, {}};
    // The list takes the text before the node is moved away on the next line.
    w.listAdd(ctl::CutList, node.text);
    nodes_.push_back(std::move(node));
    // With both marks unset, a second press beeps instead of adding the cut twice.
    start_ = end_ = Mark{};
    showMarks();
    unsaved_ = true;
}

void EditorController::addChapter() {
    ui::Window& w = window();
    if (!keys_) return;
    if (mode_ != EditorMode::Chapters) return w.system().beep();
    if (insideCut(currentPts_)) {
        w.system().messageBox(&w,
                              "That chapter point is inside a region that was cut. It can't be used in the output file.\n",
                              "Chapter Error:", ui::box::Ok | ui::box::IconWarning | ui::box::TaskModal);
        return;
    }
    std::string text = formatCutTime(currentPts_);
    // A point already listed is dropped silently and does not count as a change. Times are
    // compared as formatted, so two that read the same are one chapter.
    for (int i = 0; i < w.listCount(ctl::ChapterList); ++i)
        if (w.listText(ctl::ChapterList, i) == text) return;
    w.listAdd(ctl::ChapterList, text);
    unsaved_ = true;
}

// Deletes from the list of the current mode; onlyIn is ignored when anyMode is set.
void EditorController::deleteEntry(EditorMode onlyIn, bool anyMode) {
    ui::Window& w = window();
    if (!anyMode && mode_ != onlyIn) return w.system().beep();
    int list = listId(), line = w.listCurrent(list);
    if (line < 0) return w.system().beep();
    if (mode_ == EditorMode::Cuts) {
        // The text is read before the line goes, as it is what leads to the node. Leaving the node
        // behind would keep blocking new cuts there.
        std::string text = w.listText(list, line);
        auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const CutNode& n) { return n.text == text; });
        if (it != nodes_.end()) nodes_.erase(it);
    }
    w.listDelete(list, line);
    unsaved_ = true;
    noteProposals();
}

void EditorController::clearList() {
    window().listClear(listId());
    // The cuts go with their lines: a cut no longer listed neither blocks a
    // new one nor reaches the cut file.
    if (mode_ == EditorMode::Cuts) nodes_.clear();
    noteProposals();
}

// Keeping a cut empties its proposal and leaves times and fields alone. With all set, every node
// is visited; otherwise the selected line alone.
void EditorController::keepProposed(bool all) {
    ui::Window& w = window();
    if (mode_ != EditorMode::Cuts) return w.system().beep();
    int kept = 0;
    if (all) {
        for (CutNode& node : nodes_) {
            if (!node.proposed()) continue;
            node.proposal.clear();
            ++kept;
        }
    } else if (int line = w.listCurrent(ctl::CutList); line >= 0) {
        const std::string text = w.listText(ctl::CutList, line);
        auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const CutNode& n) { return n.text == text; });
        if (it != nodes_.end() && it->proposed()) {
            it->proposal.clear();
            kept = 1;
        }
    }
    // Nothing selected, or nothing proposed to keep.
    if (kept == 0) return w.system().beep();
    // The line's text has not changed, so the list must be told to redraw, or the amber and the
    // "?" would stay.
    w.invalidate(ctl::CutList);
    unsaved_ = true;
    noteProposals();
}

// Copies a listed cut back into the marks and leaves it in the list. Adding the marks again
// unchanged is refused as an overlap until the old line is deleted.
void EditorController::loadCutIntoMarks(int line) {
    if (!keys_ || line < 0) return;
    const CutNode* node = findNode(window().listText(ctl::CutList, line));
    if (!node) return;
    // A start of 0 would read as an unset mark, so it becomes 1, as in setStartMark.
    start_.pts = node->startPts ? node->startPts : 1;
    start_.index = keys_->ptsToKeyIndex(start_.pts);
    start_.field = node->startField;
    end_.pts = node->endPts;
    end_.index = keys_->ptsToKeyIndex(end_.pts);
    end_.field = node->endField;
    showMarks();
    // The click's position picks the end to show: x 99 goes to the start, x 100 to the end.
    jumpTo(listMouseX_ > 99 ? end_.index : start_.index);
}

void EditorController::jumpToCut(bool end) {
    if (!keys_) return;
    ui::Window& w = window();
    int line = w.listCurrent(ctl::CutList);
    if (line < 0) return w.system().beep();
    // Works from the times written in the line, so it needs no matching node.
    auto [from, to] = CutTimes(w.listText(ctl::CutList, line));
    jumpTo(keys_->ptsToKeyIndex(end ? to : from));
}

void EditorController::jumpToMark(bool end) {
    if (!keys_) return;
    jumpTo(keys_->ptsToKeyIndex(end ? end_.pts : start_.pts));
}

void EditorController::moveSelection(int by) {
    ui::Window& w = window();
    int list = listId(), count = w.listCount(list);
    // Leaving early matters: with no lines the clamp's upper bound would be -1, below its lower
    // one.
    if (count == 0) return;
    int line = w.listCurrent(list);
    line = line < 0 ? (by > 0 ? 0 : count - 1) : std::clamp(line + by, 0, count - 1);
    w.listSetCurrent(list, line);
}

// Gives key frame indices in the order of the list box, skipping lines without a node. A key file
// must be loaded, which play and playOnlyCuts check first.
std::vector<EditorController::Range> EditorController::cutRanges() {
    std::vector<Range> ranges;
    ui::Window& w = window();
    for (int i = 0; i < w.listCount(ctl::CutList); ++i)
        if (const CutNode* node = findNode(w.listText(ctl::CutList, i)))
            ranges.push_back({keys_->ptsToKeyIndex(node->startPts), keys_->ptsToKeyIndex(node->endPts)});
    return ranges;
}

void EditorController::drawItem(int id, int index, ui::Canvas& canvas, bool selected) {
    // A selected line is inverted by the window layer after it is drawn.
    (void)selected;
    if (id != ctl::CutList) return;
    std::string text = window().listText(id, index);
    const CutNode* node = findNode(text);
    const bool proposed = node && node->proposed();
    // The background goes first, then the cyan halves, then the text, since later drawing covers
    // earlier. The halves leave pixels 88 to 96 free, so a proposed cut refined at both ends still
    // shows amber between them.
    canvas.fillRect({0, 0, canvas.width(), canvas.height()}, proposed ? kProposedColour : kWindowColour);
    if (node && node->startField != -1) canvas.fillRect({0, 0, 88, canvas.height()}, kCyan);
    if (node && node->endField != -1) canvas.fillRect({96, 0, 184, canvas.height()}, kCyan);
    canvas.drawText(2, 0, text, kTextColour);
    // The mark is drawn beside the text and not stored in it, which would break the match in
    // findNode. A text 150 wide puts it at x 156.
    if (proposed) canvas.drawText(2 + canvas.textSize(text).width + 4, 0, kProposedMark, kTextColour);
}

} // namespace vexlin::cutdesk
