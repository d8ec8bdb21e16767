// The controller of Cutdesk's editor window: the key frame on screen beside
// a column of controls, the slider over every key frame, playback, the marks
// of a cut, the cut and chapter lists, and the cut file they are saved as.
// Plain C++ over the window layer: the program runs it on Qt, the tests on
// the in-memory windows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cutdesk/core/CutFile.h"
#include "cutdesk/core/FieldImages.h"
#include "cutdesk/core/GopGather.h"
#include "cutdesk/core/KeyFile.h"
#include "cutdesk/core/Picture.h"
#include "cutdesk/editor/CutdeskResources.h"
#include "desktop/ui/Controller.h"

namespace vexlin::cutdesk {

// The smallest picture area the controls column fits beside, and its width.
constexpr int kMinPictureWidth = 280, kMinPictureHeight = 440, kColumnWidth = 200;
// The held "<" and ">" buttons: the first repeat after 500 ms, then every 25 ms.
constexpr int kRepeatDelay = 500, kRepeatInterval = 25;

// One end of the cut being marked.
struct Mark {
    uint32_t pts = 0; // 0: not set; the end's 0xFFFFFFFF runs to the end of the recording
    int index = 0;    // key index
    int field = -1;   // -1: on the GOP boundary
};

enum class EditorMode { Cuts, Chapters };
// Busy: a GOP is being gathered, decoded or previewed, or the frame editor
// is open.
enum class EditorState { Idle, Playing, Busy };

class EditorController : public ui::dlgController {
public:
    // `settings` are the ones read at start; the controller keeps them up to
    // date (the view options as they change, the window's place at close)
    // for the program to write at exit.
    explicit EditorController(CutdeskSettings settings = {});
    ~EditorController() override;

    // The command line's key file: loaded as the window is made, and the
    // last folder set to its folder (a path without "/" leaves it unset).
    void setCommandLineFile(const std::string& path) { commandLineFile_ = path; }
    void openFromCommandLine(const std::string& path);
    // Loads a key file (asking for one when no path is given). 0 on success
    // or a cancelled dialog, -1 after a message; a failed load leaves the
    // key file loaded before it in use.
    int loadKeyFile(std::optional<std::string> path = std::nullopt);
    // What the frame editor chose for a mark: the field (not -1) becomes the
    // mark's and shows in its field box.
    void setMarkField(bool start, int field);

    const CutdeskSettings& settings() const { return settings_; }
    bool unsaved() const { return unsaved_; }
    EditorState state() const { return state_; }
    EditorMode mode() const { return mode_; }
    const std::vector<CutNode>& cutNodes() const { return nodes_; }
    const Mark& startMark() const { return start_; }
    const Mark& endMark() const { return end_; }
    bool loaded() const { return keys_ != nullptr; }
    int lastKeyIndex() const;
    uint32_t currentPts() const { return currentPts_; }
    // Key frames shown since the start (each one decoded and drawn).
    int64_t framesShown() const { return framesShown_; }
    // The picture as it is drawn: top-down RGB.
    const ui::Image& picture() const { return picture_; }
    // The field images of the GOP decoded last, and the key index they
    // belong to (-1 when none, or after a stopped preview).
    const FieldImageList& fieldImages() const { return fields_; }
    // GOPs gathered from the source recording since the start.
    int64_t gopsGathered() const { return gopsGathered_; }
    // The help box's text.
    static std::string ShortcutsText();

    // dlgController
    void initDialog() override;
    void command(int id, int code) override;
    bool key(const ui::KeyEvent& event) override;
    bool mouse(const ui::MouseEvent& event) override;
    void timer(int timerId) override;
    void paint(int id, ui::Canvas& canvas) override;
    void drawItem(int id, int index, ui::Canvas& canvas, bool selected) override;
    void close() override;

private:
    enum Timers { kPlayTimer = 1, kRepeatTimer = 2, kPreviewTimer = 3, kPreviewEndTimer = 4 };
    enum class Playback { Forward, Backward, List };
    struct Range {
        int from = 0, to = 0; // key indexes of a cut's start and end
    };

    // EditorLayout.cpp: the window around a picture area.
    void layOut(int pictureWidth, int pictureHeight);
    void setMode(EditorMode mode);
    void enableEditing(bool on);

    // EditorPicture.cpp
    bool showKeyFrame(int index);
    void drawImage(const RgbImage& image);
    void showAgain();
    void saveBitmap(bool fixedAspect);

