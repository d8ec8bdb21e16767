// The editor's files: opening a key file, loading and saving cut lists,
// and the folder the file dialogs open in.
#include <algorithm>
#include <cstdio>

#include "cutdesk/editor/EditorController.h"

namespace vexlin::cutdesk {

namespace {

const std::vector<std::pair<std::string, std::string>> kCutFilters = {{"Cutdesk Cut Files", "*.cut"},
                                                                        {"All Files (*.*)", "*"}};

// Saving takes its lines from the list controls. For chapters these are the place where the text
// is kept, as nodes_ holds cuts alone.
std::vector<std::string> Lines(ui::Window& w, int list) {
    std::vector<std::string> lines;
    for (int i = 0; i < w.listCount(list); ++i) lines.push_back(w.listText(list, i));
    return lines;
}

} // namespace

void EditorController::warn(const std::string& text, const std::string& caption) {
    ui::Window& w = window();
    w.system().messageBox(&w, text, caption, ui::box::Ok | ui::box::IconWarning | ui::box::TaskModal);
}

// "/rec/show.key" makes the folder "/rec". A bare file name leaves the folder remembered before
// it.
void EditorController::rememberFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) lastFolder_ = path.substr(0, slash);
}

void EditorController::openFromCommandLine(const std::string& path) {
    rememberFolder(path);
    loadKeyFile(path);
}

// The work has two halves. The first opens, reads and checks the file in local objects and can
// still fail; the second moves them into the members and has no failure return. A new check
// belongs in the first half, or a failed load would leave the editor with parts of two files.
int EditorController::loadKeyFile(std::optional<std::string> path) {
    ui::Window& w = window();
    if (!path) {
        ui::FileDialogRequest request{"", lastFolder_, "", "", {{"Vexlin Key Files", "*.key"}, {"All Files (*.*)", "*"}}};
        path = w.system().openFileName(&w, request);
        // Cancelling returns before stop(), so a playback in progress goes on.
        if (!path) return 0;
        rememberFolder(*path);
    }
    stop();
    // The new file is checked whole before it replaces the one in use.
    auto keys = std::make_unique<KeyFile>();
    if (KeyFileError error = keys->open(*path); error != KeyFileError::None) {
        warn(KeyFileMessage(error, *path));
        return -1;
    }
    const std::string before = w.caption(), title = "Vexlin Cutdesk - " + *path;
    w.setCaption(title);
    // Reading the key frames reports its progress through the caption. The result is the last key
    // index, negative for a file without key frames; the caption from before is kept so that a
    // refused file can put it back.
    int last = keys->buildKeySamples([&](int index) {
        char progress[64];
        snprintf(progress, sizeof progress, " - Read %d key frames", index);
        w.setCaption(title + progress);
    });
    w.setCaption(title);
    auto decoder = std::make_unique<PictureDecoder>();
    std::string problem;
    if (last < 0) {
        problem = "ERROR: Input Key File " + *path + " holds no key frames.\n";
    } else if (!decoder->prime(keys->width(), keys->height(), keys->aspect())) {
        char size[40];
        snprintf(size, sizeof size, "%dx%d", keys->width(), keys->height());
        problem = "ERROR: Input Key File " + *path + " has a picture size of " + size + ", which Cutdesk cannot show.\n";
    }
    if (!problem.empty()) {
        w.setCaption(before);
        warn(problem);
        return -1;
    }

    keys_ = std::move(keys);
    decoder_ = std::move(decoder);
    converter_ = std::make_unique<Converter>(keys_->width(), keys_->height());
    // What was derived from the previous recording is dropped: its frame, field images and
    // recorder type, which is looked for again at the next gathering.
    haveFrame_ = false;
    picture_ = {};
    fields_.clear();
    tivoType_ = -1;
    currentPts_ = 0;
    enableEditing(true);
    // The range has to be set before jumpTo(0) moves the slider, as until now it is that of the
    // previous file or the 0 to 500 of an empty window.
    w.sliderSetRange(ctl::Slider, 0, last);
    w.setText(ctl::CurrentBox, "");
    // The resize setting is used as a shift: with 2, a 720x480 picture is drawn at 180x120. Other
    // values than 1 and 2 give full size.
    int shift = settings_.resize == 1 ? 1 : settings_.resize == 2 ? 2 : 0;
    drawnWidth_ = keys_->width() >> shift;
    drawnHeight_ = keys_->height() >> shift;
    layOut(drawnWidth_, drawnHeight_);
    jumpTo(0);
    openProposal();
    return 0;
}

void EditorController::noteProposals() {
    const auto proposed = std::count_if(nodes_.begin(), nodes_.end(), [](const CutNode& n) { return n.proposed(); });
    // The status line is the decoding progress's too: only a count shown
    // before is taken away.
    if (proposed == 0 && !proposalsNoted_) return;
    // Remembers whether a count is on show. When three proposals drop to none, the line is blanked
    // once, and later calls return above without touching it.
    proposalsNoted_ = proposed > 0;
    setStatus(proposed == 0 ? " "
                            : " " + std::to_string(proposed) + (proposed == 1 ? " cut" : " cuts") + " proposed: K keeps");
}

void EditorController::openProposal() {
    ui::Window& w = window();
    if (w.listCount(ctl::CutList) > 0 || w.listCount(ctl::ChapterList) > 0) return;
    // Cutdesk's own cut files are loaded only when asked for.
    const std::string path = defaultCutPath();
    CutLists lists;
    // The file is read into a local first, so a failure leaves the lists as they are. It is also
    // silent, unlike loadCutList(), because the user did not ask for this file.
    if (!IsProposalFile(path) || !readCutFile(path, &lists)) return;
    showCutFile(std::move(lists));
}

std::string EditorController::defaultCutPath() const { return keys_ ? DefaultCutPath(keys_->path()) : ""; }

// True means the file was written, and unsaved_ is cleared in that case alone; close() relies on
// this to keep the window open. An empty path, which defaultCutPath() gives without a key file,
// counts as a failure.
bool EditorController::writeCuts(const std::string& path) {
    ui::Window& w = window();
    if (path.empty()) {
        w.system().beep();
        return false;
    }
    warn("Save! == '" + path + "'", "Mine");
    if (writeCutFile(path, Lines(w, ctl::CutList), nodes_, Lines(w, ctl::ChapterList)) != 0) {
        w.system().beep();
        return false;
    }
    unsaved_ = false;
    return true;
}

void EditorController::saveCutList(bool ask) {
    ui::Window& w = window();
    std::string path = defaultCutPath();
    if (ask) {
        // Takes the file name from the path, "show.cut" from "/rec/show.cut". Without a slash
        // rfind() gives npos, and adding 1 wraps to 0, so the whole string is used.
        std::string name = path.substr(path.rfind('/') + 1);
        std::optional<std::string> chosen =
            w.system().saveFileName(&w, {"Save CUT As", lastFolder_, name, "cut", kCutFilters});
        if (!chosen) return;
        rememberFolder(*chosen);
        path = *chosen;
    }
    writeCuts(path);
}

void EditorController::loadCutList() {
    ui::Window& w = window();
    std::optional<std::string> path = w.system().openFileName(&w, {"", lastFolder_, "", "", kCutFilters});
    if (!path) return;
    rememberFolder(*path);
    CutLists lists;
    if (!readCutFile(*path, &lists)) return w.system().beep();
    showCutFile(std::move(lists));
}

void EditorController::showCutFile(CutLists lists) {
    ui::Window& w = window();
    w.listClear(ctl::CutList);
    w.listClear(ctl::ChapterList);
    // Rows are added in the order of nodes_, so that row i of the cut list belongs to nodes_[i].
    // Code that adds or removes a cut has to change both.
    nodes_ = std::move(lists.cuts);
    for (const CutNode& node : nodes_) w.listAdd(ctl::CutList, node.text);
    for (const std::string& chapter : lists.chapters) w.listAdd(ctl::ChapterList, chapter);
    noteProposals();
    // Lines in none of the formats are listed all the same; say which they are.
    std::string problems;
    for (const std::string& message : lists.messages) problems += message;
    if (!problems.empty()) warn(problems);
}

} // namespace vexlin::cutdesk