    // EditorController.cpp: moves.
    void jumpTo(int index);
    void step(int count);
    void skipSeconds(int seconds, bool backward);
    void stepByHeldButton(int id);
    void showResolution();

    // EditorMarks.cpp
    void setStartMark();
    void setEndMark();
    void addCut();
    void addChapter();
    void deleteEntry(EditorMode onlyIn, bool anyMode);
    void clearList();
    // Makes the selected proposed cut (or every one) an ordinary cut.
    void keepProposed(bool all);
    void loadCutIntoMarks(int line);
    void jumpToCut(bool end);
    void jumpToMark(bool end);
    void moveSelection(int by);
    // EditorFrames.cpp: the frame-accurate edit and the GOP preview.
    void frameAccurateEdit(bool start);
    // Gathers and trims the GOP of key `index` into `gop`; false after the
    // failure's messages.
    bool gatherTrimmed(int index, GopList* gop);
    void gopPreview();
    void previewStep();
    void stopPreview(bool stopped);
    void previewEnded();
    void setStatus(const std::string& text);
    int listId() const { return mode_ == EditorMode::Cuts ? ctl::CutList : ctl::ChapterList; }
    const CutNode* findNode(const std::string& text) const;
    bool insideCut(uint32_t pts) const;
    void showMarks();
    // Key indexes of the cuts, in the list's order.
    std::vector<Range> cutRanges();

    // EditorPlayback.cpp
    // Forward and backward go on from the slider; a list plays its key
    // indexes in order.
    void play(Playback kind, std::vector<int> list = {});
    void playSelectedCut(bool backward);
    void playOnlyCuts();
    void playStep();
    void stop();
    int playDelay() const;

    // EditorFiles.cpp
    void saveCutList(bool ask);
    bool writeCuts(const std::string& path);
    void loadCutList();
    // Replaces both lists with a cut file's, saying which lines it could
    // not read and how many cuts it proposes.
    void showCutFile(CutLists lists);
    // A proposal vexlin-breaks left at the default cut path of the key file
    // just loaded, while both lists are empty (nothing of the user's is
    // replaced).
    void openProposal();
    // The status line's count of the cuts still proposed.
    void noteProposals();
    std::string defaultCutPath() const;
    void rememberFolder(const std::string& path);
    void warn(const std::string& text, const std::string& caption = "Cutdesk");

    void setSpeed(int speed);
    void setPlayWithCuts(bool with);
    void setFieldDisplay(int both);
    void setResize(int resize);
    void checkOptions();

    CutdeskSettings settings_;
    std::optional<std::string> commandLineFile_;
    std::string lastFolder_;
    std::unique_ptr<KeyFile> keys_;
    std::unique_ptr<PictureDecoder> decoder_;
    std::unique_ptr<Converter> converter_;
    DecodedFrame frame_;   // the key frame on screen
    bool haveFrame_ = false;
    RgbImage shown_;       // as converted, bottom-up BGR
    ui::Image picture_;    // as drawn
    int drawnWidth_ = -1, drawnHeight_ = -1;
    int pictureWidth_ = 0, pictureHeight_ = 0; // the area the column stands beside
    uint32_t currentPts_ = 0;
    int64_t framesShown_ = 0;

    EditorMode mode_ = EditorMode::Cuts;
    EditorState state_ = EditorState::Idle;
    Mark start_, end_;
    std::vector<CutNode> nodes_;
    bool unsaved_ = false;
    bool proposalsNoted_ = false; // the status line shows how many cuts are proposed
    bool shift_ = false, ctrl_ = false; // as the keys left them, for the step buttons
    int listMouseX_ = 0;

    Playback playback_ = Playback::Forward;
    std::vector<Range> skips_;   // Play Without Cuts: the cuts passed over
    std::vector<int> playList_;  // Playback::List
    size_t playAt_ = 0;

    int heldButton_ = 0;
    bool repeating_ = false;

    int tivoType_ = -1;    // the source's recorder type, found at the first gathering
    FieldImageList fields_;
    int64_t gopsGathered_ = 0;
    // The GOP preview: replaying fields_ or decoding previewGop_.
    bool previewing_ = false;
    int previewIndex_ = 0;
    size_t previewAt_ = 0;
    GopList previewGop_;
    std::unique_ptr<GopDecoding> previewDecoding_;
};

} // namespace vexlin::cutdesk
